// The routine table, the save record, allocation failure and the export list.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>

#include "process_heap.h"
#include "stream.h"
#include "textfilter.h"

namespace {

// Checks the C interface as a host meets it: the routine table from VwGetRtns, the save record
// through VwGetData and VwSetData, a failed record allocation, the user values handed to host
// routines, and the symbols of the built library. Most tests make their own record, either with
// VwAllocProc and VwFreeProc or inside a Stream, and compare raw bytes or addresses. Buffers and
// table slots are filled with a marker first, so that a value left alone can be told from one
// written as null or zero.
void *const kHostValue = reinterpret_cast<void *>(0x5A5A);

template <typename Fn>
void *address(Fn fn) {
    // Routines of different signatures become plain addresses here, so that they can be compared
    // with table slots. The cast relies on the platform giving code and data pointers the same
    // size.
    return reinterpret_cast<void *>(fn);
}

struct TableCase {
    uint32_t version;
    bool base;       // slots 0..17 written
    bool doSpecial;  // slot 18
    bool nulls19;    // slots 19..22
    bool nulls23;    // slots 23..33
};

TEST(GetRtns, VersionThresholdsDecideWhichSlotsAreWritten) {
    // The versions sit on both sides of each threshold: 18 and 19, 22 and 23, 29 and 30. Only the
    // low 16 bits count, so 0x10000 acts as 0 and writes no routine, while 0x10013 acts as 19.
    const TableCase cases[] = {
        {0, false, false, false, false},     {1, true, false, false, false},
        {18, true, false, false, false},     {19, true, true, false, false},
        {22, true, true, false, false},      {23, true, true, true, false},
        {29, true, true, true, false},       {30, true, true, true, true},
        {0xFFFF, true, true, true, true},    {0x10000, false, false, false, false},
        {0x10013, true, true, false, false},
    };
    // Slots 15 and 16 are expected to be written as null, which differs from being left with the
    // host's value.
    const void *entries[18] = {
        address(VwStreamOpen), address(VwStreamSection), address(VwStreamRead),
        address(VwStreamTell), address(VwStreamSeek),    address(VwGetInfo),
        address(VwGetData),    address(VwSetData),       address(VwLocalUp),
        address(VwLocalDown),  address(VwAllocProc),     address(VwFreeProc),
        address(VwSetUser),    address(VwSetSoRtn),      address(VwStreamClose),
        nullptr,               nullptr,                  address(SODummy)};
    for (const TableCase &c : cases) {
        void *table[VW_RTNS_SLOTS];
        for (void *&slot : table) slot = kHostValue;
        VwGetRtns(table, c.version);
        for (int slot = 0; slot < VW_RTNS_SLOTS; ++slot) {
            const void *expected = kHostValue;
            // Tested before the version flags because slots from 34 on become null for every
            // version, even 0, which leaves all lower slots alone.
            if (slot >= 34) expected = nullptr;
            else if (slot <= 17 && c.base) expected = entries[slot];
            else if (slot == 18 && c.doSpecial) expected = address(VwDoSpecial);
            else if (slot >= 19 && slot <= 22 && c.nulls19) expected = nullptr;
            else if (slot >= 23 && slot <= 33 && c.nulls23) expected = nullptr;
            EXPECT_EQ(table[slot], expected) << "version " << c.version << " slot " << slot;
        }
    }
}

TEST(NoOpRoutines, TheThreeExtraNamesAreTheNoOpItself) {
    EXPECT_EQ(address(VwGetSectionDataFunc), address(SODummy));
    EXPECT_EQ(address(VwSetSectionDataFunc), address(SODummy));
    EXPECT_EQ(address(VwStreamReadRecord), address(SODummy));
    SODummy();
    VwGetSectionDataFunc();
    EXPECT_EQ(VwDoSpecial(), 0);
}

TEST(SaveRecord, AFreshRecordGives28ZeroBytes) {
    VwProc *p = VwAllocProc();
    // Two bytes longer than the record, so that a write past byte 27 shows in byte 28.
    std::array<uint8_t, 30> image;
    image.fill(0xEE);
    VwGetData(image.data(), p);
    for (int i = 0; i < 28; ++i) EXPECT_EQ(image[i], 0) << i;
    EXPECT_EQ(image[28], 0xEE);
    VwFreeProc(p);
}

TEST(SaveRecord, EveryByteButTheTagComesBackAndTheTagIsNeverTrusted) {
    Stream s("some text\n");
    std::array<uint8_t, VW_SAVE_DATA_SIZE> image;
    // Gives 28 different values, 0x40 to 0x5B, so that swapped or shifted bytes cannot pass
    // unnoticed.
    for (int i = 0; i < VW_SAVE_DATA_SIZE; ++i) image[i] = static_cast<uint8_t>(0x40 + i);
    // A tag that names no buffer: the record keeps reading its own input.
    VwSetData(image.data(), s.proc);
    std::array<uint8_t, VW_SAVE_DATA_SIZE> back;
    VwGetData(back.data(), s.proc);
    for (int i = 0; i < VW_SAVE_DATA_SIZE; ++i) {
        // Bytes 12 to 15 are the tag, which the record writes from its own state instead of
        // repeating the image.
        if (i >= 12 && i < 16) continue;
        EXPECT_EQ(back[i], image[i]) << "offset " << i;
    }

    std::array<uint8_t, VW_SAVE_DATA_SIZE> again;
    // The second round feeds back the record's own image, so the whole array can be compared, tag
    // included.
    VwSetData(back.data(), s.proc);
    VwGetData(again.data(), s.proc);
    EXPECT_EQ(again, back);
}

TEST(SaveRecord, IsLittleEndianWithTheFieldsAtTheirOffsets) {
    Stream s(bytes({0xFE, 0xFF, 0x00, 0x41}), 0);
    std::array<uint8_t, VW_SAVE_DATA_SIZE> image = s.save();
    EXPECT_EQ(image[0], 2);  // position after the byte-order mark
    // Low byte first: 0x00 at 16 and 0x06 at 17 make 0x0600.
    EXPECT_EQ(image[16], 0x00);
    EXPECT_EQ(image[17], 0x06);  // readerFlags: RF_UTF16 | RF_BIGENDIAN
}

TEST(AllocProc, GivesNullWhenTheHeapFails) {
    // The failure is used up by one allocation, which is why the next VwAllocProc succeeds.
    HeapFailAllocation(1);
    EXPECT_EQ(VwAllocProc(), nullptr);
    VwProc *p = VwAllocProc();
    EXPECT_NE(p, nullptr);
    VwFreeProc(p);
}

TEST(UserValues, EveryRoutineCallCarriesTheLatestOnes) {
    Stream s("a\tb\n");
    VwStreamSection(nullptr, s.proc);
    s.readAll();
    for (const std::string &e : s.rec.events()) EXPECT_NE(e, "BADUSER");
    // Values the recorder does not know: it sees wrong user values at once.
    VwSetUser(s.rec.user1(), 0, s.proc);
    VwStreamSection(nullptr, s.proc);
    EXPECT_EQ(s.rec.take(), "BADUSER BADUSER");
}

TEST(Exports, TheLibraryExportsExactlyItsTwentyOneNames) {
    std::string command = std::string("nm -D --defined-only ") + TEXTFILTER_LIBRARY;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        // The widths in the scan format are one less than these sizes, leaving room for the
        // closing zero.
        char address[64], type[8], name[256];
        if (sscanf(line, "%63s %7s %255s", address, type, name) == 3) names.insert(name);
    }
    // Without this check a failing nm would look like a library with different exports.
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected = {
        "VwGetRtns",       "VwGetInfo",        "VwAllocProc",          "VwFreeProc",
        "VwLocalUp",       "VwLocalDown",      "VwSetSoRtn",           "VwSetUser",
        "VwGetData",       "VwSetData",        "VwStreamOpen",         "VwStreamSection",
        "VwStreamRead",    "VwStreamTell",     "VwStreamSeek",         "VwStreamClose",
        "VwDoSpecial",     "SODummy",          "VwGetSectionDataFunc", "VwSetSectionDataFunc",
        "VwStreamReadRecord"};
    // Equality works both ways: a missing name fails, and so does a helper that has become
    // visible.
    EXPECT_EQ(names, expected);
}

}  // namespace
