// The UTF-8 and UTF-16 readers through the entry points: decoding, the unit
// classes, limits, CR/LF pairing across chunks and reads, surrogate pairs kept
// whole, and returning to any break.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelmark.h"
#include "resume.h"
#include "stream.h"

namespace {

class UnicodeText : public ::testing::Test {
  protected:
    void SetUp() override { UTResetHostServices(); }
};

// The expected transcript opens a read with R and then gives the runs and breaks in order. P is a
// paragraph end, S a cut at a chunk limit, tab and line are breaks inside the text, and E is the
// end of input. A run of printable ASCII stands in quotes; one unit outside that range turns the
// whole run into bracketed hex, so "a" followed by U+00E9 is [0061 00E9].
struct ReadCase {
    const char *name;
    std::string input;
    std::string expected;
};

// Each case gets its own Stream, so no position or pairing state passes from one to the next. The
// function has to return void because ASSERT_EQ returns from it on failure; the remaining cases of
// the table are then not run, though the calling test goes on.
void expectReads(uint32_t charset, const std::vector<ReadCase> &cases) {
    for (const ReadCase &c : cases) {
        Stream s(c.input, charset);
        ASSERT_EQ(s.openResult, 0) << c.name;
        EXPECT_EQ(s.readAll(), c.expected) << c.name;
    }
}

// Nothing is escaped, so this suits only text that the transcript itself shows in quotes.
std::string quoted(const std::string &text) {
    return "\"" + text + "\"";
}

std::string repeat(const std::string &piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The parentheses matter: with braces the count and the letter would become a vector of two
// elements. The letter may be any unit, and the limit tests pass 0x09 to get a row of tabs.
std::vector<uint16_t> letters(int n, uint16_t letter = 'a') {
    return std::vector<uint16_t>(static_cast<size_t>(n), letter);
}

// The left operand is taken by value and extended, so a chain of several pieces works. A bare
// braced list cannot be an operand of +, which is why callers write out
// std::vector<uint16_t>{...}.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(UnicodeText, Utf8DecodesWellFormedSequencesAndReplacesEachMaximalSubpart) {
    // Three bad bytes give three U+FFFD when the second byte is already not allowed after the
    // first. In E0 9F BF, E0 admits only A0 to BF next, so E0 stands alone and 9F and BF are
    // strays. F0 9F 98 before 'b' is a valid beginning as far as it goes and gives just one.
    const std::string bad3 = "[0061 FFFD FFFD FFFD 0062]";
    expectReads(
        CS_UTF8,
        {
            {"ASCII", "abc", "R \"abc\" E"},
            {"two bytes", bytes({'a', 0xC3, 0xA9}), "R [0061 00E9] E"},
            {"three bytes", bytes({'a', 0xE3, 0x81, 0x82}), "R [0061 3042] E"},
            {"four bytes: a surrogate pair", bytes({'a', 0xF0, 0x9F, 0x98, 0x80, 'b'}),
             "R [0061 D83D DE00 0062] E"},
            {"the first and last of each length",
             bytes({0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBD, 0xF0, 0x90, 0x80,
                    0x80, 0xF4, 0x8F, 0xBF, 0xBF}),
             "R [0080 07FF 0800 FFFD D800 DC00 DBFF DFFF] E"},
            {"the bounds around the surrogates", bytes({0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}),
             "R [D7FF E000] E"},
            {"a stray continuation byte", bytes({'a', 0x80, 'b'}), "R [0061 FFFD 0062] E"},
            {"bytes that start nothing", bytes({'a', 0xC0, 0xC1, 0xF5, 0xFE, 0xFF, 'b'}),
             "R [0061 FFFD FFFD FFFD FFFD FFFD 0062] E"},
            {"an overlong slash", bytes({0xC0, 0xAF}), "R [FFFD FFFD] E"},
            {"overlong after E0", bytes({'a', 0xE0, 0x9F, 0xBF, 'b'}), "R " + bad3 + " E"},
            {"a surrogate value", bytes({'a', 0xED, 0xA0, 0x80, 'b'}), "R " + bad3 + " E"},
            {"overlong after F0", bytes({'a', 0xF0, 0x8F, 0xBF, 0xBF, 'b'}),
             "R [0061 FFFD FFFD FFFD FFFD 0062] E"},
            {"beyond U+10FFFF", bytes({'a', 0xF4, 0x90, 0x80, 0x80, 'b'}),
             "R [0061 FFFD FFFD FFFD FFFD 0062] E"},
            {"an old five-byte form", bytes({'a', 0xF8, 0x88, 0x80, 0x80, 0x80, 'b'}),
             "R [0061 FFFD FFFD FFFD FFFD FFFD 0062] E"},
            {"a truncated sequence is one U+FFFD", bytes({'a', 0xF0, 0x9F, 0x98, 'b'}),
             "R [0061 FFFD 0062] E"},
            {"the byte that ends it starts the next", bytes({'a', 0xE3, 0x81, 0xE3, 0x81, 0x82}),
             "R [0061 FFFD 3042] E"},
            {"a line end keeps its role", bytes({'o', 'n', 'e', 0xF0, 0x0A, 't', 'w', 'o'}),
             "R [006F 006E 0065 FFFD] P \"two\" E"},
            {"a tab keeps its role", bytes({'a', 0xC3, 0x09, 'b'}), "R [0061 FFFD] tab \"b\" E"},
            {"an overlong LF is no line end", bytes({'a', 0xE0, 0x80, 0x8A, 'b'}),
             "R " + bad3 + " E"},
            {"cut short at the end", bytes({'a', 0xC3}), "R [0061 FFFD] E"},
            {"three bytes cut short at the end", bytes({'a', 0xF0, 0x9F, 0x98}), "R [0061 FFFD] E"},
            {"byte-order mark inside", bytes({'a', 0xEF, 0xBB, 0xBF, 'b'}), "R \"ab\" E"},
            {"noncharacters are text", bytes({0xEF, 0xB7, 0x90, 0xEF, 0xB7, 0xAF}),
             "R [FDD0 FDEF] E"},
            {"form feed is text", "a\fb", "R [0061 000C 0062] E"},
            {"NEL is text", bytes({'a', 0xC2, 0x85}), "R [0061 0085] E"},
        });
}

TEST_F(UnicodeText, AStepBackToTheFirstByteOfARefilledWindowCallsNoSeek) {
    // E3 ends the first 2 KiB window; the 'b' that cannot continue it opens
    // the next one and is given back inside it.
    Stream s(std::string(2047, 'a') + bytes({0xE3, 'b'}), CS_UTF8);
    // The cut E3 counts as one unit, so 2047 letters and its U+FFFD fill the chunk at 2048 and the
    // split falls before 'b'.
    EXPECT_EQ(s.readAll(), "R [" + repeat("0061 ", 2047) + "FFFD] S \"b\" E");
    EXPECT_EQ(s.file.takeLog().find("seek"), std::string::npos);
}

// A chunk holds 2048 units, yet a pair after 2046 units moves to the next chunk although it would
// just fit. After 2045 units it stays, and one more unit still follows it. Tabs count as units
// too: 2040 letters and 6 tabs also make 2046, and six tabs are too few to cause a cut of their
// own.
TEST_F(UnicodeText, Utf8PairsStayWholeAtTheChunkLimit) {
    const std::string emoji = bytes({0xF0, 0x9F, 0x98, 0x80});
    // 2045 letters, the two surrogates and 'b' make exactly 2048 units, so 'c' opens the next
    // chunk.
    const std::string fullRun = "[" + repeat("0061 ", 2045) + "D83D DE00 0062]";
    expectReads(
        CS_UTF8,
        {
            {"2046 letters then a pair", std::string(2046, 'a') + emoji,
             "R " + quoted(std::string(2046, 'a')) + " S [D83D DE00] E"},
            {"2045 letters then a pair", std::string(2045, 'a') + emoji + "bc",
             "R " + fullRun + " S \"c\" E"},
            {"tabs and a pair", std::string(2040, 'a') + std::string(6, '\t') + emoji,
             "R " + quoted(std::string(2040, 'a')) + repeat(" tab", 6) + " S [D83D DE00] E"},
        });
}

TEST_F(UnicodeText, AtABreakRightAfterAUtf8PairPrevCharIsItsLowSurrogate) {
    Stream s(bytes({'a', 0xF0, 0x9F, 0x98, 0x80}), CS_UTF8);
    uint16_t prevChar = 0;
    s.rec.onBreak = [&](uint32_t) {
        auto image = s.save();
        // The record is saved while the host is still inside the break call. Its bytes 4 and 5
        // hold the value with the low byte first, so 00 DE reads as 0xDE00.
        prevChar = static_cast<uint16_t>(image[4] | image[5] << 8);
    };
    EXPECT_EQ(s.read(), "R [0061 D83D DE00] E");
    EXPECT_EQ(prevChar, 0xDE00);
}

TEST_F(UnicodeText, ATellAtAUtf8PairThatDidNotFitNamesItsFirstByte) {
    Stream s(std::string(2046, 'a') + bytes({0xF0, 0x9F, 0x98, 0x80}), CS_UTF8);
    uint32_t position = 0;
    s.rec.onBreak = [&](uint32_t kind) {
        // The end of input is a break as well; without this test its later position would
        // overwrite the one taken at the split.
        if (kind != BREAK_SPLIT) return;
        auto image = s.save();
        // Two bytes of the position are enough here, since the whole input is only 2050 bytes
        // long.
        position = image[0] | image[1] << 8;
    };
    s.read();
    EXPECT_EQ(position, 2046u);
}

// CR LF and LF CR each make one paragraph end, but a unit can belong to one pair only: CR LF LF is
// a pair and a single LF, hence two. U+2029 is complete in itself and does not take the LF after
// it.
TEST_F(UnicodeText, Utf8LineEndsSeparatorsAndTabs) {
    expectReads(CS_UTF8,
                {
                    {"CR LF", "a\r\nb", "R \"a\" P \"b\" E"},
                    {"LF CR", "a\n\rb", "R \"a\" P \"b\" E"},
                    {"CR CR", "a\r\rb", "R \"a\" P P \"b\" E"},
                    {"CR LF LF", "a\r\n\nb", "R \"a\" P P \"b\" E"},
                    {"paragraph separator", bytes({'a', 0xE2, 0x80, 0xA9, '\n', 'b'}),
                     "R \"a\" P P \"b\" E"},
                    {"line separator", bytes({'a', 0xE2, 0x80, 0xA8, 'b'}), "R \"a\" line \"b\" E"},
                    {"tab", "a\tb", "R \"a\" tab \"b\" E"},
                    {"ends at a line end", "a\n", "R \"a\" P E"},
                });
}

// Two limits apply, whichever is reached first: 2048 units, tabs included, or eleven tabs. Ten
// tabs therefore run on into 'b' without a cut, while 2047 letters and one tab fill the chunk.
// Byte-order marks are dropped before counting, so 3000 of them after the 'a' cause no split.
TEST_F(UnicodeText, Utf8ChunksAreCutAtTheirLimits) {
    const std::string full(2048, 'x');
    expectReads(
        CS_UTF8,
        {
            {"2048 letters", full + "y", "R " + quoted(full) + " S \"y\" E"},
            {"eleven tabs", repeat("a\t", 11) + "b", "R " + repeat("\"a\" tab ", 11) + "S \"b\" E"},
            {"ten tabs", repeat("\t", 10) + "b", "R " + repeat("tab ", 10) + "\"b\" E"},
            {"2047 letters and a tab", std::string(2047, 'x') + "\tb",
             "R " + quoted(std::string(2047, 'x')) + " tab S \"b\" E"},
            {"dropped marks do not count",
             repeat(bytes({0xEF, 0xBB, 0xBF}), 1) + "a" + repeat(bytes({0xEF, 0xBB, 0xBF}), 3000),
             "R \"a\" E"},
        });
}

// Each read ends at the first half of the pair. The second half must be swallowed when the next
// read starts, so what ended the last line has to be remembered between reads; otherwise the
// second read would begin with an extra P.
TEST_F(UnicodeText, ACrAndItsLfPairAcrossReads) {
    Stream s("a\r\nb\n\rc", CS_UTF8);
    EXPECT_EQ(s.read(), "R \"a\" P");
    EXPECT_EQ(s.read(), "R \"b\" P");
    EXPECT_EQ(s.read(), "R \"c\" E");
}

TEST_F(UnicodeText, TheEndIsReportedUntilTheHostStops) {
    Stream s("ab", CS_UTF8);
    // An answer of 0 tells the reader to go on. Three of them carry it past three reports of the
    // end, and the fourth report stops the read because no answer is left.
    s.rec.answers = {0, 0, 0};
    EXPECT_EQ(s.read(), "R \"ab\" E E E E");
    EXPECT_EQ(s.read(), "R E");
}

TEST_F(UnicodeText, Utf16UnitClassesInBothByteOrders) {
    // Unlike the UTF-8 reader, this one drops what it cannot use without a U+FFFD: lone surrogates
    // and the units FDD0 to FDEF vanish, while their neighbours FDCF and FDF0 stay. A high
    // surrogate is held until the next unit decides: a second high one replaces it, and a tab
    // discards it, leaving the later low one alone. A dropped FEFF still separates CR from LF,
    // giving two paragraph ends.
    const std::vector<std::pair<std::vector<uint16_t>, std::string>> cases = {
        {{'A', 0x0D, 0x0A, 'B'}, "R \"A\" P \"B\" E"},
        {{'A', 0x0D, 0xFEFF, 0x0A, 'B'}, "R \"A\" P P \"B\" E"},
        {{'A', 0xD83D, 0xDE00}, "R [0041 D83D DE00] E"},
        {{'A', 0xD83D, 'B'}, "R \"AB\" E"},
        {{'A', 0xDE00}, "R \"A\" E"},
        {{'A', 0xD83D, 0xD83D, 0xDE00}, "R [0041 D83D DE00] E"},
        {{'A', 0xD83D, 0x09, 0xDE00}, "R \"A\" tab E"},
        {{'A', 0xD83D}, "R \"A\" E"},
        {{'A', 0xFDD0, 0xFDEF, 0xFDCF, 0xFDF0}, "R [0041 FDCF FDF0] E"},
        {{'A', 0x2028, 'B', 0x2029, 'C'}, "R \"A\" line \"B\" P \"C\" E"},
        {{'A', 0x2029, 0x0A, 'C'}, "R \"A\" P P \"C\" E"},
        {{'A', 0x0A, 0x0D, 0x0D}, "R \"A\" P P E"},
        {{'A', 0x0C, 0x00}, "R [0041 000C 0000] E"},
    };
    for (bool bigEndian : {false, true}) {
        uint32_t cs = bigEndian ? CS_UTF16BE : CS_UTF16LE;
        for (const auto &c : cases) {
            Stream s(utf16(c.first, bigEndian), cs);
            EXPECT_EQ(s.readAll(), c.second) << (bigEndian ? "BE " : "LE ") << c.second;
        }
    }
}

TEST_F(UnicodeText, Utf16AnOddLastByteBecomesOneReplacementCharacter) {
    struct Case {
        const char *name;
        std::string input;
        uint32_t charset;
        const char *expected;
    };
    // With charset 0 the byte-order mark selects the byte order and does not appear in the text.
    // In the last case the held D83D is dropped when the odd byte arrives, so one U+FFFD appears
    // and not two.
    const std::vector<Case> cases = {
        {"little-endian", bytes({0x41, 0x00, 0x42}), CS_UTF16LE, "R [0041 FFFD] E"},
        {"big-endian", bytes({0x00, 0x41, 0x42}), CS_UTF16BE, "R [0041 FFFD] E"},
        {"little-endian mark", bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), 0, "R [0041 FFFD] E"},
        {"big-endian mark", bytes({0xFE, 0xFF, 0x00, 0x41, 0x42}), 0, "R [0041 FFFD] E"},
        {"after a line end", bytes({0x41, 0x00, 0x0A, 0x00, 0x42}), CS_UTF16LE,
         "R \"A\" P [FFFD] E"},
        {"after a held high surrogate", bytes({0x41, 0x00, 0x3D, 0xD8, 0x42}), CS_UTF16LE,
         "R [0041 FFFD] E"},
    };
    for (const Case &c : cases) {
        Stream s(c.input, c.charset);
        EXPECT_EQ(s.readAll(), c.expected) << c.name;
        // Read on after the end: the byte is not given again.
        EXPECT_EQ(s.read(), "R E") << c.name;
    }
}

