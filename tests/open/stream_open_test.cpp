// VwStreamOpen: the empty-file check, Unicode sniffing, the host mapping for
// three file types and the classification of every character set.

#include <gtest/gtest.h>

#include <string>

#include "input_buffer.h"
#include "memory_file.h"
#include "pelmark.h"
#include "proc.h"
#include "process_heap.h"
#include "stream.h"

namespace {

// Host settings such as the file-type mapping belong to the process, not to a record, so they are
// reset before and after each test; otherwise the mapping one test sets for type 1184 could change
// what a later one sees. The tests share one pattern: build an Opened, open it, then look at the
// record, the OpenInfo and the log of calls the file received.
class StreamOpen : public ::testing::Test {
  protected:
    void SetUp() override { UTResetHostServices(); }
    void TearDown() override { UTResetHostServices(); }
};

// One file, one record and one OpenInfo, joined by open(). The result starts at -100, a value no
// test expects, so a check made without an open fails. The record exists as soon as the object is
// built, which matters to tests that count live heap blocks: a count taken before construction
// does not include it.
struct Opened {
    MemoryFile file;
    VwProc *p = VwAllocProc();
    OpenInfo info{};
    int32_t result = -100;

    Opened(std::string content, uint32_t fileCharset, uint32_t outputCharset = 0)
        : file(std::move(content)) {
        // A marker, so that a test can see that opening leaves the reserved field alone.
        info.reserved = 0xDEADBEEF;
        info.outputCharset = outputCharset;
        info.fileCharset = fileCharset;
    }
    void open(bool withInfo = true, uint32_t fileId = kPlainTextFileId) {
        result = VwStreamOpen(&file.ops, fileId, 0, withInfo ? &info : nullptr, p);
    }
    // The close needs the record, so it comes before the free. Both run in the destructor's body,
    // while the file member is still alive. They also run after a failed open and after a test
    // that has already closed the stream itself.
    ~Opened() {
        VwStreamClose(nullptr, p);
        VwFreeProc(p);
    }
};

// The first member is what the host passes in; the others are what must be found after the open:
// three in the record, and the output set in the OpenInfo.
struct ClassCase {
    uint32_t fileCharset;
    uint16_t readerFlags;
    uint32_t charset;
    uint32_t dbcsCharset;
    uint32_t outputCharset;
};

// The content has no byte-order mark and no zero byte, so sniffing changes nothing and the host's
// set decides. UTF-8 keeps its own set in the record but announces Unicode as output; the UTF-16
// sets become CS_UNICODE in both places and differ only in the byte-order flag. The match is on
// the whole value: 0x40250100 sets RF_EBCDIC, 0x40250101 does not.
TEST_F(StreamOpen, ClassifiesEveryCharacterSet) {
    const uint32_t E = RF_EBCDIC;
    const uint16_t BE = RF_UTF16 | RF_BIGENDIAN;
    const ClassCase cases[] = {
        {CS_UTF8, 0, CS_UTF8, 0, CS_UNICODE},
        {CS_UNICODE, BE, CS_UNICODE, 0, CS_UNICODE},
        {CS_UTF16BE, BE, CS_UNICODE, 0, CS_UNICODE},
        {CS_UTF16LE, RF_UTF16, CS_UNICODE, 0, CS_UNICODE},
        {CS_SHIFTJIS, 0, CS_SHIFTJIS, CS_SHIFTJIS, CS_SHIFTJIS},
        {CS_GBK, 0, CS_GBK, CS_GBK, CS_GBK},
        {CS_UHC, 0, CS_UHC, CS_UHC, CS_UHC},
        {CS_BIG5, 0, CS_BIG5, CS_BIG5, CS_BIG5},
        {CS_EUCJP, 0, CS_EUCJP, CS_EUCJP, CS_EUCJP},
        {0x800B0000u, 0, 0x800B0000u, 0x800B0000u, 0x800B0000u},
        {0x40250100u, E, 0x40250100u, 0, 0x40250100u},
        {0x41110100u, E, 0x41110100u, 0, 0x41110100u},
        {0x41150100u, E, 0x41150100u, 0, 0x41150100u},
        {0x41160100u, E, 0x41160100u, 0, 0x41160100u},
        {0x41180100u, E, 0x41180100u, 0, 0x41180100u},
        {0x411C0100u, E, 0x411C0100u, 0, 0x411C0100u},
        {0x411D0100u, E, 0x411D0100u, 0, 0x411D0100u},
        {0x41290100u, E, 0x41290100u, 0, 0x41290100u},
        {0x41F40100u, E, 0x41F40100u, 0, 0x41F40100u},
        {0x43660100u, E, 0x43660100u, 0, 0x43660100u},
        {0x43670100u, E, 0x43670100u, 0, 0x43670100u},
        {0x44020100u, E, 0x44020100u, 0, 0x44020100u},
        {0x800A0100u, 0, 0x800A0100u, 0, 0x800A0100u},
        {CS_JIS, 0, CS_JIS, 0, CS_JIS},  // never a double-byte set at open
        {0x14E70100u, 0, 0x14E70100u, 0, 0x14E70100u},
        {0x40250101u, 0, 0x40250101u, 0, 0x40250101u},
    };
    for (const ClassCase &c : cases) {
        Opened o("plain text", c.fileCharset);
        o.open();
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.p->readerFlags, c.readerFlags) << std::hex << c.fileCharset;
        EXPECT_EQ(o.p->charset, c.charset) << std::hex << c.fileCharset;
        EXPECT_EQ(o.p->dbcsCharset, c.dbcsCharset) << std::hex << c.fileCharset;
        EXPECT_EQ(o.info.outputCharset, c.outputCharset) << std::hex << c.fileCharset;
        EXPECT_EQ(o.info.fileCharset, c.fileCharset);
        EXPECT_EQ(o.info.reserved, 0xDEADBEEFu);
        // Bytes looked at while sniffing are given back when no mark is found, so reading starts
        // at the first byte.
        EXPECT_EQ(o.p->position, 0u);
    }
}

