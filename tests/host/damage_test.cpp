// Damaged input: the count of U+FFFD written for bytes that could not be
// read (not those that stood in the text), the offset of the first, strict
// conversion stopping there, and empty inputs; in memory, from a pipe and
// through the command.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "tfhost.h"

namespace {

// Runs known byte strings through the converter and compares the status, the number of replacement
// characters and the offset of the first unreadable byte with hand-worked values. Tables of cases
// drive most of the tests: the same bytes go in once from memory and once through a socket fed by
// a second thread, and both routes must agree. Further tests turn on strict conversion, which ends
// at the first damage, and try inputs of no bytes. The rest run the command itself and look at its
// exit status, its messages and what it leaves on disk, using files written to a scratch folder
// first.
struct DamageCase {
    const char *name;
    const char *encoding;
    // A std::string and not a C string, because the UTF-16 cases contain zero bytes.
    std::string bytes;
    // Counts U+FFFD written, not bad bytes: the cut UTF-8 sequence E3 81 counts as 1, while the
    // Shift_JIS bytes 82 FF count as 2.
    uint64_t damage;
    // Offset in the input bytes, not in the converted text; -1 when nothing was damaged.
    int64_t first;
};

const std::string kLongAscii(3 << 20, 'a');  // past the scan's 1 MiB pieces

// Lines of pairs, far longer than what the filter reads ahead.
std::string japaneseLines() {
    std::string lines;
    // Whole 14-byte lines are added until 1 MiB is reached, so the result is 74899 lines or
    // 1048586 bytes, and never ends inside a pair. Cases take its size as the offset of the damage
    // they append.
    while (lines.size() < (1u << 20))
        lines += "\x82\xA0\x82\xA2\x82\xA4 \x93\xFA\x96\x7B\x8C\xEA\n";
    return lines;
}
// This and kLongAscii must stay above kCases: globals in one source file are initialized in order
// of definition, and the table copies both while it is being built.
const std::string kJapaneseLines = japaneseLines();

// Some literals are split in two because a hex escape takes every hex digit that follows: "\xFF"
// directly followed by c would be read as one longer escape. Strings with zero bytes are given
// their length, since otherwise they would end at the first zero.
const DamageCase kCases[] = {
    {"utf-8 clean, a U+FFFD of its own", "utf-8",
     "a\xEF\xBF\xBD"
     "b\n",
     0, -1},
    {"utf-8 stray bytes", "utf-8",
     "ab\xFF"
     "c\xEF\xBF\xBD\x80\n",
     2, 2},
    {"utf-8 cut at the end", "utf-8", "abc\xE3\x81", 1, 3},
    {"utf-8 far in", "utf-8", kLongAscii + "\xC0\n", 1, 3 << 20},
    {"utf-8 damage first, its own U+FFFD far on", "utf-8", "\xFF" + kLongAscii + "\xEF\xBF\xBD\n",
     1, 0},
    {"utf-8 its own U+FFFD first, damage far on", "utf-8", "\xEF\xBF\xBD" + kLongAscii + "\xC0\n",
     1, 3 + (3 << 20)},
    {"shift_jis lines, damage far on", "shift_jis", kJapaneseLines + "\x82\xFF\n", 2,
     static_cast<int64_t>(kJapaneseLines.size())},
    {"utf-16le odd last byte", "utf-16le", std::string("a\0b\0\xFF", 5), 1, 4},
    {"utf-16le U+FFFD of its own", "utf-16le",
     std::string("\xFD\xFF"
                 "a\0",
                 4),
     0, -1},
    {"shift_jis lead without trail", "shift_jis", "\x82\xA0\x82\xFF x\n", 2, 2},
    {"iso-8859-3 unmapped byte", "iso-8859-3", "ab\xA5\n", 1, 2},
    {"euc-jp lead byte without its trail", "euc-jp", "ab\xB0 cd\n", 1, 2},
    {"euc-jp C1 byte, which its converter reads", "euc-jp", "\xA4\xA2\x80 cd\n", 1, 2},
    {"gbk 0xFF, which its converter reads", "gbk", "\xD6\xD0\xFF\n", 1, 2},
    {"us-ascii high byte", "us-ascii", "caf\xE9\n", 1, 3},
    {"gb18030 (transcoded) malformed", "gb18030", "\xD6\xD0\x81\x30\xFF\n", 2, 2},
    {"gb18030 its own U+FFFD", "gb18030", "\x84\x31\xA4\x37\n", 0, -1},
};

// Converts bytes from a stream that cannot seek, as standard input or a
// Python file object is read. A conversion that stops early (strict) leaves
// the rest unread: the writer then stops without a signal.
tfhost::ConvertResult convertThroughPipe(const std::string &bytes,
                                         const tfhost::ConvertOptions &options,
                                         tfhost::Sink &sink) {
    int fds[2];
    // A socket pair and not a pipe, because send() with MSG_NOSIGNAL works on sockets; write() to
    // a pipe nobody reads would raise SIGPIPE and end the test program.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Writing needs its own thread: inputs of several MiB don't fit in the socket's buffer, so
    // sending them before the conversion starts would block forever. The thread holds bytes by
    // reference, so it has to be joined before this function returns.
    std::thread writer([&] {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // send() may take just part of what it is offered, so the loop goes on from what was
            // accepted.
            ssize_t n = send(fds[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        // Closing this end is what tells the reader that the input has ended; without it a full
        // conversion would wait for more bytes.
        close(fds[1]);
    });
    tfhost::ConvertResult r =
        tfhost::convertFile(tfhost::Source::descriptor(fds[0]), options, sink);
    // After a strict stop the writer may still be blocked in send(). Shutting down the reading
    // side makes that call fail, so the loop breaks and the join below can finish.
    shutdown(fds[0], SHUT_RD);
    writer.join();
    close(fds[0]);
    return r;
}

TEST(Damage, CountsReplacementsForBytesItCouldNotReadAndFindsTheFirst) {
    for (const DamageCase &c : kCases) {
        tfhost::ConvertOptions options;
        options.encoding = tfhost::findEncoding(c.encoding);
        // An assertion and not an expectation: a name that isn't found ends the test here instead
        // of converting with a null encoding.
        ASSERT_NE(options.encoding, nullptr) << c.encoding;
        tfhost::StringSink inMemory, fromPipe;
        tfhost::ConvertResult m = tfhost::convertFile(
            tfhost::Source::memory(c.bytes.data(), c.bytes.size()), options, inMemory);
        tfhost::ConvertResult p = convertThroughPipe(c.bytes, options, fromPipe);
        const std::pair<const char *, tfhost::ConvertResult> results[] = {{"memory", m},
                                                                          {"pipe", p}};
        for (const auto &[from, r] : results) {
            EXPECT_EQ(r.status, tfhost::Status::Ok) << c.name << ", " << from;
            EXPECT_EQ(r.damage, c.damage) << c.name << ", " << from;
            EXPECT_EQ(r.firstDamage, c.first) << c.name << ", " << from;
        }
        // The text must match too, since equal counts and offsets could hide a difference in what
        // was written.
        EXPECT_EQ(fromPipe.text, inMemory.text) << c.name;
    }
}

// Damage located where the text's own converter found it, for every kind of
// reading: the filter's byte tables, its UTF-8 and UTF-16, ISO-2022-JP, and
// the transcoded encodings (the host's ISO-2022-KR, iconv's GB18030 and
// Big5-HKSCS, ICU's HZ), far in and in the last bytes; the count and first
// offset alike from memory, from a pipe, under strict and through the command.
std::string repeated(const std::string &piece, size_t atLeast) {
    std::string out;
    // Adds whole pieces, so the length is rounded up to a multiple of the piece. The sizes asked
    // for below divide evenly: five-byte lines up to 200000 give exactly 200000 bytes, the offset
    // that the big5-hkscs case expects.
    while (out.size() < atLeast)
        out += piece;
    return out;
}

TEST(Damage, IsLocatedByTheConverterThatWroteTheText) {
    const std::string chinese = repeated("\xD6\xD0\xCE\xC4", 160000);  // "中文" in GB18030
    // With the two bytes of the cut sequence after it, the input is 120000 bytes long and the
    // damage starts at 119998.
    const std::string ascii = std::string(119998, 'a');
    struct Case {
        const char *name;
        const char *encoding;
        std::string bytes;
        uint64_t damage;
        int64_t first;
    };
    // Offsets count escape and shift bytes as well. In the first case the escape takes bytes 0 to
    // 3, the shift 4, the pair 5 and 6, the line end 7 and the b 8, which puts 0x80 at 9.
    const std::vector<Case> cases = {
        {"iso-2022-kr, a byte after the shift a line end ended", "iso-2022-kr",
         "\x1B$)C\x0E\x30\x21\nb\x80"
         "c\n",
         1, 9},
        {"utf-8 ending inside a sequence", "utf-8", ascii + "\xE3\x81", 1, 119998},
        {"gb18030, damage in the last bytes", "gb18030", chinese + "\n\x81\x30\xFF", 2,
         static_cast<int64_t>(chinese.size()) + 1},
        {"gb18030 cut at the end", "gb18030", chinese + "\x81\x30", 1,
         static_cast<int64_t>(chinese.size())},
        {"big5-hkscs, a lead without a trail far in", "big5-hkscs",
         repeated("\xA4\xA4\xA4\xE5\n", 200000) + "\xA4\n", 1, 200000},
        {"hz, a code outside GB 2312", "hz-gb-2312", "ab~{\x7F\x21~}cd\n", 2, 4},
        {"iso-2022-jp, a byte past ASCII", "iso-2022-jp", "\x1B$B$\"\x1B(Bx\xA4y\n", 1, 9},
        {"euc-jp, damage in the last line", "euc-jp",
         repeated("\xC6\xFC\xCB\xDC\n", 100000) + "\xA4\n", 1, 100000},
        {"utf-16le, odd last byte", "utf-16le", std::string("a\0b\0\xFF", 5), 1, 4},
        // Far from both ends: a pipe keeps neither the damage nor the bytes
        // before it by the time the text ends.
        {"utf-8, damage in the middle", "utf-8", ascii + "\xFF\n" + kLongAscii, 1, 119998},
        {"shift_jis, damage in the middle", "shift_jis",
         kJapaneseLines + "\x82\xFF\n" + kJapaneseLines, 2,
         static_cast<int64_t>(kJapaneseLines.size())},
        {"gb18030, damage in the middle", "gb18030", chinese + "\n\xFF\n" + chinese + chinese, 1,
         static_cast<int64_t>(chinese.size()) + 1},
    };
    std::string dir = scratchDir();
    for (const Case &c : cases) {
        for (bool strict : {false, true}) {
            tfhost::ConvertOptions options;
            options.encoding = tfhost::findEncoding(c.encoding);
            ASSERT_NE(options.encoding, nullptr) << c.encoding;
            options.strict = strict;
            tfhost::StringSink inMemory, fromPipe;
            tfhost::ConvertResult m = tfhost::convertFile(
                tfhost::Source::memory(c.bytes.data(), c.bytes.size()), options, inMemory);
            tfhost::ConvertResult p = convertThroughPipe(c.bytes, options, fromPipe);
            for (const auto &[from, r] :
                 {std::pair<const char *, tfhost::ConvertResult>{"memory", m}, {"pipe", p}}) {
                std::string at = std::string(c.name) + ", " + from + (strict ? ", strict" : "");
                EXPECT_EQ(r.status, strict ? tfhost::Status::Damaged : tfhost::Status::Ok) << at;
                // Strict conversion ends at the first replacement, so it reports 1 even where the
                // full run counts 2, as in the hz case. The offset below is the same either way.
                EXPECT_EQ(r.damage, strict ? 1 : c.damage) << at;
                EXPECT_EQ(r.firstDamage, c.first) << at;
            }
        }
        // The command says the same, of a file and of its standard input.
        writeFile(dir + "/in", c.bytes);
        const std::string where = "at byte " + std::to_string(c.first);
        for (bool piped : {false, true}) {
            std::vector<std::string> args = {"-v", "-e", c.encoding};
            // With no file named, the command reads its standard input.
            if (!piped) args.push_back(dir + "/in");
            CommandResult v = runTextfilter(args, piped ? c.bytes : "", piped);
            EXPECT_EQ(v.status, 0) << c.name;
            EXPECT_NE(v.err.find(where), std::string::npos) << c.name << ": " << v.err;
            // Replaces -v and keeps the encoding and any file name, so -v must stay the first
            // argument.
            args[0] = "--strict";
            CommandResult s = runTextfilter(args, piped ? c.bytes : "", piped);
            // Status 3 is for damage under --strict; the same input without it exited with 0
            // above.
            EXPECT_EQ(s.status, 3) << c.name;
            EXPECT_NE(s.err.find("Damaged input " + where), std::string::npos)
                << c.name << ": " << s.err;
        }
    }
}

TEST(Damage, StrictStopsBeforeTheFirstDamageAndKeepsAUPlusFFFDOfTheText) {
    struct Case {
        std::string bytes;
        // The text expected in the sink: what was converted before the damage, or the whole input
        // when it is clean.
        std::string kept;
        int64_t first;
    };
    // In the second case the text's own U+FFFD fills bytes 0 to 2 and " ok " bytes 3 to 6, so the
    // damage is at 7 and everything before it is kept, that U+FFFD included.
    const Case cases[] = {
        {"abc\xFF"
         "def\n\xEF\xBF\xBD ok\n",
         "abc", 3},
        // The text's own U+FFFD, read in the same buffer as the damage after it.
        {"\xEF\xBF\xBD ok \x80 no\n", "\xEF\xBF\xBD ok ", 7},
        {"clean\n", "clean\n", -1},
    };
    for (const Case &c : cases) {
        tfhost::ConvertOptions options;
        options.encoding = tfhost::findEncoding("utf-8");
        options.strict = true;
        tfhost::StringSink sink;
        tfhost::ConvertResult r = tfhost::convertFile(
            tfhost::Source::memory(c.bytes.data(), c.bytes.size()), options, sink);
        EXPECT_EQ(r.status, c.first < 0 ? tfhost::Status::Ok : tfhost::Status::Damaged) << c.kept;
        EXPECT_EQ(r.firstDamage, c.first) << c.kept;
        EXPECT_EQ(sink.text, c.kept);
        // A clean case has no damage to name, so the message is checked just for the others.
        if (c.first >= 0) {
            EXPECT_EQ(tfhost::resultMessage(r), "Damaged input at byte " + std::to_string(c.first) +
                                                    " (a byte its encoding cannot read)");
        }
    }
}

TEST(EmptyInput, ConvertsToNoTextUnlessTheCallerAsksForTheError) {
    tfhost::StringSink sink;
    // Default options name no encoding, so this also shows that an empty input needs none to
    // succeed.
    tfhost::ConvertResult r = tfhost::convertFile(tfhost::Source::memory("", 0), {}, sink);
    EXPECT_EQ(r.status, tfhost::Status::Ok);
    EXPECT_TRUE(r.empty);
    EXPECT_EQ(sink.text, "");
    tfhost::ConvertOptions options;
    options.emptyFails = true;
    EXPECT_EQ(tfhost::convertFile(tfhost::Source::memory("", 0), options, sink).status,
              tfhost::Status::EmptyFile);
}

TEST(DamageCommand, VerboseCountsStrictFailsWithThreeAndWritesNoOutputFile) {
    std::string dir = scratchDir();
    // The line "good" and its end take bytes 0 to 4 and "ab" bytes 5 and 6, so the unreadable byte
    // is at 7, counted from the start of the file and not of its line.
    writeFile(dir + "/bad.txt",
              "good\nab\xFF"
              "cd\n");
    // Existing content, there to show below whether a failed conversion touches the file.
    writeFile(dir + "/out.txt", "old\n");
    CommandResult v = runTextfilter({"-v", "-e", "utf-8", dir + "/bad.txt"});
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.err.find("damage: 1 U+FFFD for bytes it could not read, at byte 7"),
              std::string::npos)
        << v.err;
    const std::string message =
        "textfilter: " + dir +
        "/bad.txt: Damaged input at byte 7 (a byte its encoding cannot read)\n";
    // Standard output still receives the text that comes before the damage, unlike the two file
    // outputs that follow.
    CommandResult toStdout = runTextfilter({"--strict", "-e", "utf-8", dir + "/bad.txt"});
    EXPECT_EQ(toStdout.status, 3);
    EXPECT_EQ(toStdout.out, "good\nab");
    EXPECT_EQ(toStdout.err, message);
    CommandResult toFile =
        runTextfilter({"--strict", "-e", "utf-8", "-o", dir + "/out.txt", dir + "/bad.txt"});
    EXPECT_EQ(toFile.status, 3);
    EXPECT_EQ(readFile(dir + "/out.txt"), "old\n");
    // Here no earlier output exists, so the failed conversion must leave no bad.txt in the folder
    // at all.
    CommandResult toFolder =
        runTextfilter({"--strict", "-e", "utf-8", "--output-dir", dir + "/o", dir + "/bad.txt"});
    EXPECT_EQ(toFolder.status, 3);
    EXPECT_NE(access((dir + "/o/bad.txt").c_str(), F_OK), 0);
    // The events of each file end with its summary.
    CommandResult events = runTextfilter({"--events", "-e", "utf-8", dir + "/bad.txt"});
    // Comparing from the last summary to the end of the output also proves that nothing follows
    // it.
    EXPECT_EQ(events.out.substr(events.out.rfind("{\"summary")),
              "{\"summary\":{\"damage\":1,\"first_damage\":7}}\n");
}

TEST(DamageCommand, AnEmptyFileConvertsToAnEmptyOutput) {
    std::string dir = scratchDir();
    writeFile(dir + "/empty.txt", "");
    CommandResult r = runTextfilter({"-v", "--output-dir", dir + "/out", dir + "/empty.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("; empty"), std::string::npos) << r.err;
    // Existence is checked by itself, so the test doesn't depend on what readFile gives for a
    // missing file.
    EXPECT_EQ(access((dir + "/out/empty.txt").c_str(), F_OK), 0);
    EXPECT_EQ(readFile(dir + "/out/empty.txt"), "");
}

}  // namespace