// Reads that found nothing, in a host file's log.
int emptyReads(const std::string &log) {
    int n = 0;
    // The step past each match keeps find from returning the same one for ever.
    for (size_t at = 0; (at = log.find(")=0", at)) != std::string::npos; ++at)
        if (log.rfind("read(", at) != std::string::npos) ++n;
    return n;
}

// The byte that has no partner is the end in hand: the host is asked for
// more as at the end of an even file (a short read is still not the end),
// and the chunk ends with the U+FFFD.
TEST_F(UnicodeText, Utf16AnOddLastByteEndsTheChunkWithoutAskingAgain) {
    for (bool bigEndian : {false, true}) {
        const uint32_t cs = bigEndian ? CS_UTF16BE : CS_UTF16LE;
        // With a value of 1 the host gives a byte at a time, so a unit arrives in two reads and a
        // lone byte in hand does not yet mean that the input is over.
        for (uint32_t readChunk : {0u, 1u}) {
            Stream even(utf16({'A', 'B'}, bigEndian), cs),
                odd(utf16({'A', 'B'}, bigEndian) + "C", cs);
            even.file.readChunk = odd.file.readChunk = readChunk;
            EXPECT_EQ(even.readAll(), "R \"AB\" E");
            EXPECT_EQ(odd.readAll(), "R [0041 0042 FFFD] E");
            // (The right-to-left probe reads to the end first, then the reader.)
            const std::string evenLog = even.file.takeLog(), oddLog = odd.file.takeLog();
            // Only the empty reads are compared, because the odd input is one byte longer and the
            // full logs need not agree.
            EXPECT_EQ(emptyReads(oddLog), emptyReads(evenLog)) << oddLog << "\n" << evenLog;
            // Going on after the end asks again, as an even file does.
            even.rec.continueUntilEnd = odd.rec.continueUntilEnd = false;
            // One answer of 0 takes the read past the first report of the end, so each transcript
            // has two E.
            even.rec.answers = {0};
            odd.rec.answers = {0};
            EXPECT_EQ(even.read(), "R E E");
            EXPECT_EQ(odd.read(), "R E E");
            EXPECT_EQ(emptyReads(odd.file.takeLog()), emptyReads(even.file.takeLog()));
        }
    }
}