// The position is the number of mark bytes skipped: 2 for UTF-16, 3 for UTF-8, and 0 where Unicode
// is known only from the zero pattern or not at all.
struct SniffCase {
    std::string bytes;
    uint16_t readerFlags;  // 0xFFFF: not Unicode (the host's set is kept)
    uint32_t charset;
    uint32_t position;
};

// Without a mark, the text is UTF-16 when, within the first sixteen bytes, one side of the byte
// pairs is all zero and the other is not. 41 00 42 00 has its zeros at odd offsets, so it is
// little-endian; 41 00 00 42 has other bytes on both sides and 00 00 on neither, so both fail. An
// incomplete mark such as EF BB 41 42 counts as ordinary text and is not skipped.
TEST_F(StreamOpen, RecognisesByteOrderMarksAndUnmarkedUtf16) {
    const uint16_t NOT = 0xFFFF;
    const uint16_t BE = RF_UTF16 | RF_BIGENDIAN;
    const uint16_t LE = RF_UTF16;
    // Sixteen zeros fill the whole stretch examined, so the "AB" after them cannot supply the
    // non-zero side.
    std::string sixteenZeros(16, '\0');
    // Eight little-endian pairs make sixteen bytes; the 00 41 that follows in its case lies
    // outside the stretch and cannot spoil the pattern.
    std::string leAscii;
    for (int i = 0; i < 8; ++i)
        leAscii += bytes({0x41, 0x00});
    const SniffCase cases[] = {
        {bytes({0xFE, 0xFF}), BE, CS_UNICODE, 2},
        {bytes({0xFE, 0xFF, 0x00, 0x41}), BE, CS_UNICODE, 2},
        {bytes({0xFF, 0xFE, 0x41, 0x00}), LE, CS_UNICODE, 2},
        {bytes({0xEF, 0xBB, 0xBF, 0x41}), 0, CS_UTF8, 3},
        {bytes({0xEF, 0xBB, 0xBF}), 0, CS_UTF8, 3},
        {bytes({0xEF, 0xBB, 0x41, 0x42}), NOT, 0, 0},
        {bytes({0xEF, 0xBB}), NOT, 0, 0},
        {"A", NOT, 0, 0},
        {bytes({0x00, 0x41, 0x00, 0x42}), BE, CS_UNICODE, 0},
        {bytes({0x41, 0x00, 0x42, 0x00}), LE, CS_UNICODE, 0},
        {bytes({0xFF, 0x00, 0x41, 0x00}), LE, CS_UNICODE, 0},
        {bytes({0xFE, 0x00, 0x41, 0x00}), LE, CS_UNICODE, 0},
        {bytes({0x41, 0x00, 0x00, 0x42}), NOT, 0, 0},
        {bytes({0x00, 0x00}), NOT, 0, 0},
        {sixteenZeros + "AB", NOT, 0, 0},
        {leAscii + bytes({0x00, 0x41}), LE, CS_UNICODE, 0},
        {bytes({0x41, 0x00, 0x42}), LE, CS_UNICODE, 0},
    };
    // A set that is not zero, so that "kept" can be told from "never set".
    const uint32_t hostSet = 0x12340100u;
    for (const SniffCase &c : cases) {
        Opened o(c.bytes, hostSet);
        o.open();
        ASSERT_EQ(o.result, 0);
        if (c.readerFlags == NOT) {
            EXPECT_EQ(o.p->readerFlags, 0) << testing::PrintToString(c.bytes);
            EXPECT_EQ(o.p->charset, hostSet) << testing::PrintToString(c.bytes);
            EXPECT_EQ(o.info.outputCharset, hostSet);
        } else {
            EXPECT_EQ(o.p->readerFlags, c.readerFlags) << testing::PrintToString(c.bytes);
            EXPECT_EQ(o.p->charset, c.charset) << testing::PrintToString(c.bytes);
            EXPECT_EQ(o.info.outputCharset, CS_UNICODE);
            EXPECT_EQ(o.info.fileCharset, hostSet) << "the host's set is left as it was";
        }
        EXPECT_EQ(o.p->position, c.position) << testing::PrintToString(c.bytes);
    }
}

