// The host library as a front end uses it: identification, convertFile with
// its statuses, the Conversion pulled, and the pull-style stream driver.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "tfhost.h"

namespace {

// The samples are judged by identify alone, with nothing converted. Its third argument, which
// identify_test.cpp passes as true for whole files, is left at its default here.
TEST(Identify, EachKindOfEvidenceSettlesItsEncoding) {
    struct Case {
        const char *name;
        std::string sample;
        const char *encoding;
        int confidence;  // -1: whatever the detector says, above 0
    };
    const std::string ebcdic = "\xC8\x85\x93\x93\x96\x40\xE6\x96\x99\x93\x84\x40\xC1\x82\x83\x40";
    // Confidence in UTF-8 grows with the evidence: three two-byte sequences give 100, while a
    // single one gives 96. The cut sample holds two bytes of a three-byte sequence and also gets
    // 96, so an unfinished end does not count against UTF-8.
    const Case cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBFhi", "utf-8", 100},
        {"UTF-16LE mark", "\xFF\xFEh\0", "utf-16le", 100},
        {"UTF-16BE mark", "\xFE\xFF\0h", "utf-16be", 100},
        {"valid UTF-8", "caf\xC3\xA9 na\xC3\xAFve \xC3\xA0 la", "utf-8", 100},
        {"one or two UTF-8 sequences", "caf\xC3\xA9", "utf-8", 96},
        {"plain ASCII", "plain text\n", "utf-8", 99},
        {"a sequence cut by the sample's end", "ab\xE3\x81", "utf-8", 96},
        {"EBCDIC", ebcdic + ebcdic, "ibm037", 82},
        {"Shift-JIS", readFile(SAMPLES_DIR "/japanese-sjis.txt"), "shift_jis", -1},
        {"nothing to go on", "\x81", "windows-1252", 0},
    };
    for (const Case &c : cases) {
        tfhost::Detection d =
            tfhost::identify(reinterpret_cast<const uint8_t *>(c.sample.data()), c.sample.size());
        // This must be an ASSERT, since the lines below read through d.encoding. Even the sample
        // with nothing to go on has to name an encoding, at confidence 0.
        ASSERT_NE(d.encoding, nullptr) << c.name;
        EXPECT_STREQ(d.encoding->name, c.encoding) << c.name << ": " << d.reason;
        if (c.confidence >= 0)
            EXPECT_EQ(d.confidence, c.confidence) << c.name;
        else
            EXPECT_GT(d.confidence, 0) << c.name;
        EXPECT_FALSE(d.reason.empty()) << c.name;
    }
}

// A sink that fails from the first write.
class BrokenSink : public tfhost::Sink {
  public:
    // errno is set right before returning false because convertFile hands it on: the result's
    // error field is later expected to be ENOSPC.
    bool write(const char *, size_t) override {
        errno = ENOSPC;
        return false;
    }
};

// Seven bytes go in: two for the kana, then a space, "a", CR, LF and "b". The kana grows to three
// bytes in UTF-8 and CR LF shrinks to one LF, so seven come out as well.
TEST(ConvertFile, ConvertsBytesInMemoryAndCountsThem) {
    const std::string sjis = "\x82\xA0 a\r\nb";
    tfhost::ConvertOptions options;
    options.encoding = tfhost::findEncoding("shift_jis");
    tfhost::StringSink sink;
    tfhost::ConvertResult r =
        tfhost::convertFile(tfhost::Source::memory(sjis.data(), sjis.size()), options, sink);
    EXPECT_EQ(r.status, tfhost::Status::Ok);
    EXPECT_EQ(sink.text, "\u3042 a\nb");
    EXPECT_EQ(r.detection.encoding, options.encoding);
    EXPECT_EQ(r.fileType, options.encoding->fileId);
    EXPECT_EQ(r.bytesIn, sjis.size());
    EXPECT_EQ(r.bytesOut, sink.text.size());
}

