// Streams converted at once on many threads, as textfilter -j does.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pelmark.h"
#include "tfhost.h"

namespace {

std::string convert(const std::string &bytes, const char *encoding) {
    tfhost::ConvertOptions options;
    options.encoding = tfhost::findEncoding(encoding);
    tfhost::StringSink sink;
    tfhost::convertFile(tfhost::Source::memory(bytes.data(), bytes.size()), options, sink);
    return sink.text;
}

// UTF-16 without a byte-order mark is read in the byte order the host mapping
// gives its file type, so every thread must see the mapping of its own open,
// and the process-wide mapping stays as it was.
TEST(ParallelStreams, EachOpenSeesTheMappingItsThreadGave) {
    const std::string bytes("\x30\x42\x30\x44\x30\x46", 6);
    const std::string bigEndian = convert(bytes, "utf-16be");
    const std::string littleEndian = convert(bytes, "utf-16le");
    ASSERT_NE(bigEndian, littleEndian);
    const uint32_t processWide = UTCharSetFromFileID(4003);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const char *encoding = t % 2 ? "utf-16be" : "utf-16le";
            const std::string &expected = t % 2 ? bigEndian : littleEndian;
            for (int i = 0; i < 200; ++i)
                if (convert(bytes, encoding) != expected) ++wrong;
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(UTCharSetFromFileID(4003), processWide);
}

}  // namespace