// For types 4025, 4003 and 1184 the mapping replaces even a set the host passed in: 4025 with
// CS_SHIFTJIS still opens as CS_UTF8. For type 4009 the host's own set counts, and the output set
// stands in when that is zero.
TEST_F(StreamOpen, ThreeFileTypesAskTheHostMapping) {
    struct Case {
        uint32_t fileId;
        uint32_t preset;
        uint32_t output;
        uint32_t fileCharset;
    };
    const Case cases[] = {
        {4025, CS_SHIFTJIS, 0, CS_UTF8},     {4003, 0, 0, CS_UNICODE}, {1184, 0, 0, 0x40250100u},
        {0x10000 + 4025, 0, 0, CS_UTF8},      // only the low 16 bits name the type
        {4009, 0, CS_SHIFTJIS, CS_SHIFTJIS},  // another type: fileCharset falls back
        {4009, CS_GBK, CS_SHIFTJIS, CS_GBK},
    };
    for (const Case &c : cases) {
        Opened o("text", c.preset, c.output);
        o.open(true, c.fileId);
        EXPECT_EQ(o.info.fileCharset, c.fileCharset) << c.fileId;
        EXPECT_EQ(o.p->charset, c.fileCharset) << c.fileId;
    }
    // The mapping can be changed, and the new set goes through the same classification as one
    // passed in: 0x41F40100 sets RF_EBCDIC.
    UTSetCharSetForFileID(1184, 0x41F40100u);
    Opened mapped("text", 0);
    mapped.open(true, 1184);
    EXPECT_EQ(mapped.p->readerFlags, RF_EBCDIC);
    EXPECT_EQ(mapped.info.outputCharset, 0x41F40100u);
}

