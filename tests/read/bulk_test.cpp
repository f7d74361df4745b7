// The lane helpers of the bulk read paths: the one-instruction form and the
// plain-code form (what machines without SIMD run) give the same bits.

#include "bulk.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(BulkLanes, ByteBitsAgreeWithTheLanesInEveryForm) {
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round) {
        uint32_t want = round < 16 ? 1u << round : rng() & 0xFFFF;
        Bytes16 mask;
        for (int lane = 0; lane < 16; ++lane)
            mask[lane] = (want >> lane & 1) ? 0xFF : 0;
        ASSERT_EQ(byteBitsPortable(mask), want) << std::hex << want;
        ASSERT_EQ(byteBits(mask), want) << std::hex << want;
        // A comparison of 16-bit lanes sets both bytes of a lane.
        Units8 units;
        uint32_t wantWide = 0;
        for (int lane = 0; lane < 8; ++lane) {
            units[lane] = (want >> lane & 1) ? 0xD800 : 0x3042;
            if (want >> lane & 1) wantWide |= 3u << (2 * lane);
        }
        auto wide = units == 0xD800;
        ASSERT_EQ(byteBitsPortable(wide), wantWide) << std::hex << want;
        ASSERT_EQ(byteBits(wide), wantWide) << std::hex << want;
    }
    EXPECT_EQ(firstSetLane(0x0100, 1), 8);
    EXPECT_EQ(firstSetLane(0x0C00, 2), 5);
}

}  // namespace
