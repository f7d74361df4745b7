// Fault injection swept over every point: the k-th host read, the k-th seek
// and the k-th allocation fail in turn. Every run must end in a defined way
// (an open result, reads that reach the end of input), free what it took and
// never use a released buffer (the sanitizer build checks the last).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelmark.h"
#include "process_heap.h"
#include "stream.h"

namespace {

struct Input {
    const char *name;
    std::string bytes;
    uint32_t charset;
};

std::vector<Input> inputs() {
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    std::string utf16;
    for (char c : lines)
        utf16 += std::string{c, '\0'};
    std::string ebcdic(3000, '\xC1');
    for (size_t i = 50; i < ebcdic.size(); i += 60)
        ebcdic[i] = '\x15';
    return {
        {"byte text", lines, 0x14E40100u}, {"shift-jis", lines + "\x82\xA0\x82", CS_SHIFTJIS},
        {"7-bit", lines, 0x10000100u},     {"utf-8", lines + "\xC3\xA9", CS_UTF8},
        {"utf-16le", utf16, CS_UTF16LE},   {"ebcdic", ebcdic, 0x40250100u},
    };
}

enum class Fault { Read, Seek };

// Open, read to the end and close with the given fault armed; false when a
// read failed to end.
bool runWithFault(const Input &in, Fault fault, int k, int *reads, int *seeks) {
    UTResetHostServices();
    uint32_t kib = 1;
    UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib);
    Stream s(std::string(), in.charset);  // opened below over the real input
    VwStreamClose(nullptr, s.proc);
    s.file.data = in.bytes;
    s.file.reads = s.file.seeks = 0;
    if (fault == Fault::Read) s.file.failReadFrom = k;
    if (fault == Fault::Seek) s.file.failingSeeks = {k};
    OpenInfo info{0, in.charset, in.charset};
    int32_t result = VwStreamOpen(&s.file.ops, kPlainTextFileId, 0, &info, s.proc);
    bool ended = true;
    if (result == 0) {
        // Save near the start, read to the end, return and read again.
        s.rec.answers.assign(1, STOP_ANSWER);
        s.read();
        auto mark = s.save();
        ended = s.readBreakByBreak(in.bytes.size() + 10).back() == 'E';
        s.restore(mark);
        ended = ended && s.readBreakByBreak(in.bytes.size() + 10).back() == 'E';
    } else {
        EXPECT_EQ(result, ERR_EMPTY_FILE);
    }
    *reads = s.file.reads;
    *seeks = s.file.seeks;
    return ended;
}

TEST(FaultSweep, EveryFailingHostReadOrSeekEndsInADefinedWay) {
    for (const Input &in : inputs()) {
        int reads = 0, seeks = 0;
        ASSERT_TRUE(runWithFault(in, Fault::Read, 0, &reads, &seeks)) << in.name;
        int totalReads = reads, totalSeeks = seeks;
        int64_t live = HeapLiveBlocks();
        for (int k = 1; k <= totalReads; ++k)
            EXPECT_TRUE(runWithFault(in, Fault::Read, k, &reads, &seeks))
                << in.name << " read " << k;
        for (int k = 1; k <= totalSeeks; ++k)
            EXPECT_TRUE(runWithFault(in, Fault::Seek, k, &reads, &seeks))
                << in.name << " seek " << k;
        EXPECT_EQ(HeapLiveBlocks(), live) << in.name;
    }
    UTResetHostServices();
}

TEST(FaultSweep, EveryFailingAllocationIsReportedAndLeaksNothing) {
    for (const Input &in : inputs()) {
        for (uint64_t k = 1; k <= 4; ++k) {
            int64_t live = HeapLiveBlocks();
            HeapFailAllocation(k);
            VwProc *p = VwAllocProc();
            if (p == nullptr) {
                EXPECT_EQ(k, 1u);
            } else {
                MemoryFile file(in.bytes);
                OpenInfo info{0, in.charset, in.charset};
                int32_t result = VwStreamOpen(&file.ops, kPlainTextFileId, 0, &info, p);
                EXPECT_EQ(result, k <= 3 ? ERR_NO_MEMORY : 0) << in.name << " " << k;
                EXPECT_EQ(VwStreamRead(nullptr, p), 0);
                VwStreamClose(nullptr, p);
                VwFreeProc(p);
            }
            HeapFailAllocation(0);
            EXPECT_EQ(HeapLiveBlocks(), live) << in.name << " " << k;
        }
    }
}

}  // namespace