// The content starts with a big-endian mark, yet with a null OpenInfo it is neither recognised nor
// skipped, and the character set already in the record stays.
TEST_F(StreamOpen, WithoutOpenInfoNothingIsDetected) {
    Opened o(bytes({0xFE, 0xFF, 0x00, 0x41}), 0);
    o.p->charset = 0x777;
    o.open(false);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.p->readerFlags, 0);
    EXPECT_EQ(o.p->dbcsCharset, 0u);
    EXPECT_EQ(o.p->charset, 0x777u);
    EXPECT_EQ(o.p->position, 0u);
}

// An answer of 0 means yes to both questions. The second is asked only after a 0 to the first, and
// the other file is used only when both are 0.
TEST_F(StreamOpen, ReadsThroughTheAlternativeFileObjectWhenOffered) {
    struct Case {
        int32_t has;
        int32_t alt;
        bool throughAlt;
    };
    const Case cases[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}};
    for (const Case &c : cases) {
        Opened o("outer", 0);
        MemoryFile inner("inner");
        o.file.infoAnswers[FI_HAS_ALT_FILE] = c.has;
        o.file.infoAnswers[FI_ALT_FILE] = c.alt;
        o.file.altFile = &inner;
        o.open();
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.p->input->file, c.throughAlt ? &inner.ops : &o.file.ops);
        std::string expectedOuter =
            c.has == 0 ? "info(4)=0 info(10)=" + std::to_string(c.alt) : "info(4)=1";
        std::string outerLog = o.file.takeLog();
        // Only the start of the log is compared, since an outer file that is read itself goes on
        // to log its seek and reads.
        EXPECT_EQ(outerLog.substr(0, expectedOuter.size()), expectedOuter);
        EXPECT_EQ(inner.log.empty(), !c.throughAlt);
        // The inner file goes out of scope before o does, so the stream over it is closed here,
        // ahead of o's destructor.
        VwStreamClose(nullptr, o.p);
    }
}

// The content is 33 bytes long and a single read of 2048 fetches it all; the empty-file check and
// the sniffing are then served from the window without another call.
TEST_F(StreamOpen, OpeningCallsTheHostOnlyForTheFirstWindow) {
    Opened o("a file of more than sixteen bytes", 0);
    o.open();
    EXPECT_EQ(o.file.takeLog(), "info(4)=1 seek(0,0) info(24)=1 tell=0 read(2048)=33");
}

