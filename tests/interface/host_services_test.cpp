// The host-services stand-in: options and the file-type mapping.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "pelmark.h"
#include "textfilter.h"

namespace {

// Exercises the option store and the mapping from file type to character set, first process-wide
// and then per thread. A lookup takes the calling thread's own value if there is one and otherwise
// the process-wide one, so clearing the thread's value uncovers the other again. Both stores
// outlive a single test, so the fixture resets them before and after each one.
class HostServices : public ::testing::Test {
  protected:
    void SetUp() override { UTResetHostServices(); }
    void TearDown() override { UTResetHostServices(); }
};

TEST_F(HostServices, NoOptionIsReadableAtStart) {
    uint8_t area[16] = {0};
    for (uint32_t id : {OPT_BUFFER_KB, OPT_TEXT_FLAGS}) {
        // The size goes in as the room available and comes back as the stored length, so it is set
        // again before each read.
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
    // Copied rather than cast because a byte array need not be aligned for a uint32_t.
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
    // A stored mapping replaces the built-in answer for that type.
    UTSetCharSetForFileID(4025, 0x13A40000u);
    EXPECT_EQ(UTCharSetFromFileID(4025), 0x13A40000u);
}

// Gives 0 for a missing option as well as for a stored 0, so it suits only options whose expected
// value is not zero, here 2 and 64.
uint32_t optionOrZero(uint32_t id) {
    uint32_t value = 0;
    uint32_t size = sizeof value;
    return UTGetGlobalOption(id, &value, &size) == 0 ? value : 0;
}

// What another thread reads right now.
template <typename Fn>
uint32_t onOtherThread(Fn read) {
    uint32_t seen = 0;
    // The join comes before the return, so seen is complete and no longer shared. A new thread
    // starts with no values of its own.
    std::thread([&] { seen = read(); }).join();
    return seen;
}

TEST_F(HostServices, AThreadsOwnValuesWinOnThatThreadOnlyUntilCleared) {
    uint32_t global = 2, own = 64;
    UTSetGlobalOption(OPT_BUFFER_KB, &global, sizeof global);
    ASSERT_EQ(UTSetThreadOption(OPT_BUFFER_KB, &own, sizeof own), 0);
    // An option of length 0 still counts as set: reading it succeeds and reports size 0.
    UTSetThreadOption(OPT_TEXT_FLAGS, nullptr, 0);  // set here, not process-wide
    UTSetThreadCharSetForFileID(4025, 0x13A40000u);
    UTSetThreadCharSetForFileID(4003, 0);  // "none" is a value of its own too

    auto bufferKb = [] { return optionOrZero(OPT_BUFFER_KB); };
    auto utf8Type = [] { return UTCharSetFromFileID(4025); };
    auto unicodeType = [] { return UTCharSetFromFileID(4003); };
    uint8_t area[8];
    uint32_t size = sizeof area;
    EXPECT_EQ(UTGetGlobalOption(OPT_TEXT_FLAGS, area, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(bufferKb(), 64u);
    EXPECT_EQ(utf8Type(), 0x13A40000u);
    EXPECT_EQ(unicodeType(), 0u);
    EXPECT_EQ(onOtherThread(bufferKb), 2u);
    EXPECT_EQ(onOtherThread(utf8Type), 0x000B000Bu);
    EXPECT_EQ(onOtherThread(unicodeType), 0x14B00000u);
    size = sizeof area;
    EXPECT_NE(onOtherThread([&] { return UTGetGlobalOption(OPT_TEXT_FLAGS, area, &size); }), 0u);

    UTClearThreadOption(OPT_BUFFER_KB);
    UTClearThreadCharSetForFileID(4025);
    UTClearThreadCharSetForFileID(4003);
    EXPECT_EQ(bufferKb(), 2u);
    EXPECT_EQ(utf8Type(), 0x000B000Bu);
    EXPECT_EQ(unicodeType(), 0x14B00000u);
    // The array has PELMARK_OPTION_MAX elements of four bytes each, so its size in bytes is four
    // times that number and is refused.
    uint32_t tooLarge[PELMARK_OPTION_MAX] = {0};
    EXPECT_NE(UTSetThreadOption(OPT_BUFFER_KB, tooLarge, sizeof tooLarge), 0);
}

}  // namespace
