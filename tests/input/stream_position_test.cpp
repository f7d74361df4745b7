// VwStreamTell, VwStreamSeek and VwStreamClose through the entry points.

#include <gtest/gtest.h>

#include <string>

#include "pelmark.h"
#include "process_heap.h"
#include "stream.h"

namespace {

// Checks that a saved stream position can be returned to, what that costs in host calls and
// allocations, and what the entry points do without an open stream. The Stream helper runs the
// filter over an in-memory file and gives the runs and breaks as text. A position is saved as an
// image; returning means putting the image back first and then seeking, which restore does in one
// step.
const uint32_t kSingleByteSet = 0x12340100u;

class StreamPosition : public ::testing::Test {
  protected:
    void SetUp() override { UTResetHostServices(); }
};

TEST_F(StreamPosition, ReturningInsideTheWindowRepeatsTheTextWithoutHostCalls) {
    Stream s("one\ntwo\nthree\nand the rest\n", kSingleByteSet);
    EXPECT_EQ(s.read(), "R \"one\" P");
    // Drops the calls made by the open and the first read, so the final check covers the save, the
    // reads and the return.
    s.file.takeLog();
    auto mark = s.save();
    EXPECT_EQ(s.read(), "R \"two\" P");
    EXPECT_EQ(s.read(), "R \"three\" P");
    s.restore(mark);
    EXPECT_EQ(s.read(), "R \"two\" P");
    EXPECT_EQ(s.file.takeLog(), "");
}

TEST_F(StreamPosition, ReturningOutsideTheWindowRepositionsTheHostFile) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "line " + std::to_string(i) + "\n";
    Stream s(text, kSingleByteSet);
    EXPECT_EQ(s.read(), "R \"line 0\" P");
    auto mark = s.save();
    s.readAll();
    s.file.takeLog();
    s.restore(mark);
    EXPECT_EQ(s.file.takeLog(), "seek(0,7)");
    EXPECT_EQ(s.read(), "R \"line 1\" P");
}

TEST_F(StreamPosition, AFailingHostSeekIsPassedOn) {
    std::string text(5000, 'x');
    Stream s(text, kSingleByteSet);
    auto mark = s.save();
    s.readAll();
    // Makes the very next host seek fail, however many came before.
    s.file.failingSeeks = {s.file.seeks + 1};
    VwSetData(mark.data(), s.proc);
    EXPECT_EQ(VwStreamSeek(nullptr, s.proc), -1);
    // The image is not set again: the wanted position survives the failed attempt, so repeating
    // the call is enough.
    EXPECT_EQ(VwStreamSeek(nullptr, s.proc), 0);
}

TEST_F(StreamPosition, WithNoOpenStreamTheOperationsDoNothing) {
    Stream failed("", kSingleByteSet);  // empty: the open fails
    ASSERT_EQ(failed.openResult, ERR_EMPTY_FILE);
    Stream closed("text", kSingleByteSet);
    VwStreamClose(nullptr, closed.proc);
    for (Stream *s : {&failed, &closed}) {
        auto before = s->save();
        EXPECT_EQ(VwStreamTell(nullptr, s->proc), 0);
        EXPECT_EQ(VwStreamRead(nullptr, s->proc), 0);
        EXPECT_EQ(s->rec.take(), "");
        // Of these calls only the seek reports an error; closing again, even twice, changes
        // nothing in the saved image.
        EXPECT_EQ(VwStreamSeek(nullptr, s->proc), -1);
        VwStreamClose(nullptr, s->proc);
        VwStreamClose(nullptr, s->proc);
        EXPECT_EQ(s->save(), before);
        EXPECT_EQ(s->file.takeLog(), "");
    }
}

TEST_F(StreamPosition, AStreamTakesThreeAllocationsAndReadingTakesNone) {
    struct Case {
        std::string bytes;
        uint32_t charset;
    };
    // About 20 KB, some ten windows, so reading and returning to the start go through many
    // refills.
    std::string long_text;
    for (int i = 0; i < 2000; ++i)
        long_text += "line " + std::to_string(i) + "\r\n";
    const Case cases[] = {{long_text, kSingleByteSet},
                          {long_text, CS_UTF8},
                          {long_text, 0x40250100u},
                          {long_text, CS_SHIFTJIS},
                          {std::string("\xFF\xFE") + long_text, 0}};
    for (const Case &c : cases) {
        int64_t live = HeapLiveBlocks();
        // This count includes blocks since freed, so a temporary allocation during reading would
        // show too.
        uint64_t allocations = HeapAllocationCount();
        {
            Stream s(c.bytes, c.charset);
            EXPECT_EQ(HeapAllocationCount() - allocations, 3u);
            auto mark = s.save();
            s.readBreakByBreak();
            s.restore(mark);
            s.readAll();
            EXPECT_EQ(HeapAllocationCount() - allocations, 3u) << "reads allocated";
        }
        // Checked after the inner block, once the stream's destructor has run.
        EXPECT_EQ(HeapLiveBlocks(), live);
    }
}

}  // namespace
