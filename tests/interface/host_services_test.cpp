// The host-services stand-in: options and the file-type mapping.

#include <gtest/gtest.h>

#include <cstring>

#include "pelmark.h"
#include "textfilter.h"

namespace {

class HostServices : public ::testing::Test {
protected:
    void SetUp() override { UTResetHostServices(); }
    void TearDown() override { UTResetHostServices(); }
};

TEST_F(HostServices, NoOptionIsReadableAtStart) {
    uint8_t area[16] = {0};
    for (uint32_t id : {OPT_BUFFER_KB, OPT_TEXT_FLAGS}) {
        uint32_t size = sizeof area;
        EXPECT_NE(UTGetGlobalOption(id, area, &size), 0);
    }
}

TEST_F(HostServices, AStoredOptionReadsBackUntilCleared) {
    uint32_t kib = 64;
    ASSERT_EQ(UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib), 0);
    uint8_t area[16] = {0};
    uint32_t size = sizeof area;
    ASSERT_EQ(UTGetGlobalOption(OPT_BUFFER_KB, area, &size), 0);
    uint32_t read = 0;
    std::memcpy(&read, area, sizeof read);
    EXPECT_EQ(read, 64u);

    uint32_t small = 0;
    uint32_t smallSize = 2;  // too small for the stored four bytes
    EXPECT_NE(UTGetGlobalOption(OPT_BUFFER_KB, &small, &smallSize), 0);

    UTClearGlobalOption(OPT_BUFFER_KB);
    size = sizeof area;
    EXPECT_NE(UTGetGlobalOption(OPT_BUFFER_KB, area, &size), 0);
}

TEST_F(HostServices, TheDefaultMappingAnswersTheThreeFileTypes) {
    EXPECT_EQ(UTCharSetFromFileID(1184), 0x40250100u);
    EXPECT_EQ(UTCharSetFromFileID(4003), 0x14B00000u);
    EXPECT_EQ(UTCharSetFromFileID(4025), 0x000B000Bu);
    EXPECT_EQ(UTCharSetFromFileID(4004), 0u);
    UTSetCharSetForFileID(4025, 0x13A40000u);
    EXPECT_EQ(UTCharSetFromFileID(4025), 0x13A40000u);
}

}  // namespace
