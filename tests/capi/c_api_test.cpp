// The C interface as a C caller uses it: its text held to the command's on
// the samples, its reader's pieces and offsets, callbacks that misbehave,
// options by name, and outputs written whole or not at all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "pelmark.h"
#include "textfilter.h"
#include "textfilter_host.h"

namespace {

// One row of the samples' manifest: a file name relative to SAMPLES_DIR and the encoding name that
// detection must report for it, spelled exactly as tfh_result_encoding spells it.
struct Sample {
    std::string file, encoding;
};

// Reads pairs of words separated by white space, so neither a file name nor an encoding may
// contain a blank. The loop stops at the first pair it cannot complete, and a manifest that does
// not open gives an empty list.
std::vector<Sample> samples() {
    std::ifstream manifest(SAMPLES_DIR "/MANIFEST");
    std::vector<Sample> list;
    Sample s;
    while (manifest >> s.file >> s.encoding)
        list.push_back(s);
    return list;
}

std::string samplePath(const Sample &s) {
    return std::string(SAMPLES_DIR) + "/" + s.file;
}

// The interface hands results back as raw pointers through out parameters. Tests wrap them in
// Result straight after the call, so that an ASSERT that leaves the test early still frees them.
struct ResultFree {
    void operator()(tfh_result *r) const { tfh_result_free(r); }
};
using Result = std::unique_ptr<tfh_result, ResultFree>;

struct OptionsFree {
    void operator()(tfh_options *o) const { tfh_options_free(o); }
};
using Options = std::unique_ptr<tfh_options, OptionsFree>;

// Applies the settings in the order given. A refused setting is recorded as a test failure, but
// the options are still returned, because EXPECT_EQ does not stop the test.
Options optionsWith(std::vector<std::pair<const char *, const char *>> settings) {
    Options o(tfh_options_new());
    for (const auto &s : settings)
        EXPECT_EQ(tfh_options_set(o.get(), s.first, s.second), TFH_OK);
    return o;
}

// Copies the text by its length, so NUL bytes within it survive, and then gives the buffer back
// through tfh_free. A call that hands over no text yields an empty string besides the recorded
// failure.
std::string toMemory(const std::string &path, const tfh_options *o = nullptr) {
    char *text = nullptr;
    size_t length = 0;
    EXPECT_EQ(tfh_convert_path_to_memory(path.c_str(), o, &text, &length, nullptr), TFH_OK) << path;
    std::string s = text != nullptr ? std::string(text, length) : "";
    tfh_free(text);
    return s;
}

// Every piece of the reader, and where each began.
std::string readAll(tfh_reader *r, std::vector<int64_t> *offsets = nullptr,
                    size_t bufferSize = TFH_PIECE_MAX, int *last = nullptr) {
    std::vector<char> buffer(bufferSize);
    std::string text;
    size_t length = 0;
    int64_t offset = 0;
    int code;
    // Any code but TFH_OK ends the loop, whether it is the end of the text or an error. The pieces
    // read before an error are therefore still returned.
    while ((code = tfh_reader_read(r, buffer.data(), buffer.size(), &length, &offset)) == TFH_OK) {
        text.append(buffer.data(), length);
        if (offsets != nullptr) offsets->push_back(offset);
    }
    // A caller that expects an error passes last and judges the final code itself. Without it,
    // anything but TFH_END fails the test.
    if (last != nullptr)
        *last = code;
    else
        EXPECT_EQ(code, TFH_END);
    return text;
}

// Holds three routes to the command's output: path to memory, a reader over the path, and bytes to
// memory. The command runs first, since a sample it cannot convert gives nothing to compare with.
TEST(CApi, TextOfEverySampleIsTheCommands) {
    for (const Sample &s : samples()) {
        std::string path = samplePath(s);
        CommandResult command = runTextfilter({path});
        ASSERT_EQ(command.status, 0) << s.file;
        EXPECT_EQ(toMemory(path), command.out) << s.file;

        tfh_reader *r = nullptr;
        ASSERT_EQ(tfh_reader_open_path(path.c_str(), nullptr, &r, nullptr), TFH_OK) << s.file;
        EXPECT_EQ(readAll(r), command.out) << s.file;
        tfh_reader_close(r);

        std::string bytes = readFile(path);
        char *text = nullptr;
        size_t length = 0;
        ASSERT_EQ(tfh_convert_bytes_to_memory(bytes.data(), bytes.size(), nullptr, &text, &length,
                                              nullptr),
                  TFH_OK);
        EXPECT_EQ(std::string(text, length), command.out) << s.file;
        // The byte after the text is a terminating NUL that length does not count, so a C caller
        // can use the buffer as a string.
        EXPECT_EQ(text[length], '\0');
        tfh_free(text);
    }
}

TEST(CApi, IdentifiesEverySampleAsTheCommandDoes) {
    for (const Sample &s : samples()) {
        std::string path = samplePath(s);
        tfh_result *raw = nullptr;
        ASSERT_EQ(tfh_identify_path(path.c_str(), nullptr, &raw), TFH_OK) << s.file;
        // Takes ownership before raw is reused for the second call below, which would otherwise
        // overwrite the only pointer to this result.
        Result r(raw);
        EXPECT_EQ(tfh_result_encoding(r.get()), s.encoding) << s.file;
        EXPECT_GT(tfh_result_confidence(r.get()), 0);
        EXPECT_STRNE(tfh_result_reason(r.get()), "");

        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(tfh_identify_fd(fd, nullptr, &raw), TFH_OK);
        Result byFd(raw);
        EXPECT_EQ(tfh_result_encoding(byFd.get()), s.encoding);
        // The descriptor stays the caller's: identifying must leave its position at 0, where it
        // stood after open, and must not close it, as lseek still has to work here.
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "the descriptor's position moved";
        close(fd);
    }
}

TEST(CApi, CandidatesAndJsonAreTheCommands) {
    std::string path = samplePath({"russian-koi8r.txt", "koi8-r"});
    Options o = optionsWith({{"candidates", "1"}});
    tfh_result *raw = nullptr;
    ASSERT_EQ(tfh_identify_path(path.c_str(), o.get(), &raw), TFH_OK);
    Result r(raw);
    ASSERT_GE(tfh_result_candidate_count(r.get()), 1u);
    const char *name = nullptr, *language = nullptr;
    // Starts outside the range of a confidence, so a call that returned TFH_OK without filling it
    // in would not pass the comparison below.
    int confidence = -1;
    ASSERT_EQ(tfh_result_candidate(r.get(), 0, &name, &confidence, &language), TFH_OK);
    EXPECT_STREQ(name, "koi8-r");
    // Candidate 0 is the encoding decided on, so its confidence must equal that of the result as a
    // whole.
    EXPECT_EQ(confidence, tfh_result_confidence(r.get()));
    // Valid indexes run from 0 to the count less one. The count itself is the first index past the
    // end and must be refused; the two null out parameters show that a caller may leave out what
    // it does not want.
    EXPECT_EQ(
        tfh_result_candidate(r.get(), tfh_result_candidate_count(r.get()), &name, nullptr, nullptr),
        TFH_E_ARGUMENT);
    CommandResult command = runTextfilter({"--detect", "--json", "--all", path});
    ASSERT_EQ(command.status, 0);
    // Dropping the first character removes the opening brace: {"a":1} becomes "a":1}. The
    // remainder can then be found inside the command's object, where another field comes first.
    std::string json = tfh_result_json(r.get());
    // The command's line names the file; the rest is the same object.
    EXPECT_NE(command.out.find(json.substr(1)), std::string::npos) << json << "\n" << command.out;
}

TEST(CApi, BelowTheMinimumFailsOrFallsBack) {
    std::string bytes = "caf\xE9";  // too little to be sure of
    Options strictMinimum = optionsWith({{"min-confidence", "100"}});
    tfh_result *raw = nullptr;
    EXPECT_EQ(tfh_identify_bytes(bytes.data(), bytes.size(), strictMinimum.get(), &raw),
              TFH_E_LOW_CONFIDENCE);
    // A failed identification may still hand over a result, so it is freed here before raw is used
    // again.
    tfh_result_free(raw);
    tfh_reader *r = nullptr;
    EXPECT_EQ(tfh_reader_open_bytes(bytes.data(), bytes.size(), strictMinimum.get(), &r, nullptr),
              TFH_E_LOW_CONFIDENCE);
    EXPECT_EQ(r, nullptr);

    // The same bytes and the same minimum as above, but a fallback turns the low confidence from
    // an error into a conversion with the encoding it names.
    Options fallback = optionsWith({{"min-confidence", "100"}, {"fallback", "windows-1252"}});
    char *text = nullptr;
    size_t length = 0;
    ASSERT_EQ(tfh_convert_bytes_to_memory(bytes.data(), bytes.size(), fallback.get(), &text,
                                          &length, &raw),
              TFH_OK);
    Result fell(raw);
    EXPECT_STREQ(tfh_result_encoding(fell.get()), "windows-1252");
    // Byte E9 is U+00E9 in windows-1252, which UTF-8 writes as the two bytes C3 A9.
    EXPECT_EQ(std::string(text, length), "caf\xC3\xA9");
    tfh_free(text);
}

TEST(CApi, NamedEncodingIsReadAsNamed) {
    std::string bytes = "caf\xE9\n";
    Options o = optionsWith({{"encoding", "latin1"}});
    char *text = nullptr;
    size_t length = 0;
    tfh_result *raw = nullptr;
    ASSERT_EQ(
        tfh_convert_bytes_to_memory(bytes.data(), bytes.size(), o.get(), &text, &length, &raw),
        TFH_OK);
    Result r(raw);
    EXPECT_EQ(std::string(text, length), "caf\xC3\xA9\n");
    // With the encoding named there is nothing to detect, so the confidence is the full 100 and
    // the reason says that it was named. The alias latin1 is accepted as a name.
    EXPECT_EQ(tfh_result_confidence(r.get()), 100);
    EXPECT_STREQ(tfh_result_reason(r.get()), "named");
    tfh_free(text);

    // A mixed reading, as the command's -e utf-8,windows-1251: UTF-8 where
    // it is valid, windows-1251 for every other byte.
    std::string mixed = "\xD0\xBF\xD1\x80\xD0\xB8\n\xEC\xE8\xF0\n";
    // Assigning to o frees the earlier options. In the input, the first line is valid UTF-8 and
    // passes unchanged; EC E8 F0 on the second is not, so each byte is read as windows-1251 and
    // becomes D0 BC, D0 B8 and D1 80.
    o = optionsWith({{"encoding", "utf-8,windows-1251"}});
    ASSERT_EQ(
        tfh_convert_bytes_to_memory(mixed.data(), mixed.size(), o.get(), &text, &length, nullptr),
        TFH_OK);
    EXPECT_EQ(std::string(text, length), "\xD0\xBF\xD1\x80\xD0\xB8\n\xD0\xBC\xD0\xB8\xD1\x80\n");
    tfh_free(text);
}

TEST(CApi, OptionsAreCheckedByName) {
    Options o(tfh_options_new());
    // Each row is one setting and the code it must return. Limits are tried on both sides:
    // buffer-kb takes 1 to 1048576, and min-confidence takes 100 but not 101. A list for encoding
    // is accepted as UTF-8 with windows-1251, but not without UTF-8 or with UTF-16 as its partner.
    struct Case {
        const char *name, *value;
        int code;
    } cases[] = {
        {"encoding", "shift_jis", TFH_OK},
        {"encoding", "", TFH_OK},
        {"encoding", "no-such", TFH_E_UNKNOWN_ENCODING},
        {"encoding", "utf-8,windows-1251", TFH_OK},
        {"encoding", "koi8-r,windows-1251", TFH_E_BAD_VALUE},
        {"encoding", "utf-8,utf-16le", TFH_E_BAD_VALUE},
        {"buffer-kb", "1", TFH_OK},
        {"buffer-kb", "1048576", TFH_OK},
        {"buffer-kb", "0", TFH_E_BAD_VALUE},
        {"buffer-kb", "1048577", TFH_E_BAD_VALUE},
        {"buffer-kb", "-4", TFH_E_BAD_VALUE},
        {"buffer-kb", "12k", TFH_E_BAD_VALUE},
        {"bidi", "1", TFH_OK},
        {"bidi", "yes", TFH_OK},
        {"bidi", "maybe", TFH_E_BAD_VALUE},
        {"binary", "0", TFH_OK},
        {"strict", "1", TFH_OK},
        {"candidates", "1", TFH_OK},
        {"prefer", "koi8-r,windows-1251", TFH_OK},
        {"prefer", "koi8-r,nonsense", TFH_E_UNKNOWN_ENCODING},
        {"lang", "ru,uk", TFH_OK},
        {"lang", "russian", TFH_E_BAD_VALUE},
        {"min-confidence", "100", TFH_OK},
        {"min-confidence", "101", TFH_E_BAD_VALUE},
        {"fallback", "windows-1252", TFH_OK},
        {"fallback", "nonsense", TFH_E_UNKNOWN_ENCODING},
        {"colour", "1", TFH_E_UNKNOWN_OPTION},
    };
    // All rows go to the same options object, so a refused value must not keep later settings from
    // being accepted.
    for (const Case &c : cases)
        EXPECT_EQ(tfh_options_set(o.get(), c.name, c.value), c.code) << c.name << "=" << c.value;
    EXPECT_EQ(tfh_options_set(nullptr, "bidi", "1"), TFH_E_ARGUMENT);
    EXPECT_EQ(tfh_options_set(o.get(), nullptr, "1"), TFH_E_ARGUMENT);
    EXPECT_EQ(tfh_options_set(o.get(), "bidi", nullptr), TFH_E_ARGUMENT);
}

TEST(CApi, ErrorsAreCodesWithTexts) {
    tfh_result *raw = nullptr;
    EXPECT_EQ(tfh_identify_path("/no/such/file", nullptr, &raw), TFH_E_NO_SUCH_FILE);
    tfh_result_free(raw);
    EXPECT_EQ(tfh_identify_path("/", nullptr, &raw), TFH_E_IS_DIRECTORY);
    tfh_result_free(raw);
    EXPECT_EQ(tfh_identify_path(nullptr, nullptr, &raw), TFH_E_ARGUMENT);
    // Without a place to put the result the call has nothing to deliver, so a null out parameter
    // is an argument error even though the input is good.
    EXPECT_EQ(tfh_identify_bytes("x", 1, nullptr, nullptr), TFH_E_ARGUMENT);
    EXPECT_EQ(tfh_identify_fd(-1, nullptr, &raw), TFH_E_ARGUMENT);

    // The literal is split after 7F because the E of ELF is a hexadecimal digit and would be taken
    // into the escape. The length 18 is given since the first NUL, after seven bytes, would
    // otherwise end the string.
    std::string binary(
        "\x7F"
        "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0",
        18);
    ASSERT_EQ(tfh_identify_bytes(binary.data(), binary.size(), nullptr, &raw), TFH_E_BINARY);
    Result r(raw);
    // The result is handed over although the call failed, and it says why: the input was found to
    // be binary.
    EXPECT_EQ(tfh_result_binary(r.get()), 1);

    // Walks down from TFH_END to TFH_E_REENTERED, which relies on the codes being consecutive
    // descending numbers. A code added within that range without a text of its own fails here.
    for (int code = TFH_END; code >= TFH_E_REENTERED; --code)
        EXPECT_STRNE(tfh_strerror(code), "unknown result code") << code;
    EXPECT_STREQ(tfh_strerror(12345), "unknown result code");
    EXPECT_STRNE(tfh_version(), "");
}

TEST(CApi, DamageIsCountedAndStrictStopsAtIt) {
    // Two bytes UTF-8 cannot read, and a U+FFFD that stood in the text.
    std::string bytes = "ok \xEF\xBF\xBD\nbad \xFF here \xC3\n";
    Options named = optionsWith({{"encoding", "utf-8"}});
    char *text = nullptr;
    size_t length = 0;
    tfh_result *raw = nullptr;
    ASSERT_EQ(
        tfh_convert_bytes_to_memory(bytes.data(), bytes.size(), named.get(), &text, &length, &raw),
        TFH_OK);
    Result counted(raw);
    // FF can never occur in UTF-8, and C3 opens a two-byte sequence that the line feed cuts short.
    // The EF BF BD on the first line is a valid character and does not count.
    EXPECT_EQ(tfh_result_damage(counted.get()), 2u);
    // Offsets count input bytes from 0: "ok " takes 3, EF BF BD takes 3, the line feed 1 and "bad
    // " 4, so FF stands at 11.
    EXPECT_EQ(tfh_result_first_damage(counted.get()), 11);
    tfh_free(text);

    Options strict = optionsWith({{"encoding", "utf-8"}, {"strict", "1"}});
    // Cleared because the old pointer has just been freed; the check after the call can then show
    // that the strict failure handed over no text.
    text = nullptr;
    EXPECT_EQ(
        tfh_convert_bytes_to_memory(bytes.data(), bytes.size(), strict.get(), &text, &length, &raw),
        TFH_E_DAMAGED);
    Result stopped(raw);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(tfh_result_first_damage(stopped.get()), 11);

    // The reader: the same count at the end; under strict the text before
    // the damage, then the error.
    tfh_reader *r = nullptr;
    ASSERT_EQ(tfh_reader_open_bytes(bytes.data(), bytes.size(), named.get(), &r, nullptr), TFH_OK);
    // The text itself is not needed, but the reader has to reach the end before its count covers
    // both damaged places.
    readAll(r);
    uint64_t count = 0;
    int64_t first = -1;
    ASSERT_EQ(tfh_reader_damage(r, &count, &first), TFH_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(first, 11);
    tfh_reader_close(r);
    ASSERT_EQ(tfh_reader_open_bytes(bytes.data(), bytes.size(), strict.get(), &r, nullptr), TFH_OK);
    int last = TFH_OK;
    EXPECT_EQ(readAll(r, nullptr, TFH_PIECE_MAX, &last), "ok \xEF\xBF\xBD\nbad ");
    EXPECT_EQ(last, TFH_E_DAMAGED);
    // The damage can still be asked for after a read has failed, as long as the reader is open.
    ASSERT_EQ(tfh_reader_damage(r, &count, &first), TFH_OK);
    EXPECT_EQ(first, 11);
    tfh_reader_close(r);

    std::string dir = scratchDir();
    std::string input = dir + "/damaged.txt", output = dir + "/out.txt";
    writeFile(input, bytes);
    // The output exists beforehand, so the check at the end can tell an untouched file from one
    // that was partly written or emptied.
    writeFile(output, "old");
    EXPECT_EQ(tfh_convert_path_to_path(input.c_str(), output.c_str(), strict.get(), nullptr),
              TFH_E_DAMAGED);
    EXPECT_EQ(readFile(output), "old");
}

TEST(CApi, EmptyInputIsEmptyText) {
    std::string dir = scratchDir();
    std::string empty = dir + "/empty.txt", output = dir + "/out.txt";
    writeFile(empty, "");
    tfh_result *raw = nullptr;
    ASSERT_EQ(tfh_convert_path_to_path(empty.c_str(), output.c_str(), nullptr, &raw), TFH_OK);
    Result converted(raw);
    EXPECT_EQ(tfh_result_empty(converted.get()), 1);
    EXPECT_EQ(readFile(output), "");
    EXPECT_EQ(toMemory(empty), "");

    tfh_reader *r = nullptr;
    // A length of zero is valid input: the reader opens and its reads end with TFH_END rather than
    // an error.
    ASSERT_EQ(tfh_reader_open_bytes("", 0, nullptr, &r, nullptr), TFH_OK);
    EXPECT_EQ(readAll(r), "");
    tfh_reader_close(r);
}

TEST(CApi, PiecesAreParagraphsWithTheirInputOffsets) {
    // Shift-JIS and UTF-8: the filter reads both directly, so offsets are the
    // file's. After a CR LF the next piece is read from the LF, which the
    // filter pairs with the CR as it reads on.
    struct Case {
        const char *encoding;
        std::vector<std::string> lines;
        std::vector<int64_t> offsets;
    } cases[] = {
        {"utf-8", {"first\n", "caf\xC3\xA9 second\r\n", "\n", "last"}, {0, 6, 19, 21}},
        {"shift_jis", {"\x82\xA0\x82\xA2\n", "abc\n", "\x83\x41\n"}, {0, 5, 9}},
    };
    for (const Case &c : cases) {
        std::string bytes;
        for (const std::string &line : c.lines)
            bytes += line;
        // For the UTF-8 case, "first\n" fills offsets 0 to 5, so the second piece starts at 6. Its
        // line is 14 bytes long with the CR at 18 and the LF at 19; the third piece starts at that
        // LF, and "last" at 21, after the blank line's own LF at 20.
        const std::vector<int64_t> &expected = c.offsets;
        Options o = optionsWith({{"encoding", c.encoding}});
        tfh_reader *r = nullptr;
        ASSERT_EQ(tfh_reader_open_bytes(bytes.data(), bytes.size(), o.get(), &r, nullptr), TFH_OK);
        std::vector<int64_t> offsets;
        // Only the offsets matter here, so the returned text is dropped.
        readAll(r, &offsets);
        EXPECT_EQ(offsets, expected) << c.encoding;
        tfh_reader_close(r);
    }
}

TEST(CApi, PieceLargerThanTheBufferWaitsForALargerOne) {
    std::string bytes = "a long first line\nshort\n";
    tfh_reader *r = nullptr;
    ASSERT_EQ(tfh_reader_open_bytes(bytes.data(), bytes.size(), nullptr, &r, nullptr), TFH_OK);
    char small[4];
    size_t length = 0;
    EXPECT_EQ(tfh_reader_read(r, small, sizeof small, &length, nullptr), TFH_E_SMALL_BUFFER);
    // On TFH_E_SMALL_BUFFER, length tells the size the piece needs: 17 characters and the line
    // feed make 18.
    EXPECT_EQ(length, 18u);
    // The refused read consumed nothing: reading on with a large enough buffer still gives the
    // text from its first byte.
    EXPECT_EQ(readAll(r), bytes);
    tfh_reader_close(r);
}

TEST(CApi, LongParagraphComesInPiecesThatFit) {
    // One paragraph of 307200 bytes with no line end inside, so the reader has to cut it where
    // there is no natural break.
    std::string bytes(300 * 1024, 'x');
    bytes += "\n";
    tfh_reader *r = nullptr;
    ASSERT_EQ(tfh_reader_open_bytes(bytes.data(), bytes.size(), nullptr, &r, nullptr), TFH_OK);
    std::vector<int64_t> offsets;
    EXPECT_EQ(readAll(r, &offsets), bytes);
    EXPECT_GT(offsets.size(), 2u);
    // Starts at 1 because each offset is compared with the one before. Equal offsets would mean
    // two pieces claiming the same place in the input.
    for (size_t i = 1; i < offsets.size(); ++i)
        EXPECT_GT(offsets[i], offsets[i - 1]);
    tfh_reader_close(r);
}

// A caller's source in memory, with switches for misbehaving.
struct Source {
    std::string bytes;
    // The read position, moved on by sourceRead and set by sourceSeek. It never exceeds
    // bytes.size(), so the subtraction in sourceRead cannot wrap.
    size_t at = 0;
    bool overAnswer = false;  // claims more bytes than were asked for
    bool failReads = false;
};

// Returns the number of bytes copied, 0 once the source is used up, or -1 for failure. The
// switches are tested first, so a misbehaving call neither touches the buffer nor moves the
// position.
long sourceRead(void *context, void *buffer, size_t size) {
    Source *s = static_cast<Source *>(context);
    if (s->failReads) return -1;
    if (s->overAnswer) return static_cast<long>(size) + 1;
    size_t n = std::min(size, s->bytes.size() - s->at);
    std::memcpy(buffer, s->bytes.data() + s->at, n);
    s->at += n;
    return static_cast<long>(n);
}

int sourceSeek(void *context, int64_t offset) {
    Source *s = static_cast<Source *>(context);
    // An offset equal to the size is allowed and means the end, where the next read returns 0. A
    // refused offset leaves the position as it was.
    if (offset < 0 || static_cast<size_t>(offset) > s->bytes.size()) return -1;
    s->at = static_cast<size_t>(offset);
    return 0;
}

TEST(CApi, CallbacksWithAndWithoutSeekReadAsThePathDoes) {
    for (const Sample &sample : samples()) {
        std::string path = samplePath(sample);
        std::string expected = toMemory(path);
        for (bool seekable : {true, false}) {
            // A new source for each round, since reading moves its position to the end. Only bytes
            // is given; the switches keep their defaults.
            Source s{readFile(path)};
            tfh_reader *r = nullptr;
            tfh_result *raw = nullptr;
            // A null seek callback makes the source forward only, so the bytes looked at to decide
            // the encoding cannot be fetched a second time and must still appear in the text.
            ASSERT_EQ(tfh_reader_open_callbacks(sourceRead, seekable ? sourceSeek : nullptr, &s,
                                                nullptr, &r, &raw),
                      TFH_OK)
                << sample.file;
            Result result(raw);
            EXPECT_EQ(tfh_result_encoding(result.get()), sample.encoding) << sample.file;
            EXPECT_EQ(readAll(r), expected) << sample.file << (seekable ? " seekable" : " forward");
            tfh_reader_close(r);
        }
    }
}

TEST(CApi, CallbacksThatMisbehaveAreErrorsNotCrashes) {
    for (bool seekable : {true, false}) {
        for (int misbehaviour = 0; misbehaviour < 2; ++misbehaviour) {
            Source s{"plain text\n"};
            s.overAnswer = misbehaviour == 0;
            s.failReads = misbehaviour == 1;
            tfh_reader *r = nullptr;
            int code = tfh_reader_open_callbacks(sourceRead, seekable ? sourceSeek : nullptr, &s,
                                                 nullptr, &r, nullptr);
            // The bad answer may come to light while opening or only in a later read. Both are
            // accepted, so the code is taken from whichever step failed.
            if (code == TFH_OK) {
                int last = TFH_OK;
                readAll(r, nullptr, TFH_PIECE_MAX, &last);
                code = last;
                tfh_reader_close(r);
            }
            // The message is two digits: "10" is the seekable source that claims too many bytes,
            // "01" the forward one whose reads fail.
            EXPECT_EQ(code, TFH_E_CALLBACK) << seekable << misbehaviour;
        }
    }
    tfh_reader *r = nullptr;
    EXPECT_EQ(tfh_reader_open_callbacks(nullptr, nullptr, nullptr, nullptr, &r, nullptr),
              TFH_E_ARGUMENT);
}

// A source whose read calls back into the reader it feeds.
struct ReenteringSource {
    Source source;
    // Null while the reader is being opened, so reads made then go straight to the source. The
    // test sets it afterwards to switch the calling back on.
    tfh_reader *reader = nullptr;
    bool closeInside = false;  // close the reader from inside instead
    std::vector<int> inner;    // what each call from inside returned
};

// Whatever it does to the reader, it then answers the outer read with real data from its own
// source, which does not depend on the reader still being there.
long reenteringRead(void *context, void *buffer, size_t size) {
    auto *s = static_cast<ReenteringSource *>(context);
    if (s->reader != nullptr && s->closeInside) {
        tfh_reader_close(s->reader);
        // Cleared so that later reads do not close the reader again, and so that the test's loop
        // can see that its handle is gone.
        s->reader = nullptr;
    } else if (s->reader != nullptr) {
        char piece[TFH_PIECE_MAX];
        size_t length = 0;
        s->inner.push_back(tfh_reader_read(s->reader, piece, sizeof piece, &length, nullptr));
    }
    return sourceRead(&s->source, buffer, size);
}

TEST(CApi, AReadFromInsideItsOwnCallbackIsRefusedAndTheOuterReadGoesOn) {
    std::string text;
    // Builds a text long enough for reads to remain after opening, as calls from inside begin only
    // once s.reader is set.
    for (int i = 0; text.size() < 300000; ++i)
        text += "line " + std::to_string(i) + " of the text\n";
    for (bool seekable : {true, false}) {
        ReenteringSource s;
        s.source.bytes = text;
        tfh_reader *r = nullptr;
        ASSERT_EQ(tfh_reader_open_callbacks(reenteringRead, seekable ? sourceSeek : nullptr, &s,
                                            nullptr, &r, nullptr),
                  TFH_OK);
        s.reader = r;
        EXPECT_EQ(readAll(r), text) << seekable;
        // Shows that the callback did call back in; with an empty list the loop below would pass
        // without checking anything.
        ASSERT_FALSE(s.inner.empty());
        for (int code : s.inner)
            EXPECT_EQ(code, TFH_E_REENTERED);
        tfh_reader_close(r);
    }
    // A close from inside takes effect once the read under way returns.
    ReenteringSource s;
    s.source.bytes = text;
    s.closeInside = true;
    tfh_reader *r = nullptr;
    ASSERT_EQ(tfh_reader_open_callbacks(reenteringRead, sourceSeek, &s, nullptr, &r, nullptr),
              TFH_OK);
    s.reader = r;
    std::vector<char> buffer(TFH_PIECE_MAX);
    size_t length = 0;
    // s.reader is tested first because r must not be used once the callback has closed it.
    while (s.reader != nullptr &&
           tfh_reader_read(r, buffer.data(), buffer.size(), &length, nullptr) == TFH_OK) {
    }
    // Reached with s.reader still set only if no close came from inside. The reader is then
    // released here, and the pointer stays set so that the check below fails.
    if (s.reader != nullptr) tfh_reader_close(r);
    EXPECT_EQ(s.reader, nullptr);  // closed from inside (ASan sees it freed once)
}

TEST(CApi, PathToPathIsWrittenWholeOrNotAtAll) {
    std::string dir = scratchDir();
    std::string input = dir + "/in.txt", output = dir + "/out.txt";
    Sample sjis{"japanese-sjis.txt", "shift_jis"};
    // Works on a copy, because the last part of this test names the input as its own output and
    // must not put the sample at risk.
    writeFile(input, readFile(samplePath(sjis)));
    ASSERT_EQ(tfh_convert_path_to_path(input.c_str(), output.c_str(), nullptr, nullptr), TFH_OK);
    EXPECT_EQ(readFile(output), runTextfilter({input}).out);

    // A failure keeps the old output and leaves nothing beside it.
    std::string binary = dir + "/binary";
    // The length 11 is needed because the data begins with a NUL and would otherwise be an empty
    // string.
    writeFile(binary, std::string("\0\1\2\3\0\0\0\0abc", 11));
    writeFile(output, "old");
    tfh_result *raw = nullptr;
    EXPECT_EQ(tfh_convert_path_to_path(binary.c_str(), output.c_str(), nullptr, &raw),
              TFH_E_BINARY);
    tfh_result_free(raw);
    EXPECT_EQ(readFile(output), "old");
    // A recursive listing names the files in the folder, so a temporary file left beside the
    // output would show by its prefix.
    CommandResult listing = runTextfilter({"--detect", "-r", dir});
    EXPECT_EQ(listing.out.find(".textfilter-"), std::string::npos) << listing.out;

    // The input itself is never the output.
    EXPECT_EQ(tfh_convert_path_to_path(input.c_str(), input.c_str(), nullptr, nullptr),
              TFH_E_ARGUMENT);
    EXPECT_EQ(readFile(input), readFile(samplePath(sjis)));
}

// The filter's options are global to the process, so one set for a single conversion must be gone
// afterwards, or it would change later conversions. A nonzero return here means that the option is
// not set.
TEST(CApi, LeavesNoFilterOptionSet) {
    Options o = optionsWith({{"buffer-kb", "4"}});
    toMemory(samplePath({"utf8-crlf.txt", "utf-8"}), o.get());
    uint32_t value = 0, size = sizeof value;
    EXPECT_NE(UTGetGlobalOption(OPT_BUFFER_KB, &value, &size), 0) << "still set: " << value;
}

}  // namespace
