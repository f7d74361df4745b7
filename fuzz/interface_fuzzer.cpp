// Random sequences of the entry points on a live record with an open stream:
// the routine table, filter information, routine installation, the user
// values, and save images with arbitrary bytes put back before reading,
// telling and seeking.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "memory_file.h"
#include "recorder.h"
#include "textfilter.h"

namespace {

// Input bytes first size and fill a file in memory, then give the open parameters, then choose one
// of twelve actions a step with its arguments. One record, file and recorder last the whole run,
// so a call meets the state earlier ones left. The check functions fill a buffer with kCanary
// before the call and abort when a byte outside the allowed range has changed.
const uint8_t kCanary = 0xA5;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "interface: %s\n", what);
    std::abort();
}

// A break routine that always stops, so every read ends at its first break.
uint32_t stopAlways(uint32_t, uint32_t, uint32_t, uint32_t) {
    return STOP_ANSWER;
}

void checkRoutineTable(uint32_t version) {
    // Two slots beyond the table stay canaries, so a write past its end shows up.
    void *table[VW_RTNS_SLOTS + 2];
    std::memset(table, kCanary, sizeof table);
    VwGetRtns(table, version);
    if (table[34] != nullptr || table[35] != nullptr) fail("slots 34 and 35 not null");
    void *canary;
    std::memset(&canary, kCanary, sizeof canary);
    if (table[36] != canary || table[37] != canary) fail("VwGetRtns wrote past the table");
}

void checkInfo(uint32_t id) {
    uint8_t dest[200];
    std::memset(dest, kCanary, sizeof dest);
    uint32_t known = VwGetInfo(dest, id);
    // Only the low 16 bits choose the item: 0x10005 counts as 5 and is known, 0x1000E as 14 and is
    // not.
    uint32_t low = id & 0xFFFF;
    if (known != (low >= 1 && low <= 13 ? 1u : 0u)) fail("VwGetInfo result");
    for (size_t i = 146; i < sizeof dest; ++i)
        if (dest[i] != kCanary) fail("VwGetInfo wrote past its value");
    if (!known)
        for (uint8_t b : dest)
            if (b != kCanary) fail("VwGetInfo wrote for an unknown id");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    // Asks for 1 to 2041 bytes: a first byte of 3 asks for 25. A short input gives a shorter file.
    MemoryFile file(in.take(in.byte() * 8u + 1));
    Recorder rec;
    VwProc *p = VwAllocProc();
    if (p == nullptr) return 0;
    rec.install(p);
    // Set after rec.install, so stopAlways holds the break slot whatever install put there.
    VwSetSoRtn(SORTN_BREAK, reinterpret_cast<void (*)(void)>(stopAlways), p);
    OpenInfo info{0, in.u32(), in.u32()};
    bool open = VwStreamOpen(&file.ops, in.u16(), 0, &info, p) == 0;
    // Without the empty() test, a spent input would read as 0 and repeat case 0 up to the limit.
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        switch (in.byte() % 12) {
            case 0:
                checkRoutineTable(in.u32());
                break;
            case 1:
                checkInfo(in.u32());
                break;
            case 2: {
                // Only routines of the right type, or none, go into the slots
                // the filter calls; any other id gets the no-op.
                uint32_t id = in.u32();
                bool none = in.byte() & 1;
                VwSetSoRtn(id, none ? nullptr : SODummy, p);
                // id may have named the break slot itself, so stopAlways goes back in.
                VwSetSoRtn(SORTN_BREAK, reinterpret_cast<void (*)(void)>(stopAlways), p);
                break;
            }
            case 3: {
                uint32_t location = 0;
                VwLocalUp(in.u32(), &location, p);
                // An even byte keeps the routines as VwLocalUp left them, apart from the break
                // routine set next.
                if (in.byte() & 1) rec.install(p);
                VwSetSoRtn(SORTN_BREAK, reinterpret_cast<void (*)(void)>(stopAlways), p);
                break;
            }
            case 4: {
                uint8_t image[VW_SAVE_DATA_SIZE], back[VW_SAVE_DATA_SIZE];
                std::string bytes = in.take(VW_SAVE_DATA_SIZE);
                // bytes may be shorter than an image; the tail stays zero.
                std::memset(image, 0, sizeof image);
                std::memcpy(image, bytes.data(), bytes.size());
                VwSetData(image, p);
                VwGetData(back, p);
                // Bytes 12 to 15 are exempt from the round trip and may come back different.
                for (int i = 0; i < VW_SAVE_DATA_SIZE; ++i)
                    if ((i < 12 || i >= 16) && back[i] != image[i]) fail("save image changed");
                break;
            }
            case 5:
                VwSetUser(in.u32(), in.u32(), p);
                break;
            case 6:
            case 7:
                VwStreamRead(nullptr, p);
                break;
            case 8:
                VwStreamTell(nullptr, p);
                break;
            case 9:
                VwStreamSeek(nullptr, p);
                break;
            case 10:
                VwStreamSection(nullptr, p);
                break;
            case 11:
                VwStreamClose(nullptr, p);
                // A failed open does not end the run: later steps then call the entry points on
                // that record all the same.
                open =
                    VwStreamOpen(&file.ops, in.u16(), 0, in.byte() & 1 ? &info : nullptr, p) == 0;
                break;
        }
        rec.take();
    }
    (void)open;
    // The close uses p, so it precedes VwFreeProc; file and rec are locals that outlive both
    // calls.
    VwStreamClose(nullptr, p);
    VwFreeProc(p);
    return 0;
}
