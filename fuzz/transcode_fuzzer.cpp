// The transcoding file object: the first bytes choose the converter (any
// name, or else every converter of the encoding table and a few stateful ICU
// ones in turn), how much converted text is kept, the source's read size and
// a sequence of repositions; the rest is the file. The converted text must be
// well-formed, every read after any reposition must give exactly the bytes of
// one straight read, what the converter could not read must not change when
// it converts again from a checkpoint, and the filter must read it to the end.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "input/transcoding_file.h"
#include "tfhost.h"
#include "well_formed.h"

namespace {

// Stateful converters beyond the table's, whose copies must carry their state.
const char *const kExtraConverters[] = {"UTF-16", "UTF-7", "SCSU", "BOCU-1", "ISO-2022-JP-2"};
const size_t kKeepBehind[] = {0, 1, 16, 4096};
const size_t kCheckpointEvery[] = {1, 7, 100, 1 << 20};
const uint32_t kReadChunks[] = {0, 1, 3, 64};
const size_t kRepositions = 40;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "transcode fuzzer: %s\n", what);
    std::abort();
}

// Each converter once: several encodings share one.
std::vector<std::string> converterNames() {
    std::vector<std::string> names;
    for (const tfhost::Encoding &e : tfhost::encodings())
        if (e.icuName != nullptr) names.push_back(e.icuName);
    for (const char *name : kExtraConverters)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The bytes at the file's position, want at most, read as the filter reads:
// a short read is not the end, only a read that gives nothing.
std::string readSome(HostFile *f, uint32_t want) {
    std::string out(want, '\0');
    uint32_t done = 0, got = 1;
    while (done < want && got > 0) {
        if (f->read(f, reinterpret_cast<uint8_t *>(&out[done]), want - done, &got) != 0)
            fail("read failed");
        if (got > want - done) fail("read delivered more than asked");
        done += got;
    }
    out.resize(done);
    return out;
}

// The source delivers at most this many bytes a read (0: as many as asked).
uint32_t sourceReadChunk = 0;

int32_t smallRead(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got) {
    tfhost::BufferFile *b = reinterpret_cast<tfhost::BufferFile *>(f);
    uint32_t n = sourceReadChunk != 0 && sourceReadChunk < want ? sourceReadChunk : want;
    int64_t left = static_cast<int64_t>(b->data.size()) - b->position;
    if (left < n) n = left > 0 ? static_cast<uint32_t>(left) : 0;
    if (n != 0) std::memcpy(dst, b->data.data() + b->position, n);
    b->position += n;
    *got = n;
    return 0;
}

class NullListener : public tfhost::Listener {
  public:
    void textRun(const uint16_t *, uint32_t, uint32_t) override {}
    void specialChar(uint32_t) override {}
    uint32_t breakChunk(uint32_t) override { return 0; }
};

// What the first bytes chose, for every converter alike.
struct Limits {
    tfhost::TranscodingLimits kept;
    uint32_t readChunk;
    bool runFilter;
    uint32_t seed;
};

void checkConverter(const std::string &name, const Limits &limits, const std::string &bytes) {
    std::unique_ptr<tfhost::ByteConverter> converter = tfhost::openByteConverter(name);
    if (!converter) return;
    tfhost::BufferFile source(bytes);
    sourceReadChunk = limits.readChunk;
    source.ops.read = smallRead;

    tfhost::TranscodingFile file(&source.ops, converter->clone(), limits.kept);
    HostFile *f = &file.ops;
    std::string whole;
    for (std::string piece; !(piece = readSome(f, 4096)).empty();)
        whole += piece;
    if (!isWellFormedUtf8(whole)) fail("the converted text is not well-formed UTF-8");
    // What the converter could not read, as the first reading found it.
    const tfhost::ConverterReading first = file.reading();

    uint32_t seed = limits.seed;
    for (size_t i = 0; i < kRepositions; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        uint64_t at = seed % (whole.size() + 17);
        uint32_t want = 1 + (seed >> 8) % 2000;
        if (f->seek64(f, 0, static_cast<int64_t>(at)) != 0) fail("seek failed");
        std::string expected = at < whole.size() ? whole.substr(at, want) : std::string();
        if (readSome(f, want) != expected) fail("a read after a reposition differs");
    }
    // Converting again from checkpoints counts nothing twice.
    tfhost::ConverterReading last = file.reading();
    if (last.unreadable != first.unreadable || last.firstUnreadable != first.firstUnreadable ||
        last.standing != first.standing)
        fail("converting again from a checkpoint changed what the file could not read");

    if (limits.runFilter) {
        tfhost::BufferFile again(bytes);
        tfhost::TranscodingFile filtered(&again.ops, std::move(converter), limits.kept);
        NullListener listener;
        tfhost::StreamRequest request{4004, CS_UTF8};
        tfhost::runStream(&filtered.ops, request, listener);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::vector<std::string> names = converterNames();
    FuzzInput in(data, size);
    uint8_t choice = in.byte();
    // A name of up to 31 bytes, or every converter in turn.
    std::string name = choice < 0xE0 ? std::string() : in.take(choice & 0x1F);
    // Any name reaches ICU; iconv (a name with a prefix) serves only the
    // table's encodings.
    bool tableName = std::find(names.begin(), names.end(), name) != names.end();
    if (!name.empty() && !tableName && name.find(':') != std::string::npos) return 0;
    Limits limits;
    uint8_t sizes = in.byte();
    limits.kept.keepBehind = kKeepBehind[sizes & 3];
    limits.kept.checkpointEvery = kCheckpointEvery[(sizes >> 2) & 3];
    limits.readChunk = kReadChunks[(sizes >> 4) & 3];
    limits.runFilter = (sizes & 0x40) != 0;
    limits.seed = in.u32() | 1;
    std::string bytes = in.rest();
    if (!name.empty()) {
        checkConverter(name, limits, bytes);
        return 0;
    }
    for (const std::string &each : names)
        checkConverter(each, limits, bytes);
    return 0;
}