// The limit counts units, not bytes: 2048 units are 4096 bytes here, and the cuts fall where the
// UTF-8 ones do. Without a pair at the edge the chunk fills completely, as the 2048 letters before
// the ten 'b' show.
TEST_F(UnicodeText, Utf16PairsStayWholeAtTheChunkLimit) {
    const std::string a2046 = quoted(std::string(2046, 'a'));
    const std::string a2045 = std::string(2045, 'a');
    std::string fullRun = "[" + repeat("0061 ", 2045) + "D83D DE00 0062]";
    const std::vector<std::pair<std::vector<uint16_t>, std::string>> cases = {
        {letters(2046) + std::vector<uint16_t>{0xD83D, 0xDE00}, "R " + a2046 + " S [D83D DE00] E"},
        {letters(2045) + std::vector<uint16_t>{0xD83D, 0xDE00, 'b', 'c'},
         "R " + fullRun + " S \"c\" E"},
        {letters(2048) + letters(10, 'b') + std::vector<uint16_t>{0x0D},
         "R " + quoted(std::string(2048, 'a')) + " S " + quoted(std::string(10, 'b')) + " P E"},
        {letters(2040) + letters(6, 0x09) + std::vector<uint16_t>{0xD83D, 0xDE00},
         "R " + quoted(std::string(2040, 'a')) + repeat(" tab", 6) + " S [D83D DE00] E"},
    };
    for (bool bigEndian : {false, true}) {
        for (const auto &c : cases) {
            Stream s(utf16(c.first, bigEndian), bigEndian ? CS_UTF16BE : CS_UTF16LE);
            EXPECT_EQ(s.readAll(), c.second) << (bigEndian ? "BE" : "LE");
        }
    }
}

