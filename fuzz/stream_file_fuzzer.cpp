// The stream file object (the look-back over a pipe) under random read sizes,
// seeks and samples. The stream is made from the input: its length, the size
// of the pieces the source delivers and the head's size come first, then the
// operations, and the input's bytes spread over the stream's length. Every
// read must give the stream's own bytes at the position (some, unless at the
// end), a seek must succeed wherever the filter is promised one (back from
// the last byte taken by at most the first read's size plus the margin, or
// into a head that reaches that far), and after a seek that fails every read
// fails.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "input/stream_file.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "stream file fuzzer: %s\n", what);
    std::abort();
}

const size_t kLengths[] = {0, 1, 4095, 70000, 200000, 400000};
const size_t kPieces[] = {1, 7, 4096, 65536, 100000};
const size_t kHeads[] = {0, 16, 4096, tfhost::StreamFile::kDefaultHeadBytes};
const uint32_t kReads[] = {1, 2, 1023, 2048, 65536, 131072};
const int kOperations = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const size_t length = in.pick(kLengths);
    const size_t piece = in.pick(kPieces);
    const size_t headBytes = in.pick(kHeads);
    std::string ops = in.take(4 * kOperations);
    std::string seed = in.rest();
    if (seed.empty()) seed = "x";
    std::string stream(length, '\0');
    for (size_t i = 0; i < length; ++i)
        stream[i] = static_cast<char>(seed[i % seed.size()] ^ (i >> 10));

    size_t delivered = 0;
    tfhost::StreamFile file(
        [&](uint8_t *dst, size_t want) -> long {
            size_t n = std::min({want, piece, length - delivered});
            std::memcpy(dst, stream.data() + delivered, n);
            delivered += n;
            return static_cast<long>(n);
        },
        headBytes);
    HostFile *f = file.hostFile();
    FuzzInput op(reinterpret_cast<const uint8_t *>(ops.data()), ops.size());
    int64_t position = 0, furthest = 0;
    uint32_t firstRead = 0;
    size_t sampled = 0;
    bool broken = false;
    std::vector<uint8_t> buffer(131072);
    while (!op.empty()) {
        uint8_t what = op.byte();
        if (what < 0x80) {
            uint32_t want = op.pick(kReads);
            if (what & 1) want -= std::min<uint32_t>(want - 1, op.byte());
            if (firstRead == 0) firstRead = want;
            uint32_t got = 0;
            int32_t status = f->read(f, buffer.data(), want, &got);
            if (broken) {
                if (status == 0) fail("a read succeeded after a failed seek");
                continue;
            }
            if (status != 0) fail("a read failed");
            if (got > want) fail("a read gave more than asked");
            if ((got == 0) != (position >= static_cast<int64_t>(length)))
                fail("a read gave nothing before the end, or something after it");
            if (std::memcmp(buffer.data(), stream.data() + position, got) != 0)
                fail("a read gave bytes not at its position");
            position += got;
            furthest = std::max(furthest, position);
        } else if (what < 0xF0) {
            // Back by up to the promised distance and a little beyond, or forward.
            int64_t promised =
                static_cast<int64_t>(firstRead + tfhost::StreamFile::kLookBackMargin);
            int64_t back = static_cast<int64_t>(op.u32() % (promised + 1024));
            int64_t taken = static_cast<int64_t>(delivered);
            int64_t target = what & 1 ? position + back / 64 : std::max<int64_t>(0, taken - back);
            int64_t keptFrom = std::max<int64_t>(0, taken - promised);
            int64_t headEnd = std::min<int64_t>(std::max(headBytes, sampled), taken);
            bool mustSucceed =
                !broken && (target >= keptFrom || (target < headEnd && headEnd >= keptFrom));
            bool ok = f->seek64(f, 0, target) == 0;
            if (mustSucceed && !ok) fail("a seek the filter is promised failed");
            if (!ok) {
                broken = true;
                continue;
            }
            int64_t told = -1;
            if (f->tell64(f, &told) != 0 || told != target) fail("tell is not where the seek went");
            position = target;
        } else if (furthest == 0 && !broken) {
            // A sample before the filter reads, as identification takes one.
            size_t want = op.u16() * 8;
            std::string got = file.sample(want);
            if (got != stream.substr(0, want)) fail("the sample is not the stream's start");
            sampled = std::max(sampled, got.size());
        }
    }
    if (file.bytesRead() != static_cast<uint64_t>(furthest)) fail("bytesRead is not the furthest");
    return 0;
}
