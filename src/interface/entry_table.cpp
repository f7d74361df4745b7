// The routine table, the save record image and the spare entry point.

#include <stdint.h>

#include "proc.h"

namespace {

// Versions from which more of the routine table is written.
const uint32_t kVersionDoSpecial = 19;
const uint32_t kVersionSlots19To22 = 23;
const uint32_t kVersionAllSlots = 30;

// Turns each routine, whatever its signature, into the untyped pointer the table holds, so whoever
// calls through a slot must cast it back to that routine's own type.
template <typename Fn>
void *entry(Fn fn) {
    return reinterpret_cast<void *>(fn);
}

// Writing single bytes, low one first, needs no alignment and ignores the machine's byte order:
// 0x1234 is stored as 34 12.
void store16(uint8_t *at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void store32(uint8_t *at, uint32_t v) {
    store16(at, static_cast<uint16_t>(v));
    store16(at + 2, static_cast<uint16_t>(v >> 16));
}

uint16_t load16(const uint8_t *at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// The high half is widened before the shift; as a promoted signed int, a value from 0x8000 up
// would shift into the sign bit.
uint32_t load32(const uint8_t *at) {
    return load16(at) | (static_cast<uint32_t>(load16(at + 2)) << 16);
}

}  // namespace

void VwGetRtns(void **table, uint32_t version) {
    // Only the low 16 bits count, so 0x10000 is taken as version 0.
    version &= 0xFFFFu;
    // Slots 34 and 35 are cleared ahead of the version test, so even version 0 needs a table of 36
    // entries.
    table[34] = nullptr;
    table[35] = nullptr;
    if (version == 0) return;
    table[0] = entry(VwStreamOpen);
    table[1] = entry(VwStreamSection);
    table[2] = entry(VwStreamRead);
    table[3] = entry(VwStreamTell);
    table[4] = entry(VwStreamSeek);
    table[5] = entry(VwGetInfo);
    table[6] = entry(VwGetData);
    table[7] = entry(VwSetData);
    table[8] = entry(VwLocalUp);
    table[9] = entry(VwLocalDown);
    table[10] = entry(VwAllocProc);
    table[11] = entry(VwFreeProc);
    table[12] = entry(VwSetUser);
    table[13] = entry(VwSetSoRtn);
    table[14] = entry(VwStreamClose);
    table[15] = nullptr;
    table[16] = nullptr;
    table[17] = entry(SODummy);
    // The version steps add up, and slots above the caller's version keep what they held: version
    // 25 writes slots 18 to 22 but leaves 23 to 33 alone.
    if (version >= kVersionDoSpecial) table[18] = entry(VwDoSpecial);
    if (version >= kVersionSlots19To22)
        for (int slot = 19; slot <= 22; ++slot) table[slot] = nullptr;
    if (version >= kVersionAllSlots)
        for (int slot = 23; slot <= 33; ++slot) table[slot] = nullptr;
}

// The image is little-endian whatever the machine. At offset 12 it carries the
// low 32 bits of the input buffer's address: a tag only, never read back.
void VwGetData(void *image28, VwProc *p) {
    uint8_t *image = static_cast<uint8_t *>(image28);
    store32(image + 0, p->position);
    store16(image + 4, p->prevChar);
    store16(image + 6, p->unused6);
    store16(image + 8, p->stateFlags);
    store16(image + 10, p->unused10);
    store32(image + 12, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p->inputAlias)));
    store16(image + 16, p->readerFlags);
    store16(image + 18, p->unused18);
    store32(image + 20, p->dbcsCharset);
    store32(image + 24, p->jisDoubleByte);
}

// Reads the offsets VwGetData wrote, except 12. Only the fields change here; the input itself
// moves when VwStreamSeek acts on the restored position.
void VwSetData(const void *image28, VwProc *p) {
    const uint8_t *image = static_cast<const uint8_t *>(image28);
    p->position = load32(image + 0);
    p->prevChar = load16(image + 4);
    p->unused6 = load16(image + 6);
    p->stateFlags = load16(image + 8);
    p->unused10 = load16(image + 10);
    // The alias comes from the live input, because the tag in the image is cut to 32 bits and
    // cannot be turned back into a pointer.
    p->inputAlias = p->input;
    p->readerFlags = load16(image + 16);
    p->unused18 = load16(image + 18);
    p->dbcsCharset = load32(image + 20);
    p->jisDoubleByte = load32(image + 24);
}

int32_t VwDoSpecial(void) { return 0; }
