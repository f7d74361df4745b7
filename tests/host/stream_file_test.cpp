// The stream file object: the filter reads a pipe exactly as it reads the same
// bytes in memory, steps back only into what was kept, and a step outside it
// fails without a wrong byte.

#include "input/stream_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pelmark.h"
#include "tfhost.h"

namespace {

const std::string kSamples = SAMPLES_DIR;

std::string readSample(const std::string &name) {
    std::ifstream in(kSamples + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Feeds bytes into a pipe from a thread, chunk bytes per write.
class PipeFeeder {
  public:
    PipeFeeder(std::string bytes, size_t chunk) : bytes_(std::move(bytes)) {
        int ends[2];
        if (pipe(ends) != 0) return;
        readEnd_ = ends[0];
        int writeEnd = ends[1];
        writer_ = std::thread([this, writeEnd, chunk] {
            for (size_t at = 0; at < bytes_.size();) {
                ssize_t n =
                    write(writeEnd, bytes_.data() + at, std::min(chunk, bytes_.size() - at));
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            close(writeEnd);
        });
    }
    // Drains what the reader left, so the writer ends.
    ~PipeFeeder() {
        char rest[4096];
        while (readEnd_ >= 0 && read(readEnd_, rest, sizeof rest) > 0) {
        }
        if (writer_.joinable()) writer_.join();
        if (readEnd_ >= 0) close(readEnd_);
    }
    int fd() const { return readEnd_; }

  private:
    std::string bytes_;
    int readEnd_ = -1;
    std::thread writer_;
};

// Every call the filter makes, as text. Each read stops at a break, as a host
// that takes one paragraph at a time does: every read then probes the text
// ahead and steps back.
class CallLog : public tfhost::Listener {
  public:
    void textRun(const uint16_t *units, uint32_t count, uint32_t charset) override {
        calls += "run " + std::to_string(charset) + ":";
        for (uint32_t i = 0; i < count; ++i)
            calls += std::to_string(units[i]) + ",";
        calls += "\n";
    }
    void specialChar(uint32_t kind) override { calls += "special " + std::to_string(kind) + "\n"; }
    uint32_t breakChunk(uint32_t kind) override {
        calls += "break " + std::to_string(kind) + "\n";
        return STOP_ANSWER;
    }
    void paraAttr(uint32_t attr, uint32_t, uint32_t, uint32_t) override {
        calls += "para " + std::to_string(attr) + "\n";
    }
    std::string calls;
};

std::string readThrough(HostFile *file, const tfhost::Encoding *e) {
    tfhost::StreamRequest request{e->fileId, e->charsetId, e->charsetId};
    CallLog log;
    tfhost::StreamOutcome outcome = tfhost::runStream(file, request, log);
    return std::to_string(outcome.openResult) + " " + std::to_string(outcome.outputCharset) + "\n" +
           log.calls;
}

void setBufferKiB(uint32_t kib) {
    UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib);
}

std::string utf16le(const std::u16string &text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

TEST(StreamFile, TheFilterReadsAPipeAsItReadsTheSameBytesInMemory) {
    struct Input {
        std::string name;
        std::string encoding;
        std::string bytes;
    };
    std::vector<Input> inputs;
    std::istringstream manifest(readSample("MANIFEST"));
    std::string file, encoding;
    while (manifest >> file >> encoding)
        inputs.push_back({file, encoding, readSample(file)});
    // Unmarked UTF-16 (the filter looks at sixteen bytes, then goes back to
    // the start), right-to-left UTF-8 (each read probes ahead and steps back)
    // and CR LF line ends across small windows (stepping back over a look-ahead).
    std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\r\n";
    std::string rtl, crlf;
    for (int i = 0; i < 300; ++i) {
        rtl += hebrew;
        crlf += "line " + std::to_string(i) + "\r\n\r\n";
    }
    inputs.push_back({"unmarked utf-16", "utf-16le", utf16le(u"plain text, no mark\r\n")});
    inputs.push_back({"right-to-left utf-8", "utf-8", rtl});
    inputs.push_back({"cr lf", "windows-1252", crlf});

    for (uint32_t kib : {1u, 64u}) {
        setBufferKiB(kib);
        for (const Input &in : inputs) {
            const tfhost::Encoding *e = tfhost::findEncoding(in.encoding);
            ASSERT_NE(e, nullptr) << in.encoding;
            tfhost::BufferFile memory(in.bytes);
            std::string expected = readThrough(&memory.ops, e);
            for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
                PipeFeeder feeder(in.bytes, chunk);
                tfhost::StreamFile stream(feeder.fd());
                EXPECT_EQ(readThrough(stream.hostFile(), e), expected)
                    << in.name << ", " << kib << " KiB buffer, writes of " << chunk;
                EXPECT_FALSE(stream.repositionFailed()) << in.name;
            }
        }
    }
    setBufferKiB(0);
}

// Byte i of the test stream.
uint8_t patternByte(int64_t i) {
    return static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
}

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(patternByte(static_cast<int64_t>(i)));
    return bytes;
}

// Read want bytes at the current position with the filter's calls; true when
// they are the stream's own bytes from the position told.
bool readsTrueBytes(HostFile *f, uint32_t want, uint32_t *got) {
    int64_t at = 0;
    f->tell64(f, &at);
    std::vector<uint8_t> bytes(want);
    *got = 0;
    if (f->read(f, bytes.data(), want, got) != 0) return false;
    for (uint32_t i = 0; i < *got; ++i)
        if (bytes[i] != patternByte(at + i)) return false;
    return true;
}

// Read forward to offset in reads of readSize bytes.
void readTo(HostFile *f, int64_t offset, uint32_t readSize) {
    int64_t at = 0;
    f->tell64(f, &at);
    while (at < offset) {
        uint32_t got = 0;
        ASSERT_TRUE(readsTrueBytes(
            f, static_cast<uint32_t>(std::min<int64_t>(readSize, offset - at)), &got));
        ASSERT_GT(got, 0u);
        at += got;
    }
}

TEST(StreamFile, StepsBackOnlyIntoWhatWasKept) {
    const uint32_t k64 = 64 * 1024;
    struct Case {
        const char *name;
        uint32_t readSize;  // the filter's window
        int64_t readTo;     // how far it has read
        int64_t seekTo;
        uint32_t origin;
        bool seeks;
    };
    const Case cases[] = {
        {"back to the start after the first window", k64, k64, 0, 0, true},
        {"back to the start from the second window", k64, 2 * k64, 0, 0, true},
        {"back over a line end across windows", k64, 16 * k64, 16 * k64 - 3, 0, true},
        {"back to the start of the last window", k64, 16 * k64, 15 * k64, 0, true},
        {"back a whole large window", 8 * k64, 16 * k64, 8 * k64 - 100, 0, true},
        {"forward past what was read", k64, k64, 5 * k64 + 11, 0, true},
        {"back to the start from far on", k64, 16 * k64, 0, 0, false},
        {"back past the look-back", k64, 16 * k64, 10 * k64, 0, false},
        {"from the end", k64, k64, 0, 2, false},
        {"before the start", k64, k64, -1, 0, false},
    };
    for (const Case &c : cases) {
        PipeFeeder feeder(pattern(20 * k64), 4096);
        tfhost::StreamFile stream(feeder.fd());
        HostFile *f = stream.hostFile();
        readTo(f, c.readTo, c.readSize);
        EXPECT_EQ(f->seek64(f, c.origin, c.seekTo) == 0, c.seeks) << c.name;
        EXPECT_EQ(stream.repositionFailed(), !c.seeks) << c.name;
        uint32_t got = 0;
        if (c.seeks) {
            // The bytes from there on are the stream's own, to its end.
            int64_t told = -1;
            f->tell64(f, &told);
            EXPECT_EQ(told, c.seekTo) << c.name;
            int64_t total = told;
            do {
                ASSERT_TRUE(readsTrueBytes(f, c.readSize, &got)) << c.name << " at " << total;
                total += got;
            } while (got > 0);
            EXPECT_EQ(total, 20 * k64) << c.name;
        } else {
            // Nothing more is read: the filter ends the stream.
            EXPECT_NE(f->read(f, std::vector<uint8_t>(16).data(), 16, &got), 0) << c.name;
        }
    }
}

TEST(StreamFile, ALargeReadOfAShortStreamKeepsOnlyWhatArrived) {
    // The filter's window at a --buffer-kb of 64 MiB, over two bytes of input.
    const uint32_t window = 64u << 20;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[window]);
    bool given = false;
    tfhost::StreamFile stream([&given](uint8_t *dst, size_t) -> long {
        if (given) return 0;
        given = true;
        std::memcpy(dst, "x\n", 2);
        return 2;
    });
    HostFile *f = stream.hostFile();
    uint32_t got = 0;
    ASSERT_EQ(f->read(f, buffer.get(), window, &got), 0);
    EXPECT_EQ(got, 2u);
    EXPECT_LT(stream.bytesKept(), size_t{1} << 20);
}

TEST(StreamFile, TheSampleIsKeptAndTheFilterStillReadsFromTheStart) {
    PipeFeeder feeder(pattern(1 << 20), 4096);
    tfhost::StreamFile stream(feeder.fd(), 1024);
    // A sample larger than the head asked for before reading: the head grows.
    std::string sample = stream.sample(200 * 1024);
    EXPECT_EQ(sample, pattern(200 * 1024));
    HostFile *f = stream.hostFile();
    readTo(f, 1 << 20, 64 * 1024);
    uint32_t got = 0;
    EXPECT_EQ(f->read(f, std::vector<uint8_t>(16).data(), 16, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream.sample(1000), pattern(1000));
    EXPECT_EQ(stream.bytesRead(), uint64_t{1} << 20);
}

// A sink a test can wait on from another thread.
class WatchedSink : public tfhost::Sink {
  public:
    bool write(const char *data, size_t size) override {
        std::lock_guard<std::mutex> hold(lock_);
        text_.append(data, size);
        changed_.notify_all();
        return true;
    }
    // Whether the text comes to hold what within the deadline.
    bool waitFor(const std::string &what, std::chrono::seconds deadline) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, deadline,
                                 [&] { return text_.find(what) != std::string::npos; });
    }
    std::string text() {
        std::lock_guard<std::mutex> hold(lock_);
        return text_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::string text_;
};

// What a pipe gave before it paused is written before the pipe goes on: the
// producer writes its first lines, waits (as long as a loaded machine may
// need) until their text is out, and only then writes the rest. Byte text
// holds back only the break of the last line, whose end the filter must look
// past; UTF-8 text holds back nothing (its right-to-left probe looks at the
// first 200 characters of a read, which the first lines give).
TEST(StreamFile, TheTextBeforeAPauseIsWrittenBeforeThePipeGoesOn) {
    std::string logLines;
    for (int i = 1; i <= 9; ++i)
        logLines += "log line " + std::to_string(i) + ": a message of some length\n";
    const struct {
        const char *name;
        const char *encoding;  // null: identified
        std::string first;
        std::string firstText;  // what must be out before the rest is written
    } cases[] = {
        {"named", "windows-1252", "caf\xE9 first\n", "caf\xC3\xA9 first"},
        {"identified", nullptr, "caf\xE9 first\n", "caf\xC3\xA9 first"},
        {"UTF-8", "utf-8", logLines, logLines},
        {"an identified log", nullptr, logLines, logLines.substr(0, logLines.size() - 1)},
        {"transcoded", "gb18030", logLines + "\xD6\xD0\xCE\xC4\n",
         logLines + "\xE4\xB8\xAD\xE6\x96\x87\n"},
    };
    for (const auto &c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        WatchedSink sink;
        bool outBeforeTheRest = false;
        std::thread producer([&] {
            EXPECT_EQ(write(fds[1], c.first.data(), c.first.size()),
                      static_cast<ssize_t>(c.first.size()));
            outBeforeTheRest = sink.waitFor(c.firstText, std::chrono::seconds(60));
            EXPECT_EQ(write(fds[1], "second\n", 7), 7);
            close(fds[1]);
        });
        tfhost::ConvertOptions options;
        if (c.encoding != nullptr) options.encoding = tfhost::findEncoding(c.encoding);
        options.identify.streamPauseMs = 100;
        tfhost::ConvertResult r =
            tfhost::convertFile(tfhost::Source::descriptor(fds[0]), options, sink);
        producer.join();
        close(fds[0]);
        EXPECT_EQ(r.status, tfhost::Status::Ok) << c.name;
        EXPECT_TRUE(outBeforeTheRest) << c.name << ": " << sink.text();
        std::string text = sink.text();
        EXPECT_EQ(text.substr(text.size() - 7), "second\n") << c.name;
    }
}

}  // namespace