// The only character beyond ASCII is in the first line, and 100,001 bytes of ASCII follow it. The
// lines already end in LF, so the output has to equal the input byte for byte.
TEST(ConvertFile, IdentifiesAFileAndReadsItWhole) {
    std::string path = scratchDir() + "/identified.txt";
    std::string text = "na\xC3\xAFve\n" + std::string(100000, 'x') + "\n";
    writeFile(path, text);
    tfhost::StringSink sink;
    tfhost::ConvertResult r = tfhost::convertFile(tfhost::Source::path(path), {}, sink);
    EXPECT_EQ(r.status, tfhost::Status::Ok);
    EXPECT_STREQ(r.detection.encoding->name, "utf-8");
    EXPECT_EQ(r.detection.reason, "valid UTF-8");
    EXPECT_EQ(sink.text, text);
}

// A descriptor is read from where it stands, as cat reads standard input
// after a header line was taken off it: identified, converted and counted
// from there.
TEST(ConvertFile, ReadsADescriptorFromWhereItStands) {
    std::string path = scratchDir() + "/header-then-text.txt";
    // The lone 0xE9 makes the header invalid as UTF-8, so a sample taken from the start of the
    // file would not be identified as valid UTF-8. Reading from offset 5 leaves the 7 bytes of
    // text, which is also what bytesIn must report, not 12.
    const std::string header = "caf\xE9\n";
    const std::string text = "na\xC3\xAFve\n";
    writeFile(path, header + text);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, static_cast<off_t>(header.size()), SEEK_SET),
              static_cast<off_t>(header.size()));
    tfhost::StringSink sink;
    tfhost::ConvertResult r = tfhost::convertFile(tfhost::Source::descriptor(fd), {}, sink);
    // The test opened the descriptor and closes it itself, after convertFile has returned.
    close(fd);
    EXPECT_EQ(r.status, tfhost::Status::Ok);
    EXPECT_STREQ(r.detection.encoding->name, "utf-8") << r.detection.reason;
    EXPECT_EQ(sink.text, text);
    EXPECT_EQ(r.bytesIn, text.size());
}

TEST(ConvertFile, FailuresComeBackAsStatuses) {
    std::string dir = scratchDir();
    tfhost::StringSink sink;
    BrokenSink broken;
    const std::string text = "text\n";
    struct Case {
        const char *name;
        tfhost::Source source;
        // A reference, so that rows can share one sink: whatever any conversion wrongly wrote to
        // the working one is still there for the check at the end of the test.
        tfhost::Sink &sink;
        tfhost::Status status;
        const char *message;
    };
    const Case cases[] = {
        {"missing", tfhost::Source::path(dir + "/missing.txt"), sink, tfhost::Status::NoSuchFile,
         "No such file or directory"},
        {"folder", tfhost::Source::path(dir), sink, tfhost::Status::IsDirectory, "Is a directory"},
        {"broken sink", tfhost::Source::memory(text.data(), text.size()), broken,
         tfhost::Status::WriteError, "Cannot write the output"},
    };
    for (const Case &c : cases) {
        tfhost::ConvertResult r = tfhost::convertFile(c.source, {}, c.sink);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(tfhost::resultMessage(r), c.message) << c.name;
    }
    // Index 2 is the "broken sink" row, so a row added above it means changing this index. The
    // conversion is run again to look at the error number, which the table does not hold.
    EXPECT_EQ(tfhost::convertFile(cases[2].source, {}, broken).error, ENOSPC);
    // A file that opens but cannot be read (address 0 of the process is not
    // mapped), converted or only identified: its error, never "empty file".
    const tfhost::Source unreadable = tfhost::Source::path("/proc/self/mem");
    EXPECT_EQ(tfhost::resultMessage(tfhost::convertFile(unreadable, {}, sink)), strerror(EIO));
    EXPECT_EQ(tfhost::resultMessage(tfhost::identifyFile(unreadable, {})), strerror(EIO));
    EXPECT_EQ(sink.text, "");
}

// An input whose reading went wrong after the filter took what it was given:
// a read that failed, or a stream that could not step back.
class CutShortInput : public tfhost::InputFile {
  public:
    CutShortInput(std::string bytes, tfhost::Status status, int error)
        : file_(std::move(bytes)), status_(status), error_(error) {}
    // The pointer leads into file_, so it is good only while this input lives.
    HostFile *hostFile() override { return &file_.ops; }
    // With no sample there is nothing to identify from, so a test using this input has to name the
    // encoding in its options.
    std::string sample(size_t) override { return ""; }
    uint64_t bytesRead() const override { return static_cast<uint64_t>(file_.furthest); }
    // The answer is fixed at construction and does not depend on what was read. The bytes in file_
    // read normally, so the failure shows only if convertInput asks for this status.
    tfhost::Status readStatus(int *error) const override {
        *error = error_;
        return status_;
    }