TEST_F(UnicodeText, ATellAtAPairThatDidNotFitNamesItsHighSurrogate) {
    Stream s(utf16(letters(2046) + std::vector<uint16_t>{0xD83D, 0xDE00}, false), CS_UTF16LE);
    uint32_t position = 0;
    s.rec.onBreak = [&](uint32_t kind) {
        if (kind != BREAK_SPLIT) return;
        auto image = s.save();
        position = image[0] | image[1] << 8;
    };
    s.read();
    // Positions are byte offsets, so 2046 units put the high surrogate at 4092. An answer of 4094
    // would resume at the low surrogate and lose the pair.
    EXPECT_EQ(position, 2046u * 2);
}

TEST_F(UnicodeText, FlagsChooseTheReaderInOrder) {
    struct Case {
        uint16_t flags;
        // RF_UTF16 wins over RF_EBCDIC, and RF_BIGENDIAN has an effect only together with
        // RF_UTF16. The bytes 41 42 0D 0A pair up as 4241 0A0D or 4142 0D0A; neither contains a
        // unit 000D or 000A, so no paragraph end is reported.
        const char *expected;
    };
    // "AB\r\n" read by each reader; the flags are put in through the save record.
    const Case cases[] = {
        {RF_UTF16 | RF_EBCDIC, "R [4241 0A0D]@14B00000 E"},
        {RF_UTF16 | RF_BIGENDIAN | RF_EBCDIC, "R [4142 0D0A]@14B00000 E"},
        {RF_EBCDIC, "R \"AB\" E"},
        {RF_BIGENDIAN, "R \"AB\" P E"},
    };
    for (const Case &c : cases) {
        Stream s("AB\r\n", 0x12340100u);
        auto image = s.save();
        // Both bytes of the flag word are replaced, low byte first, so the reader sees exactly the
        // flags of the case and none set by opening. This must come before the first read.
        image[16] = static_cast<uint8_t>(c.flags);
        image[17] = static_cast<uint8_t>(c.flags >> 8);
        s.restore(image);
        EXPECT_EQ(s.readAll(), c.expected) << std::hex << c.flags;
    }
}

