// The textfilter command end to end: samples, identification, errors and exit
// statuses, the event listing, options and memory on a large file.

#include "command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the command as a user would and checks its converted text, its messages and its exit
// status. A manifest pairs sample files with their encodings, and a ".expected" file beside a
// sample holds the right text, which several tests compare against. Inputs that no sample covers
// are written to the scratch folder first. Progress needs a terminal, so those tests run the
// command on a pseudo-terminal, with a second thread feeding a FIFO to control how long the run
// lasts.
const std::string kSamples = SAMPLES_DIR;

// One row of the manifest: a file name relative to the samples folder, and the encoding name to
// give to -e.
struct Sample {
    std::string file;
    std::string encoding;
};

// Reads words in pairs, so neither a name nor an encoding can contain a space, and line breaks
// count as any other blank. A manifest that can't be read gives an empty list, not an error.
std::vector<Sample> samples() {
    std::vector<Sample> list;
    std::istringstream manifest(readFile(kSamples + "/MANIFEST"));
    Sample s;
    while (manifest >> s.file >> s.encoding)
        list.push_back(s);
    return list;
}

TEST(Command, EverySampleConvertsToItsExpectedText) {
    std::vector<Sample> list = samples();
    // Guards the loop, which would pass without checking anything if the manifest were missing or
    // empty.
    ASSERT_GE(list.size(), 10u);
    for (const Sample &s : list) {
        std::string path = kSamples + "/" + s.file;
        std::string expected = readFile(path + ".expected");
        CommandResult named = runTextfilter({"-e", s.encoding, path});
        EXPECT_EQ(named.status, 0) << s.file << named.err;
        EXPECT_EQ(named.out, expected) << s.file << " with -e " << s.encoding;
        // The same file without -e, so the command has to identify the encoding itself. With -v,
        // standard error says what it took the file for, and that goes into the failure message.
        CommandResult detected = runTextfilter({"-v", path});
        EXPECT_EQ(detected.status, 0) << s.file;
        EXPECT_EQ(detected.out, expected) << s.file << " identified: " << detected.err;
    }
}