// A host that has only some bytes yet (a pipe) is asked for no more than the
// pattern of unmarked UTF-16 needs: once both sides hold other bytes than
// zero, the rest of the first sixteen cannot make it. Read a byte at a time:
// the first byte, the second (no byte-order mark), then the pattern's.
TEST_F(StreamOpen, TheUtf16PatternAsksForNoByteThatCannotChangeIt) {
    // The pattern starts again at byte 0, so the two bytes tried as a mark are read twice. In the
    // second case 'e', the eighth byte, is the first non-zero one at an odd offset: 2 + 8 reads.
    const struct {
        std::string bytes;
        int reads;
    } cases[] = {
        {"text", 2 + 2},
        {bytes({'a', 0, 'b', 0, 'c', 0, 'd', 'e'}), 2 + 8},
        {bytes({'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 'h', 0}), 2 + 16},
    };
    for (const auto &c : cases) {
        // The added text keeps the file from ending inside the first sixteen bytes, so the pattern
        // alone decides when reading stops.
        Opened o(c.bytes + "more text after", 0);
        o.file.readChunk = 1;
        o.open();
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.file.reads, c.reads) << o.file.takeLog();
    }
}

// Empty content and a first read that fails give the same error. The OpenInfo keeps both of its
// sets, and the buffer made for the attempt is released again.
TEST_F(StreamOpen, AnEmptyOrUnreadableFileIsRefusedAndLeavesNothingOpen) {
    for (bool failingRead : {false, true}) {
        int64_t live = HeapLiveBlocks();
        Opened o(failingRead ? "data" : "", 0x11, 0x22);
        o.file.failReadFrom = failingRead ? 1 : 0;
        o.open();
        EXPECT_EQ(o.result, ERR_EMPTY_FILE);
        EXPECT_EQ(o.info.outputCharset, 0x22u);
        EXPECT_EQ(o.info.fileCharset, 0x11u);
        EXPECT_EQ(o.p->input, nullptr);
        EXPECT_EQ(o.p->inputAlias, nullptr);
        EXPECT_EQ(HeapLiveBlocks(), live + 1);  // only the record itself
    }
}

// The buffer takes two allocations, and each is made to fail in turn. When the second fails, the
// first must be given back, or the live count would be one higher.
TEST_F(StreamOpen, AnInputBufferThatCannotBeAllocatedIsReported) {
    for (uint64_t nth : {1u, 2u}) {
        Opened o("data", 0);
        int64_t live = HeapLiveBlocks();
        // Armed only after the record exists, so the count starts with the open's own allocations.
        HeapFailAllocation(nth);
        o.open();
        EXPECT_EQ(o.result, ERR_NO_MEMORY);
        EXPECT_EQ(o.p->input, nullptr);
        EXPECT_EQ(HeapLiveBlocks(), live);
    }
}

// The record is opened again with no close in between, so the open itself must release the old
// buffer; the equal block count shows that one was freed for the one gained.
TEST_F(StreamOpen, ASecondOpenReleasesTheFirstStreamsBuffer) {
    Opened o("first", 0);
    o.open();
    int64_t live = HeapLiveBlocks();
    MemoryFile second("second");
    EXPECT_EQ(VwStreamOpen(&second.ops, kPlainTextFileId, 0, &o.info, o.p), 0);
    EXPECT_EQ(HeapLiveBlocks(), live);
    EXPECT_EQ(o.p->input, o.p->inputAlias);
    // The second file is the one read; the first is never called again.
    o.file.takeLog();
    Recorder rec;
    rec.install(o.p);
    VwStreamRead(nullptr, o.p);
    EXPECT_EQ(rec.take(), "R \"second\" E");
    EXPECT_EQ(o.file.takeLog(), "");
}

// Both refusals come before any effect: no call to the file, no allocation, no change to the
// OpenInfo.
TEST_F(StreamOpen, ANullFileOrRecordIsRefusedWithoutATouch) {
    Opened o("data", 0x11, 0x22);
    int64_t live = HeapLiveBlocks();
    EXPECT_EQ(VwStreamOpen(nullptr, kPlainTextFileId, 0, &o.info, o.p), ERR_NO_MEMORY);
    EXPECT_EQ(VwStreamOpen(&o.file.ops, kPlainTextFileId, 0, &o.info, nullptr), ERR_NO_MEMORY);
    EXPECT_EQ(o.p->input, nullptr);
    EXPECT_EQ(o.info.fileCharset, 0x11u);
    EXPECT_EQ(o.file.takeLog(), "");
    EXPECT_EQ(HeapLiveBlocks(), live);
}

// Each field first gets a value a new stream must not inherit. Shift-JIS sets no reader flag, so a
// zero there can only come from clearing the old RF_EBCDIC.
TEST_F(StreamOpen, ResetsTheReadingState) {
    Opened o("text", CS_SHIFTJIS);
    o.p->prevChar = 13;
    o.p->stateFlags = SF_EOF;
    o.p->jisDoubleByte = 1;
    o.p->readerFlags = RF_EBCDIC;
    o.open();
    EXPECT_EQ(o.p->prevChar, 0);
    EXPECT_EQ(o.p->stateFlags, 0);
    EXPECT_EQ(o.p->jisDoubleByte, 0u);
    EXPECT_EQ(o.p->readerFlags, 0);
    EXPECT_EQ(o.p->input, o.p->inputAlias);
}

}  // namespace
