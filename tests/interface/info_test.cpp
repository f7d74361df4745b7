// VwGetInfo: the values by id, exactly the bytes listed and nothing more.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "textfilter.h"

namespace {

// Checks the answer of VwGetInfo and the exact bytes it writes for each id. The destination is
// filled with this marker beforehand, so a test can see the value and also where writing stopped.
// Plain numbers are compared from a table, while the list of file types and the build date and
// time are checked by their structure.
const uint8_t kUntouched = 0xCC;

// The default room covers the longest answer used here, 73 ids of two bytes or 146 bytes, and
// leaves 14 marker bytes behind it.
std::vector<uint8_t> infoBytes(uint32_t id, uint32_t *result, size_t room = 160) {
    std::vector<uint8_t> dest(room, kUntouched);
    *result = VwGetInfo(dest.data(), id);
    return dest;
}

// How many leading bytes differ from the fill.
size_t bytesWritten(const std::vector<uint8_t> &dest) {
    // Ends one past the last changed byte, so unchanged bytes in between are counted too. A
    // written 0xCC at the very end would not be noticed.
    size_t last = 0;
    for (size_t i = 0; i < dest.size(); ++i)
        if (dest[i] != kUntouched) last = i + 1;
    return last;
}

struct NumericCase {
    uint32_t id;
    std::vector<uint8_t> expected;
};

TEST(GetInfo, NumericIdsWriteExactlyTheirBytes) {
    // The bytes stand low first, so {0x90, 0x01} is 0x0190, or 400.
    const NumericCase cases[] = {
        {1, {0x1C, 0x00}},  {2, {0x24, 0x00}},  {3, {0x88, 0x00}},
        {4, {0x90, 0x01}},  {5, {0xB8, 0x01}},  {6, {0x49, 0x00}},
        {10, {0x00, 0x00}}, {11, {0x00, 0x00}}, {12, {0x78, 0x56, 0x34, 0x12}},
        {13, {0x00, 0x00, 0x00, 0x00}},
        {0x10001, {0x1C, 0x00}},  // only the low 16 bits of the id count
    };
    for (const NumericCase &c : cases) {
        uint32_t result = 0;
        std::vector<uint8_t> dest = infoBytes(c.id, &result);
        EXPECT_EQ(result, 1u) << "id " << c.id;
        std::vector<uint8_t> head(dest.begin(), dest.begin() + c.expected.size());
        EXPECT_EQ(head, c.expected) << "id " << c.id;
        // The byte just after the value must still be the marker, which catches a two-byte id
        // written as four.
        EXPECT_EQ(dest[c.expected.size()], kUntouched) << "id " << c.id;
    }
}

TEST(GetInfo, UnknownIdsWriteNothingAndAnswerZero) {
    // 0x10000 has zero in its low 16 bits and is therefore refused just like id 0.
    for (uint32_t id : {0u, 14u, 0xFFFFu, 0x10000u}) {
        uint32_t result = 1;
        std::vector<uint8_t> dest = infoBytes(id, &result);
        EXPECT_EQ(result, 0u) << "id " << id;
        EXPECT_EQ(bytesWritten(dest), 0u) << "id " << id;
    }
}

TEST(GetInfo, FileTypesAre73IdsInTableOrder) {
    uint32_t result = 0;
    std::vector<uint8_t> dest = infoBytes(VWINFO_FILE_IDS, &result);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(dest[146], kUntouched);
    std::vector<uint16_t> ids;
    // Each id is two bytes, low first: 0xA0 and 0x0F give 0x0FA0, which is 4000.
    for (int i = 0; i < 73; ++i) ids.push_back(static_cast<uint16_t>(dest[2 * i] | dest[2 * i + 1] << 8));
    EXPECT_EQ(ids.front(), 4000);
    EXPECT_EQ(ids[6], 4003);
    EXPECT_EQ(ids[22], 1184);
    EXPECT_EQ(ids[21], 4025);
    EXPECT_EQ(ids.back(), 1170);
    // Sorted in a copy because std::unique finds only equal neighbours.
    std::vector<uint16_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "ids are distinct";
}

TEST(GetInfo, BuildDateAndTimeHaveTheirFixedFormats) {
    uint32_t result = 0;
    std::vector<uint8_t> date = infoBytes(VWINFO_BUILD_DATE, &result);
    EXPECT_EQ(result, 1u);
    // Eleven characters in the form "Mmm dd yyyy" are followed by a zero byte.
    EXPECT_EQ(date[11], 0);
    EXPECT_EQ(date[12], kUntouched);
    std::string text(date.begin(), date.begin() + 11);
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // A real month starts at a multiple of three, so "anF", found at 1, fails. The remainder alone
    // is not enough: npos is itself divisible by three, hence the next check.
    EXPECT_EQ(months.find(text.substr(0, 3)) % 3, 0u) << text;
    EXPECT_NE(months.find(text.substr(0, 3)), std::string::npos) << text;
    EXPECT_EQ(text[3], ' ');
    // A day below 10 is padded with a space, not a zero.
    EXPECT_TRUE(text[4] == ' ' || (text[4] >= '1' && text[4] <= '3')) << text;
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(text[5]))) << text;
    EXPECT_EQ(text[6], ' ');
    for (int i = 7; i < 11; ++i) EXPECT_TRUE(isdigit(static_cast<unsigned char>(text[i]))) << text;

    std::vector<uint8_t> time = infoBytes(VWINFO_BUILD_TIME, &result);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(time[8], 0);
    EXPECT_EQ(time[9], kUntouched);
    std::string clock(time.begin(), time.begin() + 8);
    EXPECT_EQ(clock[2], ':');
    EXPECT_EQ(clock[5], ':');
    // Comparing text works here because two-digit numbers of equal length sort like their values.
    EXPECT_LT(clock.substr(0, 2), "24");
    EXPECT_LT(clock.substr(3, 2), "60");
}

}  // namespace