TEST(Command, FailuresAreReportedPerFileAndTheOthersStillConvert) {
    std::string dir = scratchDir();
    writeFile(dir + "/good.txt", "good text\n");
    writeFile(dir + "/empty.txt", "");
    // The good file stands both between and after the failing inputs, so its text appears twice
    // only if the run goes on after each failure. The empty file adds neither text nor a message,
    // and a folder is an error here because -r isn't given.
    CommandResult r = runTextfilter(
        {dir + "/missing.txt", dir + "/good.txt", dir + "/empty.txt", dir, dir + "/good.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "good text\ngood text\n");
    EXPECT_EQ(r.err, "textfilter: " + dir + "/missing.txt: No such file or directory\n" +
                         "textfilter: " + dir + ": Is a directory\n");
}

TEST(Command, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--frobnicate", "x"}, "unknown option '--frobnicate'"},
        {{"-e", "klingon", "x"}, "unknown encoding 'klingon' (textfilter -l lists them)"},
        {{"-e"}, "option -e needs a value"},
        {{"-j", "0", "x"}, "-j takes a number of jobs from 1 to 256"},
        {{"-j", "2", "x"}, "-j needs --output-dir"},
        {{"-o", "", "x"}, "-o needs a file name"},
        {{"--output-dir=", "x"}, "--output-dir needs a folder name"},
    };
    for (const Case &c : cases) {
        CommandResult r = runTextfilter(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err.substr(0, 12 + c.message.size()), "textfilter: " + c.message);
    }
}

// --help fits a screen or two, its options grouped; the encodings are -l's.
TEST(Command, HelpIsShortAndLeavesTheEncodingsToTheList) {
    CommandResult help = runTextfilter({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_LE(std::count(help.out.begin(), help.out.end(), '\n'), 50) << help.out;
    for (const char *heading : {"\nReading:\n", "\nIdentification:\n", "\nOutput:\n"})
        EXPECT_NE(help.out.find(heading), std::string::npos) << heading;
    EXPECT_EQ(help.out.find("ibm1026"), std::string::npos);
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
    CommandResult list = runTextfilter({"-l"});
    EXPECT_NE(list.out.find("\nibm1026\n"), std::string::npos);
}

// A JSON value's syntax, enough to tell a valid line from a broken one.
class JsonChecker {
  public:
    // Keeps a reference and no copy, so text must outlive the checker.
    explicit JsonChecker(const std::string &text) : s_(text) {}
    // One value, then blanks, then the end of the text. The comma runs skip() between the two
    // checks, so "{} " passes and "{} x" does not.
    bool valid() { return value() && (skip(), i_ == s_.size()); }

  private:
    // Line breaks are not skipped, since an event has to fit on one line.
    void skip() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t'))
            ++i_;
    }
    // Steps past c if it is the next character after blanks. Otherwise only the blanks are passed,
    // so the caller can try another character at the same place, as members() does with ',' and
    // then the closing bracket.
    bool eat(char c) {
        skip();
        if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
        return false;
    }
    bool string() {
        if (!eat('"')) return false;
        while (i_ < s_.size() && s_[i_] != '"') {
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            // A bare control character is not allowed within a JSON string. The byte is read as
            // unsigned, because UTF-8 bytes above 0x7F could be negative as plain char and would
            // be refused here.
            if (c < 0x20) return false;
            // Steps over the backslash, and the next line over the character after it, so an
            // escaped quote doesn't end the string: in "a\"b" the scan goes on to the quote after
            // b.
            if (c == '\\') ++i_;
            ++i_;
        }
        // True only if the loop stopped at a closing quote, which is then passed. When the text
        // ran out, i_ is at or beyond its end and the string is refused.
        return i_++ < s_.size();
    }
    // Takes a run of digits and minus signs and needs at least one. A fraction isn't covered: 1.5
    // is read as 1, and the point then fails in the caller.
    bool number() {
        size_t start = i_;
        while (i_ < s_.size() && (isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-'))
            ++i_;
        return i_ > start;
    }
    // The first character decides the kind of value. Whatever is no string, object, array or
    // literal falls through to number(), which refuses it unless it starts with a digit or a minus
    // sign.
    bool value() {
        skip();
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        if (c == '"') return string();
        if (c == '{') return members('}', true);
        if (c == '[') return members(']', false);
        for (const char *literal : {"null", "true", "false"})
            if (s_.compare(i_, std::strlen(literal), literal) == 0)
                return i_ += std::strlen(literal), true;
        return number();
    }
    // Reads an object or an array from its opening bracket on, calling value() for what is inside,
    // so nesting is handled by recursion. For {"a":[1,2]} it reads the name and colon, then the
    // array through a second call, then '}'. An empty pair is accepted at once, but [1,] fails,
    // since a value must follow a comma.
    bool members(char close, bool object) {
        ++i_;
        if (eat(close)) return true;
        do {
            if (object && !(string() && eat(':'))) return false;
            if (!value()) return false;
        } while (eat(','));
        return eat(close);
    }
    const std::string &s_;
    size_t i_ = 0;
};

// Several files' statuses make one exit status: a failure wins over a file
// identified below --min-confidence, which wins over damage under --strict;
// each file's line says why. A byte-order mark makes identification sure.
TEST(Command, ExitStatusesOfSeveralFilesCombine) {
    std::string dir = scratchDir() + "/statuses";
    mkdir(dir.c_str(), 0755);
    writeFile(dir + "/good.txt", "\xEF\xBB\xBFgood text\n");
    // The mark takes bytes 0 to 2 and "good " bytes 3 to 7, so \xFF, which no UTF-8 text contains,
    // is at byte 8. That is the position expected in the message below.
    writeFile(dir + "/damaged.txt", "\xEF\xBB\xBFgood \xFF text\n");
    // Without a mark, and with \xE9 alone, which is no valid UTF-8, the encoding can only be
    // estimated. The confidence then stays below the 100 asked for.
    writeFile(dir + "/unsure.txt", "caf\xE9 au lait\n");
    struct Case {
        std::vector<std::string> files;
        int status;
    };
    // The statuses aren't ranked by their number: 1 wins over 4, and 4 over 3. The failing file
    // stands in the middle in the last case, so the result can't simply be that of the first or
    // the last file.
    const Case cases[] = {
        {{"good.txt"}, 0},
        {{"good.txt", "damaged.txt"}, 3},
        {{"damaged.txt", "unsure.txt", "good.txt"}, 4},
        {{"unsure.txt", "missing.txt", "damaged.txt"}, 1},
    };
    const std::vector<std::pair<std::string, std::string>> why = {
        {"damaged.txt", "damaged.txt: Damaged input at byte 8"},
        {"unsure.txt", "unsure.txt: Identified below the minimum confidence"},
        {"missing.txt", "missing.txt: No such file or directory"},
    };
    CommandSetting in;
    in.folder = dir;
    for (const Case &c : cases) {
        // Both options are given in each run; without them damage and doubt would not have to
        // change the status.
        std::vector<std::string> args = {"--strict", "--min-confidence", "100"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        CommandResult r = runTextfilter(args, in);
        EXPECT_EQ(r.status, c.status) << c.files[0] << ": " << r.err;
        for (const auto &w : why) {
            // A message must be there exactly when its file is among the inputs. This also shows
            // that a file's own line isn't dropped when another file decides the status.
            bool given = std::find(c.files.begin(), c.files.end(), w.first) != c.files.end();
            EXPECT_EQ(r.err.find("textfilter: " + w.second) != std::string::npos, given)
                << w.first << ": " << r.err;
        }
    }
}

TEST(Command, EventsAreOneJsonObjectALine) {
    std::string file = kSamples + "/japanese-iso2022jp.txt";
    CommandResult r = runTextfilter({"--events", "-e", "iso-2022-jp", file, file});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(JsonChecker(line).valid()) << line;
    }
    // Without this an empty output would pass, as the loop above would check nothing.
    EXPECT_GT(count, 10);
    // Each file's events open with its name.
    std::string opening = "{\"file\":\"" + file + "\"}\n{\"call\":\"SOSectionType\",\"args\"";
    EXPECT_EQ(r.out.find(opening), 0u);
    // The same file is given twice, so its events must take up equal halves of the output.
    // Searching from 1 passes over the opening found at 0.
    EXPECT_EQ(r.out.find(opening, 1), r.out.size() / 2);
    EXPECT_NE(r.out.find("{\"call\":\"SOBreak\",\"kind\":2,\"name\":\"end\",\"answer\":1}"),
              std::string::npos);
    EXPECT_NE(r.out.find("\"text\":\"吾輩は猫である。名前はまだ無い。\""), std::string::npos);
}

TEST(Command, StandardInputWhetherItCanSeekOrNot) {
    std::string sjis = readFile(kSamples + "/japanese-sjis.txt");
    std::string expected = readFile(kSamples + "/japanese-sjis.txt.expected");
    // A file as standard input can be sought back in after identification or checking, a pipe
    // can't; the text must be the same either way.
    for (bool pipe : {false, true}) {
        // "-", or no file at all.
        for (std::vector<std::string> args : {std::vector<std::string>{"-e", "sjis", "-"},
                                              std::vector<std::string>{"-e", "sjis"}}) {
            CommandResult r = runTextfilter(args, sjis, pipe);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, expected) << (pipe ? "pipe" : "file") << ", " << args.size();
        }
    }
}

TEST(Command, OutputFileAndOutputFolderWithParallelJobs) {
    std::string dir = scratchDir() + "/outputs";
    std::vector<std::string> args = {"-j", "4", "--output-dir", dir};
    for (const Sample &s : samples())
        args.push_back(kSamples + "/" + s.file);
    CommandResult r = runTextfilter(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Each file named goes to its own name, whatever folder it is in.
    for (const Sample &s : samples())
        EXPECT_EQ(readFile(dir + "/" + s.file), readFile(kSamples + "/" + s.file + ".expected"))
            << s.file;

    std::string single = scratchDir() + "/single.txt";
    r = runTextfilter({"-e", "koi8-r", "-o", single, kSamples + "/russian-koi8r.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(single), readFile(kSamples + "/russian-koi8r.txt.expected"));
}

// A batch takes every processor by default; its outputs, its messages (in
// the order of the files, though later files finish first) and its exit
// status are those of one file at a time.
TEST(Command, BatchesUseEveryProcessorAndReportAsOneJobWould) {
    std::string in = scratchDir() + "/batch";
    std::vector<std::string> files;
    for (int i = 0; i < 24; ++i) {
        std::string name = in + "-" + std::to_string(i) + ".txt";
        // A large file first, so the files after it end before it does.
        if (i == 0)
            writeFile(name, std::string(8 << 20, 'a') + "caf\xE9\n");
        else if (i % 5 == 0)
            writeFile(name, std::string("\x00\x01\x02binary", 9));
        else if (i % 7 != 0)
            writeFile(name, "caf\xE9 " + std::to_string(i) + "\n");
        files.push_back(name);  // every seventh does not exist
    }
    auto batch = [&](const std::vector<std::string> &jobs, const std::string &out) {
        std::vector<std::string> args = jobs;
        args.insert(args.end(), {"-v", "-q", "--output-dir", out});
        args.insert(args.end(), files.begin(), files.end());
        return runTextfilter(args);
    };
    std::string one = scratchDir() + "/one", all = scratchDir() + "/all";
    CommandResult serial = batch({"-j", "1"}, one), parallel = batch({}, all);
    EXPECT_NE(serial.status, 0);
    EXPECT_EQ(parallel.status, serial.status);
    auto withoutFolder = [](std::string text, const std::string &folder) {
        for (size_t at; (at = text.find(folder)) != std::string::npos;)
            text.replace(at, folder.size(), "OUT");
        return text;
    };
    EXPECT_EQ(withoutFolder(parallel.err, all), withoutFolder(serial.err, one));
    for (int i = 1; i < 24; i += 3) {
        std::string name = "/batch-" + std::to_string(i) + ".txt";
        EXPECT_EQ(readFile(all + name), readFile(one + name)) << name;
    }
}

TEST(Command, BidiWrapsRightToLeftParagraphs) {
    CommandResult r =
        runTextfilter({"--bidi", "-e", "windows-1255", kSamples + "/hebrew-1255.txt"});
    EXPECT_EQ(r.status, 0);
    std::istringstream expected(readFile(kSamples + "/hebrew-1255.txt.expected"));
    // Builds the expected text line by line: U+202B opens a right-to-left embedding, and U+202C
    // closes it before the line feed, so the embedding doesn't reach into the next line.
    std::string wrapped, line;
    while (std::getline(expected, line))
        wrapped += "\u202B" + line + "\u202C\n";
    EXPECT_EQ(r.out, wrapped);
    // Left-to-right text is left alone.
    r = runTextfilter({"--bidi", "-e", "koi8-r", kSamples + "/russian-koi8r.txt"});
    EXPECT_EQ(r.out, readFile(kSamples + "/russian-koi8r.txt.expected"));
}

TEST(Command, FilterOptionsReachTheFilter) {
    std::string file = scratchDir() + "/ff.txt";
    writeFile(file, "a\fb\n");
    EXPECT_EQ(runTextfilter({"-e", "windows-1252", file}).out, "a\fb\n");
    // The length 4 is given because the text holds a zero byte; built from the literal alone, the
    // string would end after "a".
    EXPECT_EQ(runTextfilter({"--formfeed-as-nul", "-e", "windows-1252", file}).out,
              std::string("a\0b\n", 4));
    std::string sjis = kSamples + "/japanese-sjis.txt";
    // The size of the buffer must not show in the text, even where its edge falls inside a
    // two-byte character.
    EXPECT_EQ(runTextfilter({"--buffer-kb", "1", sjis}).out, readFile(sjis + ".expected"));
    // File type 4025 makes the filter ask the host mapping, which says UTF-8.
    EXPECT_EQ(runTextfilter({"--file-type", "4025", "-e", "windows-1252", file}).out, "a\fb\n");
    CommandResult info = runTextfilter({"--info"});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("file types: 73 [info 6 and 7]"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("save record size: 28 bytes [info 1]"), std::string::npos);
    EXPECT_NE(info.out.find("\n  Japanese (ShiftJIS) [4009]: shift_jis"), std::string::npos);
}

// The command run in folder with a terminal for its standard input, output
// and error, while during() runs beside it: what the terminal showed, and
// the exit status.
std::string runOnTerminal(const std::vector<std::string> &args, const std::string &folder,
                          const std::function<void()> &during, int *exitStatus) {
    // forkpty makes a terminal pair and forks: the child has its side as descriptors 0, 1 and 2,
    // and the parent reads what is shown through terminal.
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        // execv wants pointers to char but doesn't change the text, hence the casts. They point
        // into args, which lives on in the child until execv replaces it, and a null pointer must
        // end the list.
        std::vector<char *> argv = {const_cast<char *>(TEXTFILTER_COMMAND)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // _exit and not exit, so the child doesn't flush buffers copied from the test or run its
        // exit handlers. It is reached only if the folder can't be entered or the command can't be
        // started.
        if (chdir(folder.c_str()) != 0) _exit(127);
        execv(TEXTFILTER_COMMAND, argv.data());
        _exit(127);
    }
    if (child < 0) return "";
    // Started after the fork, so the child is not affected by it. It needs a thread of its own
    // because the loop below keeps reading, which also stops the command from blocking on a full
    // terminal buffer.
    std::thread beside(during);
    std::string screen;
    char chunk[4096];
    // On Linux, reading fails once the last process has closed the other side of the terminal, so
    // an error is the usual end here, not only a count of 0.
    for (ssize_t n; (n = read(terminal, chunk, sizeof chunk)) > 0;)
        screen.append(chunk, static_cast<size_t>(n));
    beside.join();
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return screen;
}

// A carriage return goes to the start of the line, and ESC [K erases from there to its end.
const std::string kClearLine = "\r\033[K";

// On a terminal a batch shows a progress line once it has taken a second; a
// message clears it first, the batch ends with its summary, and the line is
// cleared at the end. The FIFO holds the batch back past that second.
TEST(Command, ProgressOnATerminalGivesWayToMessages) {
    std::string dir = scratchDir() + "/progress";
    mkdir(dir.c_str(), 0755);
    writeFile(dir + "/a.txt", "a\n");
    writeFile(dir + "/b.txt", "b\n");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    int status = 0;
    std::string screen = runOnTerminal(
        {"--output-dir", "out", "a.txt", "fifo", "missing.txt", "b.txt"}, dir,
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
            writeFile(dir + "/fifo", "from the fifo\n");
        },
        &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(screen.find("/4 files] 0.0 MiB, "), std::string::npos) << screen;
    EXPECT_NE(screen.find(kClearLine + "textfilter: missing.txt: No such file or directory\r\n"),
              std::string::npos)
        << screen;
    std::smatch summary;
    EXPECT_TRUE(std::regex_search(
        screen, summary,
        std::regex(
            "\r\033\\[Ktextfilter: 4 files, 0\\.0 MiB in [1-9][0-9]*\\.[0-9] s \\([0-9]+\\.[0-9] "
            "MiB/s\\), 1 failed\r\n")))
        << screen;
    EXPECT_EQ(screen.rfind(kClearLine), screen.size() - kClearLine.size()) << screen;
    EXPECT_EQ(readFile(dir + "/out/fifo"), "from the fifo\n");
}

// One large file into -o shows its progress too, as its bytes are read; the
// FIFO stops halfway for more than the second progress waits.
TEST(Command, ProgressOfASingleLargeFile) {
    std::string dir = scratchDir() + "/progress-one";
    mkdir(dir.c_str(), 0755);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::string line = readFile(kSamples + "/japanese-sjis.txt");
    std::string text;
    while (text.size() < (4u << 20))
        text += line;
    int status = 0;
    std::string screen = runOnTerminal(
        {"-e", "shift_jis", "-o", "out.txt", "fifo"}, dir,
        [&] {
            // Blocks until the command opens the FIFO. The descriptor stays open through the
            // pause, since closing it would end the input halfway.
            int fifo = open((dir + "/fifo").c_str(), O_WRONLY);
            size_t half = text.size() / 2;
            // The 2 MiB half is far more than a FIFO buffers, so this write returns only when the
            // command has read most of it. There is thus progress to show during the pause that
            // follows.
            bool whole = write(fifo, text.data(), half) == static_cast<ssize_t>(half);
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
            whole = whole && write(fifo, text.data() + half, text.size() - half) ==
                                 static_cast<ssize_t>(text.size() - half);
            close(fifo);
            EXPECT_TRUE(whole);
        },
        &status);
    EXPECT_EQ(status, 0) << screen;
    // The count of finished files is still 0, because the only one is being read while the line is
    // shown.
    EXPECT_NE(screen.find("[0/1 files] "), std::string::npos) << screen;
    EXPECT_EQ(screen.rfind(kClearLine), screen.size() - kClearLine.size()) << screen;
    EXPECT_EQ(screen.find("1 files,"), std::string::npos) << "a single file has no summary";
}

// The filter reports every line end as one break, whatever it was, so the
// command writes them all alike: LF, or CR LF with --line-ends crlf.
TEST(Command, LineEndsAreAllOfTheKindAskedFor) {
    std::string file = scratchDir() + "/line-ends.txt";
    // Holds one of each: CR LF, which must count as one end and not two, a lone LF, a lone CR, and
    // a form feed, which is no line end and has to come through unchanged.
    writeFile(file, "one\r\ntwo\nthree\rfour\fpage\n");
    EXPECT_EQ(runTextfilter({file}).out, "one\ntwo\nthree\nfour\fpage\n");
    EXPECT_EQ(runTextfilter({"--line-ends", "lf", file}).out, "one\ntwo\nthree\nfour\fpage\n");
    EXPECT_EQ(runTextfilter({"--line-ends=crlf", file}).out,
              "one\r\ntwo\r\nthree\r\nfour\fpage\r\n");
    EXPECT_EQ(runTextfilter({"--line-ends", "cr", file}).status, 2);
}

// UTF-16LE bytes of an ASCII string.
std::string utf16le(const std::string &ascii) {
    std::string out;
    for (char c : ascii)
        out += std::string(1, c) + '\0';
    return out;
}

// --line-ends keep: the line end the input's head uses most, in its own
// units, written for every line; --keep-bom: UTF-8 output opens with the
// mark where the input opened with one.
TEST(Command, LineEndsAndTheMarkKeptFromTheInput) {
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<std::string> args;
        std::string out;
    };
    const std::string mark = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"CR LF", "one\r\ntwo\r\n", {"-e", "latin1"}, "one\r\ntwo\r\n"},
        {"CR alone, as old Macs wrote", "one\rtwo\r", {"-e", "latin1"}, "one\rtwo\r"},
        {"LF", "one\ntwo\n", {"-e", "latin1"}, "one\ntwo\n"},
        {"mixed: the most used, for every line",
         "a\r\nb\r\nc\nd\re\r\n",
         {"-e", "latin1"},
         "a\r\nb\r\nc\r\nd\r\ne\r\n"},
        {"no line end at all: LF", "one", {"-e", "latin1"}, "one"},
        {"UTF-16 units, a CR LF whose bytes are not adjacent",
         "\xFF\xFE" + utf16le("one\r\ntwo\r\n"),
         {},
         "one\r\ntwo\r\n"},
        {"U+2028 is a line end: it becomes the one chosen",
         "\xFF\xFE" + utf16le("a\r\nb") + "\x28\x20" + utf16le("c\r\n"),
         {},
         "a\r\nb\r\nc\r\n"},
        {"NEL in Unicode is text, not a line end",
         mark + "a\r\nb\u0085c\r\n",
         {},
         "a\r\nb\u0085c\r\n"},
        {"EBCDIC NL and LF", "\xC1\x15\xC2\x25\xC3\x0D\x25", {"-e", "ibm037"}, "A\nB\nC\n"},
        {"--keep-bom, UTF-8", mark + "one\r\n", {"--keep-bom"}, mark + "one\r\n"},
        {"--keep-bom, UTF-16: its mark in UTF-8",
         "\xFF\xFE" + utf16le("one\n"),
         {"--keep-bom"},
         mark + "one\n"},
        {"--keep-bom of a file without one", "one\r\n", {"--keep-bom", "-e", "latin1"}, "one\r\n"},
    };
    std::string file = scratchDir() + "/kept.txt";
    for (const Case &c : cases) {
        writeFile(file, c.bytes);
        std::vector<std::string> args = {"--line-ends", "keep"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(file);
        CommandResult r = runTextfilter(args);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
    // Without keep, the mark alone is kept; the line ends are LF.
    writeFile(file, mark + "one\r\n");
    EXPECT_EQ(runTextfilter({"--keep-bom", file}).out, mark + "one\n");
    EXPECT_EQ(runTextfilter({file}).out, "one\n");
}

// With -v a batch ends with its summary wherever standard error goes.
TEST(Command, VerboseSaysWhatFileTypeAndEndsABatchWithItsSummary) {
    std::string dir = scratchDir();
    writeFile(dir + "/s1.txt", "one\n");
    std::string sjis = kSamples + "/japanese-sjis.txt";
    // Two files that convert and one that is missing, so the summary must count 3 files and 1
    // failed. Standard error is no terminal here, and the summary comes because of -v.
    CommandResult r = runTextfilter({"-v", sjis, dir + "/s1.txt", dir + "/none.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("), file type Japanese (ShiftJIS) [4009]\n"), std::string::npos) << r.err;
    EXPECT_TRUE(
        std::regex_search(r.err, std::regex("\ntextfilter: 3 files, 0\\.0 MiB in [0-9]+\\.[0-9] s "
                                            "\\([0-9]+\\.[0-9] MiB/s\\), 1 failed\n$")))
        << r.err;
    // With -q as well the summary is left out, though two files make a batch.
    EXPECT_EQ(runTextfilter({"-v", "-q", sjis, sjis}).err.find("files,"), std::string::npos);
}

#ifndef TF_SANITIZE_BUILD
// Not timed: measures the peak resident memory of the command on a 1 MiB and
// a 1 GiB file. The command streams, so the two are about the same.
TEST(Command, MemoryStaysFlatOnAOneGibibyteFile) {
    std::string block;
    std::string line = readFile(kSamples + "/japanese-sjis.txt");
    while (block.size() < (1u << 20))
        block += line;
    // Cut to exactly 1 MiB, which can split a character at the end. That doesn't matter here, as
    // the converted text isn't compared.
    block.resize(1u << 20);
    std::string small = scratchDir() + "/one-mib.txt";
    std::string large = scratchDir() + "/one-gib.txt";
    writeFile(small, block);
    {
        // The braces close the stream, so its last bytes are in the file before the command reads
        // it. 1024 blocks of 1 MiB make 1 GiB, while the test holds only one block.
        std::ofstream out(large, std::ios::binary);
        for (int i = 0; i < 1024; ++i)
            out.write(block.data(), static_cast<long>(block.size()));
    }
    CommandResult a = runTextfilter({"-e", "shift_jis", "-o", "/dev/null", small});
    CommandResult b = runTextfilter({"-e", "shift_jis", "-o", "/dev/null", large});
    // Removed as soon as both runs are over, before the checks, so a gigabyte doesn't stay in the
    // scratch folder.
    std::remove(large.c_str());
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    std::printf("peak resident memory: %ld KiB on 1 MiB, %ld KiB on 1 GiB\n", a.maxResidentKiB,
                b.maxResidentKiB);
    // The small run gives the command's own needs, and subtracting it leaves what the size of the
    // input adds. The input grows by 1023 MiB and the peak may grow by less than 2 MiB, so holding
    // even a small share of the file would show.
    EXPECT_LT(b.maxResidentKiB - a.maxResidentKiB, 2048);
}
#endif

// producer | textfilter, the producer pausing: what came before the pause is
// on standard output before the producer goes on (it waits for it, as long
// as a loaded machine may need); only the last line's end waits, for the
// byte that tells CR LF from CR.
TEST(Command, TextBeforeAPipePausesIsWrittenBeforeItGoesOn) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        execl(TEXTFILTER_COMMAND, TEXTFILTER_COMMAND, "-e", "windows-1252", "--buffer-kb", "1",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::string got;
    auto readSome = [&](int waitMs) {
        struct pollfd ready = {out[0], POLLIN, 0};
        if (poll(&ready, 1, waitMs) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        return n > 0;
    };
    ASSERT_EQ(write(in[1], "caf\xE9 first\n", 11), 11);
    const std::string first = "caf\xC3\xA9 first";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.find(first) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        readSome(1000);
    EXPECT_EQ(got, first) << "before the pipe goes on";
    ASSERT_EQ(write(in[1], "second\n", 7), 7);
    close(in[1]);
    while (readSome(60000)) {
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, first + "\nsecond\n");
}

}  // namespace
