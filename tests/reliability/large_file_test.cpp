// A file of 4 GiB + 1 MiB that makes its bytes on demand (no disk), read to
// the end through 64-bit refills: the text comes in order past 4 GiB, also
// paragraph by paragraph with a right-to-left probe at every read, and a
// return to a break saved past 4 GiB, or from past 4 GiB to one saved just
// before it, repeats what followed it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pelmark.h"
#include "textfilter.h"

namespace {

const int64_t k4GiB = int64_t{1} << 32;
const int64_t kFileBytes = k4GiB + (1 << 20);

// Characters per line: a ten-digit line number, letters, and LF.
const int kLineChars = 1000;
const int kDigits = 10;

// The file: line n holds n in ten digits, then letters, then LF, each
// character in unitBytes bytes (1, or 2 for UTF-16LE).
struct VirtualFile {
    HostFile ops;  // first member: the filter sees this
    int unitBytes;
    int64_t lineBytes;
    int64_t position = 0;
    std::string line;  // the bytes of one line, its number written in on demand

    explicit VirtualFile(int bytesPerUnit);

    void writeNumber(int64_t n) {
        for (int k = kDigits - 1; k >= 0; --k, n /= 10)
            line[static_cast<size_t>(k * unitBytes)] = static_cast<char>('0' + n % 10);
    }
};

VirtualFile *self(HostFile *f) {
    return reinterpret_cast<VirtualFile *>(f);
}

int32_t readVirtual(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got) {
    VirtualFile *v = self(f);
    int64_t end = std::min(v->position + want, kFileBytes);
    uint32_t n = 0;
    while (v->position < end) {
        int64_t column = v->position % v->lineBytes;
        int64_t take = std::min(v->lineBytes - column, end - v->position);
        v->writeNumber(v->position / v->lineBytes);
        std::memcpy(dst + n, v->line.data() + column, static_cast<size_t>(take));
        n += static_cast<uint32_t>(take);
        v->position += take;
    }
    *got = n;
    return 0;
}

int32_t seekVirtual(HostFile *f, uint32_t origin, int32_t offset) {
    if (origin != 0 || offset < 0) return 1;
    self(f)->position = offset;
    return 0;
}

int32_t seekVirtual64(HostFile *f, uint32_t origin, int64_t offset) {
    if (origin != 0 || offset < 0) return 1;
    self(f)->position = offset;
    return 0;
}

int32_t tellVirtual(HostFile *f, uint32_t *offset) {
    *offset = static_cast<uint32_t>(self(f)->position);
    return 0;
}

int32_t tellVirtual64(HostFile *f, int64_t *offset) {
    *offset = self(f)->position;
    return 0;
}

int32_t infoVirtual(HostFile *, uint32_t id, void *) {
    return id == FI_USE_SEEK64 ? 0 : 1;
}

VirtualFile::VirtualFile(int bytesPerUnit)
    : ops{}, unitBytes(bytesPerUnit), lineBytes(int64_t{kLineChars} * bytesPerUnit) {
    line.assign(static_cast<size_t>(lineBytes), '\0');
    for (int column = kDigits; column < kLineChars; ++column)
        line[static_cast<size_t>(column * unitBytes)] =
            column == kLineChars - 1 ? '\n' : static_cast<char>('a' + column % 26);
    ops.read = readVirtual;
    ops.seek = seekVirtual;
    ops.tell = tellVirtual;
    ops.getInfo = infoVirtual;
    ops.seek64 = seekVirtual64;
    ops.tell64 = tellVirtual64;
}

// The host: checks that every paragraph is the line after the one before,
// goes on after every break until stopFrom, and stops at every break after.
struct LineChecker {
    int64_t nextLine = 0;
    int64_t stopFrom = 0;
    int digits = 0;      // of the current paragraph's number seen so far
    int64_t number = 0;  // the current paragraph's number
    int64_t lastLine = -1;
    bool ended = false;
    std::string fault;
};

LineChecker *checker = nullptr;

void onTextRun(const uint16_t *units, uint32_t count, uint32_t, uint32_t, uint32_t) {
    for (uint32_t i = 0; i < count && checker->digits < kDigits; ++i, ++checker->digits)
        checker->number = checker->number * 10 + (units[i] - '0');
}

uint32_t onBreak(uint32_t kind, uint32_t, uint32_t, uint32_t) {
    LineChecker &c = *checker;
    if (kind == BREAK_PARAGRAPH) {
        if (c.fault.empty() && c.number != c.nextLine)
            c.fault = "line " + std::to_string(c.number) + " where " + std::to_string(c.nextLine) +
                      " was due";
        c.lastLine = c.number;
        c.nextLine = c.number + 1;
    }
    if (kind == BREAK_END_OF_INPUT) c.ended = true;
    c.digits = 0;
    c.number = 0;
    return kind == BREAK_END_OF_INPUT || c.lastLine >= c.stopFrom ? STOP_ANSWER : 0;
}

template <typename Fn>
void (*routine(Fn fn))(void) {
    return reinterpret_cast<void (*)(void)>(fn);
}

struct Encoding {
    const char *name;
    uint32_t charset;
    int unitBytes;
};

TEST(LargeFile, TextComesInOrderPast4GiBAndABreakSavedThereCanBeReturnedTo) {
    const Encoding encodings[] = {
        {"UTF-8", CS_UTF8, 1},
        {"UTF-16LE", CS_UTF16LE, 2},
        {"windows-1252", 0x14E40100u, 1},
    };
    uint32_t kib = 64;
    UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib);
    for (const Encoding &e : encodings) {
        const int64_t lineBytes = int64_t{kLineChars} * e.unitBytes;
        VirtualFile file(e.unitBytes);
        LineChecker c;
        checker = &c;
        // One long read up to 1 MiB before 4 GiB, then a read per paragraph.
        c.stopFrom = (k4GiB - (1 << 20)) / lineBytes;
        VwProc *p = VwAllocProc();
        uint32_t local = 0;
        VwLocalUp(0, &local, p);
        VwSetSoRtn(SORTN_TEXT_RUN, routine(onTextRun), p);
        VwSetSoRtn(SORTN_BREAK, routine(onBreak), p);
        OpenInfo info = {0, 0, e.charset};
        ASSERT_EQ(VwStreamOpen(&file.ops, 4004, 0, &info, p), 0) << e.name;
        VwStreamSection(nullptr, p);
        const int64_t savedLine = (k4GiB + (1 << 19)) / lineBytes;
        uint8_t image[VW_SAVE_DATA_SIZE];
        uint8_t imageBefore4GiB[VW_SAVE_DATA_SIZE];
        int64_t lineAfterSave = -1;
        int64_t lineAfterEarlySave = -1;
        bool returnedAcross4GiB = false;
        int reads = 0;
        while (!c.ended && c.fault.empty() && reads < 10000) {
            VwStreamRead(nullptr, p);
            ++reads;
            if (reads == 1) {
                // A break just before 4 GiB, returned to from past it below.
                VwStreamTell(nullptr, p);
                VwGetData(imageBefore4GiB, p);
                lineAfterEarlySave = c.nextLine;
            }
            if (lineAfterSave >= 0 && !returnedAcross4GiB && c.lastLine >= savedLine + 10) {
                returnedAcross4GiB = true;
                VwSetData(imageBefore4GiB, p);
                ASSERT_EQ(VwStreamSeek(nullptr, p), 0) << e.name;
                c.nextLine = lineAfterEarlySave;
            }
            if (lineAfterSave < 0 && c.lastLine >= savedLine) {
                // Save at this break, read on a little, then return.
                VwStreamTell(nullptr, p);
                VwGetData(image, p);
                lineAfterSave = c.nextLine;
                for (int k = 0; k < 3; ++k)
                    VwStreamRead(nullptr, p);
                VwSetData(image, p);
                ASSERT_EQ(VwStreamSeek(nullptr, p), 0) << e.name;
                c.nextLine = lineAfterSave;
            }
        }
        VwStreamClose(nullptr, p);
        VwLocalDown(0, &local);
        VwFreeProc(p);
        EXPECT_EQ(c.fault, "") << e.name;
        EXPECT_TRUE(c.ended) << e.name;
        EXPECT_GE(lineAfterSave, 0) << e.name;
        EXPECT_TRUE(returnedAcross4GiB) << e.name;
        // The last whole line is the file's.
        EXPECT_EQ(c.lastLine, kFileBytes / lineBytes - 1) << e.name;
    }
    UTResetHostServices();
}

}  // namespace
