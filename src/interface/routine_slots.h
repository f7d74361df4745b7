// The order of the output-routine slots in the instance record, and the
// mapping from SoRtnId to slot, both fixed at compile time.

#ifndef TEXTFILTER_ROUTINE_SLOTS_H
#define TEXTFILTER_ROUTINE_SLOTS_H

#include "proc.h"

struct SlotIdRange {
    int first;
    int last;
};

// The ids of the slots from the first to the last, as consecutive ranges.
constexpr SlotIdRange kSlotOrder[] = {
    {1, 1},     {138, 139}, {129, 129}, {131, 132}, {2, 26},    {135, 136}, {27, 30},
    {113, 113}, {109, 112}, {31, 35},   {104, 104}, {36, 69},   {122, 122}, {70, 75},
    {114, 114}, {76, 103},  {105, 108}, {115, 121}, {123, 128}, {130, 130}, {133, 134},
    {137, 137}, {140, 140}, {143, 143}, {141, 142}, {144, 145},
};

// The slot of SoRtnId id, or -1 for an id outside 1..145.
constexpr int soSlotOf(int id) {
    int slot = 0;
    for (const SlotIdRange &range : kSlotOrder) {
        if (id >= range.first && id <= range.last) return slot + (id - range.first);
        slot += range.last - range.first + 1;
    }
    return -1;
}

static_assert(soSlotOf(SORTN_LAST) == kSoSlotCount - 1, "every id has one slot");
static_assert(soSlotOf(0) == -1 && soSlotOf(SORTN_LAST + 1) == -1, "ids outside 1..145");

constexpr int kSlotTextRun = soSlotOf(SORTN_TEXT_RUN);
constexpr int kSlotSpecialChar = soSlotOf(SORTN_SPECIAL_CHAR);
constexpr int kSlotBreak = soSlotOf(SORTN_BREAK);
constexpr int kSlotSectionType = soSlotOf(SORTN_SECTION_TYPE);
constexpr int kSlotSectionFlags = soSlotOf(SORTN_SECTION_FLAGS);
constexpr int kSlotReadSetup = soSlotOf(SORTN_READ_SETUP);
constexpr int kSlotParaAttr = soSlotOf(SORTN_PARA_ATTR);
constexpr int kSlotCharsetSwitch = soSlotOf(SORTN_CHARSET_SWITCH);

// Ids whose slots are never written or read.
constexpr int kUnusedId1 = 119;
constexpr int kUnusedId2 = 120;
// An id that installs its routine in the slot of kMirrorTarget too.
constexpr int kMirrorId = 121;
constexpr int kMirrorTarget = 4;

#endif