  private:
    tfhost::BufferFile file_;
    tfhost::Status status_;
    int error_;
};

// Without the status from readStatus, the first two rows would pass as good text and the third as
// an empty file. CannotReposition carries error 0, so its message comes from the status, while
// ReadError takes its message from the error number.
TEST(ConvertFile, AnInputCutShortFailsAndIsNeverReportedConverted) {
    struct Case {
        const char *name;
        std::string bytes;
        tfhost::Status status;
        int error;
        const char *message;
    };
    const Case cases[] = {
        {"a stream that could not step back", "text\n", tfhost::Status::CannotReposition, 0,
         "Cannot reposition in a stream"},
        {"a failed read", "text\n", tfhost::Status::ReadError, EIO, "Input/output error"},
        {"a failed first read, not an empty file", "", tfhost::Status::ReadError, EIO,
         "Input/output error"},
    };
    tfhost::ConvertOptions options;
    options.encoding = tfhost::findEncoding("utf-8");
    for (const Case &c : cases) {
        CutShortInput input(c.bytes, c.status, c.error);
        tfhost::StringSink sink;
        tfhost::ConvertResult r = tfhost::convertInput(input, options, sink);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(tfhost::resultMessage(r), c.message) << c.name;
    }
}

// The limit is half of 4 MiB, 2,097,152 bytes, rather than zero, because some input has to be read
// before the first write can fail. Both output forms, plain text and events, must stop early.
TEST(ConvertFile, StopsReadingOnceTheSinkFails) {
    const std::string large(4 << 20, 'x');
    for (bool events : {false, true}) {
        BrokenSink broken;
        tfhost::ConvertOptions options;
        options.events = events;
        tfhost::ConvertResult r = tfhost::convertFile(
            tfhost::Source::memory(large.data(), large.size()), options, broken);
        EXPECT_EQ(r.status, tfhost::Status::WriteError);
        EXPECT_LT(r.bytesIn, large.size() / 2) << (events ? "events" : "text");
    }
}

// Stops every read at its first paragraph break and keeps what it saw.
class ParagraphTaker : public tfhost::Listener {
  public:
    // Narrowing a unit to one char keeps its value only for ASCII, which is all the stream test
    // feeds in.
    void textRun(const uint16_t *units, uint32_t count, uint32_t) override {
        for (uint32_t i = 0; i < count; ++i)
            text += static_cast<char>(units[i]);
    }
    void specialChar(uint32_t) override {}
    // Answering STOP_ANSWER to each break is what makes one readOnce call cover one paragraph. The
    // mark records which break ended it: "|" for a paragraph, "$" for any other kind, such as the
    // end of input.
    uint32_t breakChunk(uint32_t kind) override {
        text += kind == BREAK_PARAGRAPH ? "|" : "$";
        return STOP_ANSWER;
    }
    std::string text;
};

TEST(StreamDriver, ReadsOneParagraphAtATimeAndMayStopAnywhere) {
    const std::string input = "one\ntwo\nthree";
    tfhost::StreamRequest request{4004, tfhost::findEncoding("windows-1252")->charsetId};
    {
        // The file and the taker are declared before the driver that uses them, so they outlive it
        // when the scope ends in mid-stream. The full read below starts again with a fresh set of
        // all three.
        tfhost::BufferFile file(input);
        ParagraphTaker taker;
        tfhost::StreamDriver driver(&file.ops, request, taker);
        ASSERT_EQ(driver.openResult(), 0);
        EXPECT_TRUE(driver.readOnce());
        EXPECT_EQ(taker.text, "one|");
        // Destroyed here, in the middle of the stream.
    }
    tfhost::BufferFile file(input);
    ParagraphTaker taker;
    tfhost::StreamDriver driver(&file.ops, request, taker);
    int reads = 0;
    // The first two calls return true after "one|" and "two|". The third delivers "three$" but
    // returns false, because it met the end of input. So the count is 2 for three paragraphs, and
    // a caller must still use the text that came with the false answer.
    while (driver.readOnce())
        ++reads;
    EXPECT_EQ(reads, 2);
    EXPECT_TRUE(driver.ended());
    EXPECT_EQ(taker.text, "one|two|three$");
    // Reading past the end is allowed: it returns false again and sends the listener nothing more.
    EXPECT_FALSE(driver.readOnce());
    EXPECT_EQ(taker.text, "one|two|three$");
}

