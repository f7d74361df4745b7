// The instance record's routine slots: which ids fill which slots.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "proc.h"
#include "routine_slots.h"

namespace {

// Checks which slots of the instance record VwSetSoRtn and VwLocalUp change. The tests reach into
// soSlots directly, with soSlotOf turning an id into its index. The two empty routines are never
// called here; their different addresses serve to show which installation a slot holds.
void routineA() {}
void routineB() {}

std::vector<SoRoutine> slotsOf(const VwProc *p) {
    return std::vector<SoRoutine>(p->soSlots, p->soSlots + kSoSlotCount);
}

// Owns one instance record for the length of a test. It must not be copied, as both copies would
// free the same record.
struct Record {
    VwProc *p = VwAllocProc();
    ~Record() { VwFreeProc(p); }
};

TEST(RoutineSlots, EveryIdHasItsOwnSlotInTheFixedOrder) {
    std::set<int> slots;
    // 145 different results between 0 and 144 prove that each slot belongs to exactly one id.
    for (int id = SORTN_FIRST; id <= SORTN_LAST; ++id) slots.insert(soSlotOf(id));
    EXPECT_EQ(slots.size(), 145u);
    EXPECT_EQ(*slots.begin(), 0);
    EXPECT_EQ(*slots.rbegin(), 144);
    // A few anchors of the order: 1, 138, 139, 129, ... 141, 142, 144, 145.
    EXPECT_EQ(soSlotOf(1), 0);
    EXPECT_EQ(soSlotOf(138), 1);
    EXPECT_EQ(soSlotOf(129), 3);
    EXPECT_EQ(soSlotOf(2), 6);
    EXPECT_EQ(soSlotOf(135), 31);
    EXPECT_EQ(soSlotOf(143), 140);
    EXPECT_EQ(soSlotOf(141), 141);
    EXPECT_EQ(soSlotOf(145), 144);
}

TEST(SetSoRtn, IdsOutsideTheRangeAndTheUnusedIdsChangeNoSlot) {
    Record r;
    uint32_t location = 0;
    // Puts known contents into the slots before the snapshot is taken.
    VwLocalUp(0, &location, r.p);
    std::vector<SoRoutine> before = slotsOf(r.p);
    // 119 and 120 lie inside the range but are unused. 0x8081 is refused although its low byte is
    // 129, and 0xFFFF0000 counts as 0.
    for (uint32_t id : {0u, 146u, 119u, 120u, 0xFFFFu, 0x8000u, 0x8081u, 0xFFFF0000u})
        VwSetSoRtn(id, routineA, r.p);
    EXPECT_EQ(slotsOf(r.p), before);
}

TEST(SetSoRtn, OnlyTheLow16BitsOfTheIdCount) {
    Record r;
    // 0x10081 is 0x10000 + 129, so it reaches the slot of 129.
    VwSetSoRtn(0x10081u, routineA, r.p);
    EXPECT_EQ(r.p->soSlots[soSlotOf(129)], routineA);
}

TEST(SetSoRtn, NullInstallsTheNoOpRoutine) {
    Record r;
    VwSetSoRtn(129, routineA, r.p);
    VwSetSoRtn(129, nullptr, r.p);
    EXPECT_EQ(r.p->soSlots[soSlotOf(129)], SODummy);
}

TEST(SetSoRtn, Id121AlsoFillsTheSlotOfId4) {
    Record r;
    VwSetSoRtn(4, routineB, r.p);
    // The order decides: 121 set last overwrites the slot of 4, while 4 set last, as below, leaves
    // the slot of 121 alone.
    VwSetSoRtn(121, routineA, r.p);
    EXPECT_EQ(r.p->soSlots[soSlotOf(4)], routineA);
    EXPECT_EQ(r.p->soSlots[soSlotOf(121)], routineA);

    Record other;
    VwSetSoRtn(121, routineA, other.p);
    VwSetSoRtn(4, routineB, other.p);
    EXPECT_EQ(other.p->soSlots[soSlotOf(4)], routineB);
    EXPECT_EQ(other.p->soSlots[soSlotOf(121)], routineA);
}

TEST(LocalUp, ResetsEverySlotButThoseOf119And120AndKeepsTheUserValues) {
    Record r;
    // Every id is offered a routine first, so that the reset is visible. 119 and 120 ignore it and
    // stay null.
    for (int id = 1; id <= 145; ++id) VwSetSoRtn(id, routineA, r.p);
    VwSetUser(7, 9, r.p);
    uint32_t location = 0;
    VwLocalUp(0xABCD, &location, r.p);
    EXPECT_EQ(location, 0xABCDu);
    for (int id = 1; id <= 145; ++id) {
        SoRoutine expected = (id == 119 || id == 120) ? nullptr : SODummy;
        EXPECT_EQ(r.p->soSlots[soSlotOf(id)], expected) << "id " << id;
    }
    EXPECT_EQ(r.p->user1, 7u);
    EXPECT_EQ(r.p->user2, 9u);
}

TEST(LocalDown, StoresTheValueOnly) {
    uint32_t location = 1;
    VwLocalDown(0x12345678u, &location);
    EXPECT_EQ(location, 0x12345678u);
}

}  // namespace
