// The bulk read paths against the byte-at-a-time reference build of the same
// filter: for every input, buffer size, host read size and way of stopping,
// the host must receive exactly the same calls.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "memory_file.h"
#include "pelmark.h"
#include "recorder.h"
#include "textfilter.h"

namespace {

// The entry points of one build of the filter.
struct Api {
    VwProc *(*allocProc)();
    void (*freeProc)(VwProc *);
    void (*localUp)(uint32_t, uint32_t *, VwProc *);
    void (*setSoRtn)(uint32_t, void (*)(void), VwProc *);
    void (*setUser)(uint32_t, uint32_t, VwProc *);
    int32_t (*open)(HostFile *, uint32_t, uint32_t, OpenInfo *, VwProc *);
    int32_t (*read)(void *, VwProc *);
    int32_t (*tell)(void *, VwProc *);
    int32_t (*seek)(void *, VwProc *);
    void (*getData)(void *, VwProc *);
    void (*setData)(const void *, VwProc *);
    void (*close)(void *, VwProc *);
};

Api linkedApi() {
    return {VwAllocProc,  VwFreeProc,   VwLocalUp,    VwSetSoRtn, VwSetUser, VwStreamOpen,
            VwStreamRead, VwStreamTell, VwStreamSeek, VwGetData,  VwSetData, VwStreamClose};
}

template <typename Fn>
void bind(void *library, const char *name, Fn *fn) {
    *fn = reinterpret_cast<Fn>(dlsym(library, name));
}

const Api &referenceApi() {
    static Api api = [] {
        void *library = dlopen(TEXTFILTER_REFERENCE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        Api a{};
        if (library == nullptr) return a;
        bind(library, "VwAllocProc", &a.allocProc);
        bind(library, "VwFreeProc", &a.freeProc);
        bind(library, "VwLocalUp", &a.localUp);
        bind(library, "VwSetSoRtn", &a.setSoRtn);
        bind(library, "VwSetUser", &a.setUser);
        bind(library, "VwStreamOpen", &a.open);
        bind(library, "VwStreamRead", &a.read);
        bind(library, "VwStreamTell", &a.tell);
        bind(library, "VwStreamSeek", &a.seek);
        bind(library, "VwGetData", &a.getData);
        bind(library, "VwSetData", &a.setData);
        bind(library, "VwStreamClose", &a.close);
        return a;
    }();
    return api;
}

struct Run {
    uint32_t kib;
    uint32_t readChunk;
    bool stopAtEveryBreak;
};

// Everything the host receives, reading to the end, with one return to the
// break in the middle of the stream.
std::string transcript(const Api &api, const std::string &input, uint32_t charset, const Run &r) {
    UTSetGlobalOption(OPT_BUFFER_KB, &r.kib, sizeof r.kib);
    MemoryFile file(input);
    file.readChunk = r.readChunk;
    Recorder rec;
    VwProc *p = api.allocProc();
    rec.installWith(p, api.localUp, api.setSoRtn, api.setUser);
    OpenInfo info{0, charset, charset};
    std::string all = "open=" + std::to_string(api.open(&file.ops, 4004, 0, &info, p));
    uint8_t mark[VW_SAVE_DATA_SIZE];
    bool returned = false;
    size_t limit = 4 * input.size() + 16;
    for (size_t reads = 0; reads < limit; ++reads) {
        rec.answers.assign(1, r.stopAtEveryBreak ? STOP_ANSWER : 0);
        rec.continueUntilEnd = !r.stopAtEveryBreak;
        api.read(nullptr, p);
        std::string events = rec.take();
        all += " | " + events;
        if (reads == 3 && !returned) {
            api.tell(nullptr, p);
            api.getData(mark, p);
        }
        if (!events.empty() && events.back() == 'E') {
            if (returned || reads < 3) break;
            api.setData(mark, p);
            all += " seek=" + std::to_string(api.seek(nullptr, p));
            returned = true;
        }
    }
    api.close(nullptr, p);
    api.freeProc(p);
    UTClearGlobalOption(OPT_BUFFER_KB);
    return all;
}

void expectSameCalls(const std::string &name, const std::string &input, uint32_t charset) {
    ASSERT_NE(referenceApi().open, nullptr) << dlerror();
    const Run runs[] = {{1, 0, false}, {1, 0, true},   {1, 1, true},
                        {2, 7, false}, {64, 0, false}, {1, 333, true}};
    for (const Run &r : runs) {
        std::string bulk = transcript(linkedApi(), input, charset, r);
        std::string reference = transcript(referenceApi(), input, charset, r);
        ASSERT_EQ(bulk, reference) << name << " charset " << std::hex << charset << " buffer "
                                   << std::dec << r.kib << " KiB, reads of " << r.readChunk;
    }
}

std::string randomText(std::mt19937 &rng, size_t n, const std::vector<uint8_t> &alphabet) {
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += static_cast<char>(alphabet[pick(rng)]);
    return out;
}

std::vector<uint8_t> range(int first, int last) {
    std::vector<uint8_t> v;
    for (int b = first; b <= last; ++b)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const uint32_t kCharsets[] = {CS_UTF8,     CS_UTF16LE,  CS_UTF16BE, CS_SHIFTJIS, CS_GBK,
                              CS_UHC,      CS_BIG5,     CS_EUCJP,   CS_JIS,      0x800B0000u,
                              0x40250100u, 0x10000100u, 0x14E40100u};

TEST(BulkPaths, MatchTheReferenceOnRandomBytes) {
    std::mt19937 rng(42);
    for (uint32_t cs : kCharsets)
        for (int i = 0; i < 3; ++i)
            expectSameCalls("random", randomText(rng, 5000, range(0, 255)), cs);
}

TEST(BulkPaths, MatchTheReferenceOnMostlyPlainTextWithEveryControlByte) {
    std::mt19937 rng(7);
    // Mostly printable text, every control byte, every lead and high byte, and
    // UTF-8 and UTF-16 specials; long stretches cross buffer boundaries.
    std::vector<uint8_t> plain = range(0x20, 0x7E);
    std::vector<uint8_t> mix =
        plain + plain + plain + plain + range(0, 0x1F) + range(0x80, 0xFF) +
        std::vector<uint8_t>{0xE2, 0x80, 0xA8, 0xA9, 0xEF, 0xBB, 0xBF, 0xD8, 0xDC, 0xFD, 0xD0,
                             0x1B, 0x24, 0x28, 0x42, 0x49, 0x8E, 0x15, 0x25, 0x0D, 0x0A};
    for (uint32_t cs : kCharsets)
        for (int i = 0; i < 3; ++i)
            expectSameCalls("mixed", randomText(rng, 9000, mix), cs);
}

TEST(BulkPaths, MatchTheReferenceAtEveryLimitAndBoundary) {
    // Plain stretches whose end, and whose special byte, fall at every offset
    // around the readers' limits and the 1 KiB buffer boundary.
    for (int length = 1014; length <= 1034; ++length) {
        for (const char *tail : {"\n", "\r\n", "\t", "\x82\xA0", "\xE3\x81\x82", "\x15",
                                 "\x3D\xD8\x00\xDE", "\x1B$B0!"}) {
            std::string line(static_cast<size_t>(length), 'a');
            std::string text = line + tail + line + tail + std::string(2100, 'b') + tail;
            for (uint32_t cs : {CS_UTF8, CS_UTF16LE, CS_SHIFTJIS, 0x40250100u, 0x14E40100u})
                expectSameCalls("limit " + std::to_string(length), text, cs);
        }
    }
    // Double-byte and UTF-8 text in long lines.
    std::string sjis, utf8, ebcdic;
    for (int i = 0; i < 3000; ++i) {
        sjis += "\x82\xA0\x93\xFA";
        utf8 += "\xE6\x97\xA5\xE6\x9C\xAC";
        ebcdic += "\xC1\xC2\x40";
        if (i % 37 == 0) sjis += "ab\r\n", utf8 += "x\n", ebcdic += "\x15";
    }
    expectSameCalls("shift-jis lines", sjis, CS_SHIFTJIS);
    expectSameCalls("utf-8 lines", utf8, CS_UTF8);
    expectSameCalls("ebcdic lines", ebcdic, 0x40250100u);
}

}  // namespace