TEST(EventWriter, FileLinesAreValidJsonWhateverBytesTheNameHolds) {
    struct Case {
        std::string path;
        std::string line;
    };
    // Well-formed UTF-8 goes out as it is, and only quotes, backslashes and controls are escaped.
    // An ill-formed name also gets file_bytes, the hex of the whole name, so that the exact name
    // can be recovered: "caf" and 0xE9 become 636166e9. In the last row 0xED cannot be followed by
    // 0xA0, so its three bytes count as three stretches.
    const std::vector<Case> cases = {
        {"notes/a b.txt", "{\"file\":\"notes/a b.txt\"}\n"},
        {"\xE5\x90\xBE\xF0\x9F\x98\x80.txt", "{\"file\":\"\xE5\x90\xBE\xF0\x9F\x98\x80.txt\"}\n"},
        {"q\"b\\\n\x01", "{\"file\":\"q\\\"b\\\\\\n\\u0001\"}\n"},
        // One U+FFFD for each ill-formed stretch: a Latin-1 byte, a cut
        // sequence, an overlong form, a surrogate.
        {"caf\xE9", "{\"file\":\"caf\\uFFFD\",\"file_bytes\":\"636166e9\"}\n"},
        {"\xE5\x90/", "{\"file\":\"\\uFFFD/\",\"file_bytes\":\"e5902f\"}\n"},
        {"\xC0\xAF", "{\"file\":\"\\uFFFD\\uFFFD\",\"file_bytes\":\"c0af\"}\n"},
        {"\xED\xA0\x80", "{\"file\":\"\\uFFFD\\uFFFD\\uFFFD\",\"file_bytes\":\"eda080\"}\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tfhost::fileEventLine(c.path), c.line) << c.path;
}

// A sink that pulls the conversion writing to it, as a careless front end's
// callback might: each such pull is refused and the text stays whole.
class PullingSink : public tfhost::Sink {
  public:
    // The pull is tried before the data is stored, while the outer pull is still waiting for this
    // write. The data is then appended whatever the answer, so a nested pull that did run would
    // show as text out of order.
    bool write(const char *data, size_t size) override {
        if (conversion != nullptr) refused += conversion->pull() ? 0 : 1;
        ++writes;
        text.append(data, size);
        return true;
    }
    tfhost::Conversion *conversion = nullptr;
    int writes = 0, refused = 0;
    std::string text;
};

TEST(Conversion, APullFromInsideItsOwnSinkIsRefusedAndTheOuterOneGoesOn) {
    std::string bytes;
    // Each line carries its own byte offset, so a piece lost, repeated or moved changes the text.
    // The size makes the output take more than one write.
    while (bytes.size() < 300000)
        bytes += "caf\xC3\xA9 line " + std::to_string(bytes.size()) + "\n";
    // The conversion works on this input, which in turn was opened on bytes. Both are declared
    // before it and so are destroyed after it.
    std::unique_ptr<tfhost::InputFile> input;
    ASSERT_EQ(tfhost::openInput(tfhost::Source::memory(bytes.data(), bytes.size()), &input),
              tfhost::Status::Ok);
    PullingSink sink;
    tfhost::Conversion conversion(*input, tfhost::ConvertOptions(), sink);
    EXPECT_EQ(conversion.detection().encoding->name, std::string("utf-8"));
    // The sink and the conversion need each other, so the pointer can be set only once the
    // conversion exists. The encoding is already known by then, before anything has been pulled.
    sink.conversion = &conversion;
    const tfhost::ConvertResult &r = conversion.run();
    EXPECT_EQ(r.status, tfhost::Status::Ok);
    EXPECT_EQ(sink.text, bytes);
    EXPECT_GT(sink.writes, 1);
    // Equal counts mean that the pull made inside each write was refused, the first and the last
    // included.
    EXPECT_EQ(sink.refused, sink.writes);
}

}  // namespace