TEST_F(UnicodeText, Utf16WithoutItsFlagIsReadAsByteText) {
    // The stream is still opened as Unicode, so the result shows that the flag, not the character
    // set, selects the reader.
    Stream s("AB\n", CS_UNICODE);
    auto image = s.save();
    image[17] = 0;  // clear RF_UTF16 and RF_BIGENDIAN
    s.restore(image);
    // Line ends and the end of input as the line reader reports them.
    EXPECT_EQ(s.readAll(), "R \"AB\" P E");
}

TEST_F(UnicodeText, EveryBreakCanBeReturnedTo) {
    // The text meets both limits between its line ends: twelve tabs exceed eleven, and 2100
    // letters exceed 2048 units. The CR LF and LF CR pairs make breaks where the second half is
    // still to come.
    std::string utf8 = "one\r\ntwo\n\rthree\r\r" + repeat("x\t", 12) + std::string(2100, 'y') +
                       bytes({0xE2, 0x80, 0xA9, '\n', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80});
    expectEveryBreakResumes(utf8, CS_UTF8);
    // Here the split falls before a pair that does not fit after 2046 letters, and thirteen tabs
    // force another one. The LF after U+2029 must remain a paragraph end of its own after a return
    // to the break between them.
    std::vector<uint16_t> units = std::vector<uint16_t>{'a', 0x0D, 0x0A, 'b', 0x0A, 0x0D} +
                                  letters(2046) + std::vector<uint16_t>{0xD83D, 0xDE00, 0x0D} +
                                  letters(13, 0x09) + std::vector<uint16_t>{0x2029, 0x0A, 'z'};
    expectEveryBreakResumes(utf16(units, false), CS_UTF16LE);
    expectEveryBreakResumes(utf16(units, true), CS_UTF16BE);
}

}  // namespace
