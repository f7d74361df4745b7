// Byte text through the entry points: the read protocol, ReadLine's line ends
// and limit, 7-bit text, form feeds, double-byte pairing and ISO-2022-JP.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelmark.h"
#include "stream.h"

namespace {

// A set with no special treatment: not 7-bit, not right-to-left, without lead bytes. Its value
// also appears inside expected strings as cs(12340100), so the two must change together.
const uint32_t kSingleByteSet = 0x12340100u;
const uint32_t kEsc = 0x1B;

// Options such as the buffer size and the text flags outlive a stream, so they are reset around
// each test.
class ByteText : public ::testing::Test {
  protected:
    void SetUp() override { UTResetHostServices(); }
    void TearDown() override { UTResetHostServices(); }
};

// In the expected events R begins a read, P is a line's break, S a break forced by the line limit
// and E the end. A run of printable text is quoted; a run holding any other unit is shown whole in
// hexadecimal, one 16-bit unit at a time, so a double-byte character appears as one unit such as
// 82A0.
struct ReadCase {
    const char *name;
    uint32_t charset;
    std::string input;
    std::string expected;  // the events of one read that goes on to the end
};

// Each case gets a stream of its own, so no reading state passes from one to the next. A failed
// ASSERT leaves only this helper: the cases after it are skipped, but the calling test goes on.
void expectReads(const std::vector<ReadCase> &cases) {
    for (const ReadCase &c : cases) {
        Stream s(c.input, c.charset);
        ASSERT_EQ(s.openResult, 0) << c.name;
        EXPECT_EQ(s.readAll(), c.expected) << c.name;
    }
}

std::string quoted(const std::string &text) {
    return "\"" + text + "\"";
}

// The second call reports the same pair of events as the first, so nothing is remembered between
// calls.
TEST_F(ByteText, SectionDeclaresOneSectionEveryTime) {
    Stream s("x", kSingleByteSet);
    EXPECT_EQ(VwStreamSection(nullptr, s.proc), 0);
    EXPECT_EQ(VwStreamSection(nullptr, s.proc), 0);
    EXPECT_EQ(s.rec.take(), "section flags section flags");
}

// A line end takes the opposite character after it into the same break, and a doubled one does so
// too: CR CR LF is one break, while CR CR before other text is two. LF LF LF has no opposite
// character and gives three. At the end of input the look ahead finds nothing, so each character
// counts by itself. Empty lines give a break without a text run.
TEST_F(ByteText, LineEndsPairByLookingAhead) {
    const uint32_t cs = kSingleByteSet;
    expectReads({
        {"LF LF", cs, "x\n\ny", "R \"x\" P P \"y\" E"},
        {"CR CR LF", cs, "x\r\r\ny", "R \"x\" P \"y\" E"},
        {"LF LF CR", cs, "x\n\n\ry", "R \"x\" P \"y\" E"},
        {"LF CR", cs, "x\n\ry", "R \"x\" P \"y\" E"},
        {"CR LF", cs, "x\r\ny", "R \"x\" P \"y\" E"},
        {"CR CR", cs, "x\r\ry", "R \"x\" P P \"y\" E"},
        {"LF LF LF", cs, "x\n\n\ny", "R \"x\" P P P \"y\" E"},
        {"ends LF LF", cs, "x\n\n", "R \"x\" P P E"},
        {"ends CR CR", cs, "x\r\r", "R \"x\" P P E"},
        {"ends LF", cs, "x\n", "R \"x\" P E"},
        {"no line end", cs, "x", "R \"x\" E"},
        {"empty lines", cs, "\n\n", "R P P E"},
        {"NUL dropped", cs, bytes({'a', 0, 'b', '\n'}), "R \"ab\" P E"},
        {"controls kept", cs, bytes({'a', 1, 0x1F, 0x7F, 0xFF}), "R [0061 0001 001F 007F 00FF] E"},
        {"tab", cs, "a\tb", "R \"a\" tab \"b\" E"},
    });
}

// What the host had received when each read of its file began.
struct ReadsWatched {
    // The file's read entry is a plain function pointer and can carry no state, so the watcher
    // keeps its own in statics. All three must be set for the current stream before the watcher is
    // installed.
    static Stream *stream;
    static std::vector<std::string> seen;
    // The file's own read function, to which the watcher passes each call on.
    static int32_t (*read)(HostFile *, uint8_t *, uint32_t, uint32_t *);
    static int32_t watch(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got) {
        std::string events;
        for (const std::string &e : stream->rec.events())
            events += (events.empty() ? "" : " ") + e;
        // Recorded before the read is passed on, so the entry shows what the host had while the
        // new bytes were still outstanding.
        seen.push_back(events);
        return read(f, dst, want, got);
    }
};
Stream *ReadsWatched::stream = nullptr;
std::vector<std::string> ReadsWatched::seen;
int32_t (*ReadsWatched::read)(HostFile *, uint8_t *, uint32_t, uint32_t *) = nullptr;

// A line's text reaches the host before the filter looks past its line end
// for the other half of a pair: from a pipe, that byte may not have come
// yet. Only the break waits for it.
TEST_F(ByteText, ALineIsOutBeforeTheLookPastItsEnd) {
    const uint32_t kib = 1;  // the line end is the window's last byte
    // The option is set before any stream is opened, so that the window is 1024 bytes.
    UTSetGlobalOption(OPT_BUFFER_KB, &kib, sizeof kib);
    // 255 lines of four bytes make 1020; the four bytes of the case's last line fill the window to
    // exactly 1024, which leaves the look past the line end to a second read.
    std::string lines;
    for (int i = 0; i < 255; ++i)
        lines += "abc\n";
    const struct {
        const char *name;
        std::string last;    // the window's last line, of four bytes
        const char *before;  // how the events end when the next window is read
    } cases[] = {
        {"one run", "xyz\n", "\"xyz\""},
        {"CR", "xyz\r", "\"xyz\""},
        {"with a tab", "x\ty\n", "\"x\" tab \"y\""},
    };
    for (const auto &c : cases) {
        Stream s(lines + c.last + "cd\n", kSingleByteSet);
        ReadsWatched::stream = &s;
        ReadsWatched::seen.clear();
        ReadsWatched::read = s.file.ops.read;
        // Installed after the open, which has already filled the first window. The first recorded
        // entry is therefore the read made for the byte after the last line end.
        s.file.ops.read = ReadsWatched::watch;
        const std::string events = s.readAll(), end = std::string(c.before) + " P \"cd\" P E";
        // Only the tails are compared, because the events of the 255 filler lines come first.
        EXPECT_EQ(events.substr(events.size() - end.size()), end) << c.name;
        ASSERT_FALSE(ReadsWatched::seen.empty()) << c.name;
        const std::string &seen = ReadsWatched::seen[0];
        // The entry must end with the line's text and not yet with P: the text has gone out, and
        // the break is still waiting.
        EXPECT_EQ(seen.substr(seen.size() - std::string(c.before).size()), c.before) << c.name;
    }
}

// The split comes as soon as 1022 bytes are held, before the next byte is considered. A line of
// exactly 1022 bytes thus gives S and then P for its own line end, and 2044 bytes give a second S
// even though only the end follows. Dropped NULs take no room.
TEST_F(ByteText, ALineHoldsAtMost1022Bytes) {
    const std::string full(1022, 'a');
    const std::string nuls = std::string(1022, 'b') + std::string(5, '\0') + "\n";
    expectReads({
        {"1022 then CR LF", kSingleByteSet, full + "\r\n", "R " + quoted(full) + " S P E"},
        {"1023 then LF", kSingleByteSet, full + "c\n", "R " + quoted(full) + " S \"c\" P E"},
        {"NULs do not count", kSingleByteSet, nuls,
         "R " + quoted(std::string(1022, 'b')) + " S P E"},
        {"2044 in one line", kSingleByteSet, full + full,
         "R " + quoted(full) + " S " + quoted(full) + " S E"},
    });
}

// The first read reaches the end because the host never asks to stop. Each later read reports the
// end again without a call to the file.
TEST_F(ByteText, TheEndIsReportedOnceAndRemembered) {
    Stream s("a\nb", kSingleByteSet);
    s.rec.defaultAnswer = 0;  // a host that never stops: the end still ends the read
    EXPECT_EQ(s.read(), "R \"a\" P \"b\" E");
    s.file.takeLog();
    EXPECT_EQ(s.read(), "R E");
    EXPECT_EQ(s.file.takeLog(), "");  // nothing more is read
    EXPECT_EQ(s.read(), "R E");
}

// The end is remembered in the reading state, so restoring a mark taken earlier must clear it as
// well as move the position; otherwise the last read would give only "R E".
TEST_F(ByteText, AReturnToAPointBeforeTheEndReadsOnFromThere) {
    Stream s("a\nb\n", kSingleByteSet);
    EXPECT_EQ(s.read(), "R \"a\" P");
    auto mark = s.save();
    EXPECT_EQ(s.readAll(), "R \"b\" P E");
    EXPECT_EQ(s.read(), "R E");
    s.restore(mark);
    EXPECT_EQ(s.readAll(), "R \"b\" P E");
}

// The text mixes CR LF, LF LF, a tab, a lone CR and a last line without an end, so anything lost
// between two reads would show as a difference.
TEST_F(ByteText, StoppingAtEveryBreakGivesTheSameEventsAsOneLongRead) {
    const std::string text = "first line\r\nsecond\n\nthird\tpart\rlast";
    Stream whole(text, kSingleByteSet);
    Stream stepwise(text, kSingleByteSet);
    // Reading in steps starts many more reads than one long read does, so the events that open a
    // read are left out of the comparison.
    whole.rec.showReadSetup = stepwise.rec.showReadSetup = false;
    EXPECT_EQ(stepwise.readBreakByBreak(), whole.readAll());
}

// Breaks and the end reach the host through the break routine, so without one neither P nor E
// appears. The reader still has to return at each break, and once the text is used up a read gives
// nothing but its opening event. In the last case the byte 0x15 serves as the line end.
TEST_F(ByteText, WithoutAnInstalledBreakRoutineEveryReadEmitsOneChunk) {
    // Every reader: each read ends at its first break, also at the end.
    struct Case {
        std::string input;
        uint32_t charset;
        const char *a;
        const char *b;
    };
    const Case cases[] = {
        {"a\nb\n", kSingleByteSet, "R \"a\"", "R \"b\""},
        {"a\nb\n", 0x10000100u, "R \"a\"", "R \"b\""},
        {"a\nb\n", CS_UTF8, "R \"a\"", "R \"b\""},
        {bytes({'a', 0, '\n', 0, 'b', 0, '\n', 0}), CS_UTF16LE, "R \"a\"", "R \"b\""},
        {bytes({0xC1, 0x15, 0xC2, 0x15}), 0x40250100u, "R [00C1]", "R [00C2]"},
    };
    for (const Case &c : cases) {
        Stream s(c.input, c.charset);
        // Takes away the break routine of a stream already open; its other routines still record.
        VwSetSoRtn(SORTN_BREAK, nullptr, s.proc);
        EXPECT_EQ(s.read(), c.a) << std::hex << c.charset;
        EXPECT_EQ(s.read(), c.b) << std::hex << c.charset;
        EXPECT_EQ(s.read(), "R") << std::hex << c.charset;
        EXPECT_EQ(s.read(), "R") << std::hex << c.charset;
    }
}

// The direction is announced again at the start of every read, even one that finds only the end.
TEST_F(ByteText, TwelveCharacterSetsAreAlwaysRightToLeft) {
    const uint32_t sets[] = {0x00080106u, 0x00080108u, 0x000C0101u, 0x000C0102u,
                             0x000C0103u, 0x12C40100u, 0x12C60100u, 0x12D00100u,
                             0x135E0100u, 0x14E70100u, 0x14E80100u, 0x800A0100u};
    for (uint32_t cs : sets) {
        Stream s("ab\n", cs);
        EXPECT_EQ(s.read(), "R rtl \"ab\" P") << std::hex << cs;
        EXPECT_EQ(s.readAll(), "R rtl E") << std::hex << cs;
    }
    // The neighbour of 0x14E70100 in the list above stays left-to-right, so sets are matched by
    // value and not by range.
    Stream plain("ab\n", 0x14E60100u);
    EXPECT_EQ(plain.read(), "R \"ab\" P");
}

// Of the nine bytes, 0xE9, 0x1B and 0x08 vanish and nothing takes their place. The tab and the
// form feed come out as their own events, and the line end still breaks.
TEST_F(ByteText, SevenBitTextKeepsPrintableAsciiTabsAndFormFeeds) {
    const std::string line = bytes({'x', 0xE9, 0x09, 'y', 0x1B, 0x0C, 'z', 0x08, '\n'});
    expectReads({
        {"ASCII 7-bit set", 0x10000100u, line, "R \"x\" tab \"y\" page \"z\" P E"},
        {"right-to-left 7-bit set", 0x000C0101u, line, "R rtl \"x\" tab \"y\" page \"z\" P E"},
    });
}

// One bit decides: other bits may be set beside it, and 0x100 alone changes nothing. The outer
// loop repeats the cases for a single-byte, a 7-bit and a double-byte set.
TEST_F(ByteText, AFormFeedBecomesAZeroUnitWhenTheHostAsksForIt) {
    struct Case {
        bool set;
        uint32_t flags;
        const char *expected;
    };
    const Case cases[] = {
        {false, 0, "R \"a\" page \"b\" E"},
        {true, TF_FORMFEED_AS_NUL, "R \"a\" [0000] \"b\" E"},
        {true, TF_FORMFEED_AS_NUL | 1, "R \"a\" [0000] \"b\" E"},
        {true, 0x100, "R \"a\" page \"b\" E"},
    };
    for (uint32_t cs : {kSingleByteSet, 0x10000100u, CS_SHIFTJIS}) {
        for (const Case &c : cases) {
            // An option set by an earlier case would still hold, so each case starts from the
            // defaults; the option must then be in place before the stream is opened.
            UTResetHostServices();
            if (c.set) UTSetGlobalOption(OPT_TEXT_FLAGS, &c.flags, sizeof c.flags);
            Stream s("a\fb", cs);
            EXPECT_EQ(s.readAll(), c.expected) << std::hex << cs << " " << c.flags;
        }
    }
}

// A byte standing alone is proved to be no lead where the next byte would have made a valid trail:
// in Shift-JIS 86 87 40 gives 0086 and 8740, not 8687. In Big5, C7 and C8 are such gaps inside the
// lead range. The set 0x800B0000 counts as double-byte at open but has no lead bytes, so its bytes
// come out singly.
TEST_F(ByteText, LeadBytesJoinTheirTrailByTheDoubleByteSetInEffect) {
    expectReads({
        {"Shift-JIS pair", CS_SHIFTJIS, bytes({0x82, 0xA0, 'a'}), "R [82A0 0061] E"},
        {"Shift-JIS 0x85 is no lead", CS_SHIFTJIS, bytes({0x85, 0x40}), "R [0085 0040] E"},
        {"Shift-JIS ranges", CS_SHIFTJIS,
         bytes({0x81, 0x40, 0x84, 0x40, 0x86, 0x87, 0x40, 0x9F, 0x40, 0xA0,
                0xE0, 0x40, 0xEA, 0x40, 0xEB, 0xED, 0x40, 0xEE, 0x40, 0xEF,
                0xF0, 0x40, 0xF9, 0x40, 0xFA, 0x40, 0xFC, 0x40, 0xFD}),
         "R [8140 8440 0086 8740 9F40 00A0 E040 EA40 00EB ED40 EE40 00EF F040 F940 FA40 FC40 "
         "00FD] E"},
        {"GBK ranges", CS_GBK, bytes({0x80, 0x81, 0x40, 0xFE, 0x40, 0xFF}),
         "R [0080 8140 FE40 00FF] E"},
        {"Unified Hangul ranges", CS_UHC,
         bytes({0x80, 0x81, 0x41, 0xC8, 0x41, 0xC9, 0xA1, 0xFE, 0xA1}),
         "R [0080 8141 C841 C9A1 FEA1] E"},
        {"Big5 ranges", CS_BIG5,
         bytes({0x80, 0x81, 0x40, 0xA0, 0x40, 0xC6, 0x40, 0xC7, 0xC8, 0xC9, 0x40, 0xFA, 0x40, 0xFE,
                0x40, 0xFF}),
         "R [0080 8140 A040 C640 00C7 00C8 C940 FA40 FE40 00FF] E"},
        {"EUC-JP ranges", CS_EUCJP, bytes({0xA0, 0xA1, 0xA1, 0xFE, 0xFE}), "R [00A0 A1A1 FEFE] E"},
        {"a user-defined Shift-JIS character", CS_SHIFTJIS, bytes({'A', 0xF0, 0x9F, 'C'}),
         "R [0041 F09F 0043] E"},
        {"other double-byte set has no lead bytes", 0x800B0000u, bytes({0x82, 0xA0}),
         "R [0082 00A0] E"},
        {"single-byte set", kSingleByteSet, bytes({0x82, 0xA0}), "R [0082 00A0] E"},
    });
}

// In Shift-JIS 81 7F 81 80 gives 0081 007F 8180, since 7F is a hole between two trail ranges.
// Because the refused byte is handled afresh, a tab is still a tab and ESC ( J is still taken as
// an escape instead of coming out as text.
TEST_F(ByteText, ALeadByteTakesOnlyATrailItsSetAllows) {
    // Each set's trail bounds, just inside and just outside: outside, the lead
    // byte stands alone and the next byte is read afresh.
    expectReads({
        {"Shift-JIS", CS_SHIFTJIS,
         bytes(
             {0x81, 0x3F, 0x81, 0x40, 0x81, 0x7E, 0x81, 0x7F, 0x81, 0x80, 0x81, 0xFC, 0x81, 0xFD}),
         "R [0081 003F 8140 817E 0081 007F 8180 81FC 0081 00FD] E"},
        {"GBK", CS_GBK,
         bytes(
             {0x81, 0x3F, 0x81, 0x40, 0x81, 0x7E, 0x81, 0x7F, 0x81, 0x80, 0x81, 0xFE, 0x81, 0xFF}),
         "R [0081 003F 8140 817E 0081 007F 8180 81FE 0081 00FF] E"},
        {"Unified Hangul", CS_UHC,
         bytes({0x81, 0x40, 0x81, 0x41, 0x81, 0x5A, 0x81, 0x5B, 0x81, 0x60, 0x81, 0x61,
                0x81, 0x7A, 0x81, 0x7B, 0x81, 0x80, 0x81, 0x81, 0x81, 0xFE, 0x81, 0xFF}),
         "R [0081 0040 8141 815A 0081 005B 0081 0060 8161 817A 0081 007B 0081 0080 8181 81FE "
         "0081 00FF] E"},
        {"Big5", CS_BIG5,
         bytes({0xA1, 0x3F, 0xA1, 0x40, 0xA1, 0x7E, 0xA1, 0x7F, 0xA1, 0x80, 0xA1, 0xA1, 0xA1, 0xFE,
                0xA1, 0xFF}),
         "R [00A1 003F A140 A17E 00A1 007F 00A1 0080 A1A1 A1FE 00A1 00FF] E"},
        {"EUC-JP", CS_EUCJP, bytes({0xA1, 0xA0, 0xA1, 0xA1, 0xA1, 0xFE, 0xA1, 0xFF}),
         "R [A100 00A0 A1A1 A1FE A100 00FF] E"},
        {"ISO-2022-JP", kSingleByteSet, bytes({kEsc, '$', 'B', 0x30, 0x21, 0x30, 0x7E, 0x30, 0x7F}),
         "R [3021 307E 0030 007F] E"},
        {"a space keeps its place", CS_SHIFTJIS, bytes({'W', 0x81, ' ', 'Z'}),
         "R [0057 0081 0020 005A] E"},
        {"a tab keeps its role", CS_SHIFTJIS, bytes({'a', 0x81, 0x09, 'b'}),
         "R [0061 0081] tab \"b\" E"},
        {"ESC keeps its role", CS_SHIFTJIS, bytes({0x81, kEsc, '(', 'J', 'a'}), "R [0081 0061] E"},
    });
}

// 8E followed by a katakana byte gives that byte alone as the unit: 8E B1 becomes 00B1. E0 lies
// outside the range, so 8E stands alone and E0 leads the next pair. The rule hangs on the set the
// file was opened with, not the set in effect: it still holds during a JIS designation and after
// ESC ( B has ended double-byte reading.
TEST_F(ByteText, TheEucJpSingleShiftGivesHalfWidthKatakana) {
    expectReads({
        {"8E B1", CS_EUCJP, bytes({0x8E, 0xB1, 'a'}), "R [00B1 0061] E"},
        {"8E E0 A1", CS_EUCJP, bytes({0x8E, 0xE0, 0xA1}), "R [008E E0A1] E"},
        {"8E last", CS_EUCJP, bytes({'a', 0x8E, '\n', 'b'}), "R [0061 008E] P \"b\" E"},
        {"only for EUC-JP files", CS_SHIFTJIS, bytes({0x8E, 0xB1}), "R [8EB1] E"},
        {"before the pairs of a designation", CS_EUCJP,
         bytes({kEsc, '$', 'B', 0x30, 0x22, 0x8E, 0xD7, 0x30, 0x21}), "R [3022 00D7 3021] E"},
        {"without a double-byte set", CS_EUCJP,
         bytes({kEsc, '(', 'B', 'a', 'b', 'c', 'd', 'e', 'f', 'g',  'h',
                'i',  'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 0x8E, 0xB1}),
         "R [0061 0062 0063 0064 0065 0066 0067 0068 0069 006A 006B 006C 006D 006E 006F 0070 "
         "0071 00B1] E"},
    });
}

// In EUC-JP a lead byte's value alone is the single-shifted katakana's unit,
// so a lead byte without its trail comes as a pair with a zero trail.
TEST_F(ByteText, AnEucJpLeadByteWithoutItsTrailIsToldFromAKatakana) {
    const std::string head(1021, 'a');
    // The opening bracket and 1021 units of 'a', left unclosed so that a case can add the last
    // unit and the bracket. They are in hexadecimal because that last unit is not printable.
    const std::string units = "[" + [&] {
        std::string s;
        for (int i = 0; i < 1021; ++i)
            s += "0061 ";
        return s;
    }();
    expectReads({
        {"before a space", CS_EUCJP, bytes({'a', 'b', 0xB0, ' ', 'c', 'd'}),
         "R [0061 0062 B000 0020 0063 0064] E"},
        {"the katakana", CS_EUCJP, bytes({'a', 'b', 0x8E, 0xB0, ' ', 'c', 'd'}),
         "R [0061 0062 00B0 0020 0063 0064] E"},
        {"before a line end", CS_EUCJP, bytes({0xDF, '\n', 'b'}), "R [DF00] P \"b\" E"},
        {"at the end of input", CS_EUCJP, bytes({'a', 0xFE}), "R [0061 FE00] E"},
        {"cut at the line limit", CS_EUCJP, head + bytes({0xC4, ' ', 'b'}),
         "R " + units + "C400] S \" b\" E"},
        {"under a designation, JIS X 0208", CS_EUCJP, bytes({kEsc, '$', 'B', 0x30, 0x21, 0x30}),
         "R [3021 0030] E"},
        {"in Shift-JIS the byte", CS_SHIFTJIS, bytes({0x82, ' '}), "R [0082 0020] E"},
    });
}

// A line end is never swallowed as a trail: 82 0A gives 0082 and then the break, and CR LF after a
// lead is still a single break.
TEST_F(ByteText, ALeadByteThatEndsALineAtALineEndStandsAlone) {
    expectReads({
        {"before LF", CS_SHIFTJIS, bytes({'a', 0x82, '\n', 'b', 'c'}), "R [0061 0082] P \"bc\" E"},
        {"before CR LF", CS_SHIFTJIS, bytes({0x82, '\r', '\n', 'b'}), "R [0082] P \"b\" E"},
        {"at the end of input", CS_SHIFTJIS, bytes({'a', 0x82}), "R [0061 0082] E"},
    });
}

// When the last byte that fits is a lead, one more byte is taken from the input, so a line can use
// 1023 bytes. If that byte is no trail, it is given back and begins the next line with its usual
// meaning: a space is text, a line end gives P straight after S, and a zero is dropped.
TEST_F(ByteText, ACharacterCutByTheLineLimitIsEmittedWhole) {
    // 1021 bytes, so that the lead byte after them is the 1022nd and fills the line.
    const std::string head(1021, 'a');
    const std::string units = "[" + [&] {
        std::string s;
        for (int i = 0; i < 1021; ++i)
            s += "0061 ";
        return s;
    }();
    expectReads({
        {"trail from the input", CS_SHIFTJIS, head + bytes({0x82, 0xA0, 'b', '\n'}),
         "R " + units + "82A0] S \"b\" P E"},
        {"no trail left", CS_SHIFTJIS, head + bytes({0x82}), "R " + units + "0082] S E"},
        {"a zero is given back and dropped", CS_SHIFTJIS, head + bytes({0x82, 0x00, 'b'}),
         "R " + units + "0082] S \"b\" E"},
        {"a byte that is no trail begins the next line", CS_SHIFTJIS,
         head + bytes({0x82, ' ', 'b', '\n'}), "R " + units + "0082] S \" b\" P E"},
        {"so does a line end", CS_SHIFTJIS, head + bytes({0x82, '\n', 'b'}),
         "R " + units + "0082] S P \"b\" E"},
        {"a single shift takes its katakana byte", CS_EUCJP, head + bytes({0x8E, 0xB1, 'c'}),
         "R " + units + "00B1] S \"c\" E"},
        {"or gives back any other", CS_EUCJP, head + bytes({0x8E, 0xE0, 0xA1}),
         "R " + units + "008E] S [E0A1] E"},
    });
}

// The lead byte is at offset 1021 and the zero after it at 1022. The zero was fetched to complete
// the character and then given back, so a position saved during the break must be 1022, not 1023.
TEST_F(ByteText, ATellAtACutWhoseByteWasGivenBackNamesThatByte) {
    Stream s(std::string(1021, 'a') + bytes({0x82, 0x00, 'b'}), CS_SHIFTJIS);
    uint32_t position = 0;
    s.rec.onBreak = [&](uint32_t kind) {
        // Other breaks are ignored, so they cannot overwrite the position taken at the cut. If no
        // split came, the position would stay 0 and the check would fail.
        if (kind != BREAK_SPLIT) return;
        auto image = s.save();
        // The saved image starts with the position, low byte first: 1022 is 0x03FE, stored as FE
        // 03. Two bytes are enough for so short a file.
        position = image[0] | image[1] << 8;
    };
    s.read();
    EXPECT_EQ(position, 1022u);
}

TEST_F(ByteText, Iso2022JpEscapesSwitchTheDoubleByteSet) {
    // The mark that follows a text run sent while the katakana shift is on. A run without it
    // belongs to the stream's own set.
    const std::string kana = "@" + std::string("000A0104");
    expectReads({
        {"double-byte stretch", kSingleByteSet,
         bytes({kEsc, '$', 'B', 0x30, 0x21, kEsc, '(', 'B', 'A'}), "R [3021 0041] E"},
        {"older designation", kSingleByteSet, bytes({kEsc, '$', '@', 0x30, 0x21}), "R [3021] E"},
        {"ESC ( J ends it", kSingleByteSet,
         bytes({kEsc, '$', 'B', 0x30, 0x21, kEsc, '(', 'J', 'A'}), "R [3021 0041] E"},
        {"designation lasts across lines", kSingleByteSet,
         bytes({kEsc, '$', 'B', 0x30, 0x21, '\n', 0x30, 0x22, '\n', kEsc, '(', 'B', 'x'}),
         "R [3021] P [3022] P \"x\" E"},
        {"ESC ( B ends a set chosen at open", CS_SHIFTJIS, bytes({kEsc, '(', 'B', 0x82, 0xA0}),
         "R [0082 00A0] E"},
        {"katakana shift", kSingleByteSet,
         bytes({'a', 'b', kEsc, '(', 'I', '1', '2', kEsc, '(', 'B', 'c'}),
         "R \"ab\" cs(000A0104) \"12\"" + kana + " cs(12340100) \"c\" E"},
        {"katakana shift stops at the line end", kSingleByteSet,
         bytes({kEsc, '(', 'I', '1', '\n', '2'}), "R cs(000A0104) \"1\"" + kana + " P \"2\" E"},
        {"tab inside katakana", kSingleByteSet, bytes({kEsc, '(', 'I', '1', '\t', '2'}),
         "R cs(000A0104) \"1\"" + kana + " tab \"2\"" + kana + " E"},
        {"katakana inside a double-byte stretch", kSingleByteSet,
         bytes({kEsc, '$', 'B', kEsc, '(', 'I', '1', kEsc, '(', 'B'}),
         "R cs(000A0104) \"1\"" + kana + " cs(12340100) E"},
        {"unknown escape", kSingleByteSet, bytes({kEsc, 'x', 'y', 'z'}),
         "R [001B 0078 0079 007A] E"},
        {"unknown escape under a designation leads", kSingleByteSet,
         bytes({kEsc, '$', 'B', kEsc, 'x', 'y', 'z'}), "R [1B78 797A] E"},
        {"unknown escape ends katakana", kSingleByteSet,
         bytes({kEsc, '(', 'I', '1', kEsc, 'x', 'y'}),
         "R cs(000A0104) \"1\"" + kana + " cs(12340100) [001B 0078 0079] E"},
        {"DEL leads under a designation, in a katakana shift too", kSingleByteSet,
         bytes({kEsc, '$', 'B', 0x7F, 0x30, kEsc, '(', 'I', '1', '2', '3', '4',  '5',
                '6',  '7', '8', '9',  '1',  '2',  '3', '4', '5', '6', '7', 0x7F, 0x31}),
         "R [7F30] cs(000A0104) [0031 0032 0033 0034 0035 0036 0037 0038 0039 0031 0032 0033 0034 "
         "0035 0036 0037 7F31]@000A0104 E"},
        {"ESC near the line end", kSingleByteSet, bytes({'a', kEsc, '$'}), "R [0061 001B 0024] E"},
        {"two escapes in a row", kSingleByteSet,
         bytes({kEsc, '$', 'B', kEsc, '(', 'B', 'A', kEsc, '(', 'I', kEsc, '$', 'B', 0x30, 0x21}),
         "R \"A\" cs(000A0104) cs(12340100) [3021] E"},
    });
}

// What counts is that a double-byte set is in effect, not that it has lead bytes: 0x800B0000 has
// none and still drops the backspace. Dropping it leaves one unbroken run.
TEST_F(ByteText, BackspaceIsKeptOnlyWithoutADoubleByteSet) {
    expectReads({
        {"no set", kSingleByteSet, bytes({'a', 0x08, 'b'}), "R [0061 0008 0062] E"},
        {"Shift-JIS", CS_SHIFTJIS, bytes({'a', 0x08, 'b'}), "R \"ab\" E"},
        {"set without lead bytes", 0x800B0000u, bytes({'a', 0x08, 'b'}), "R \"ab\" E"},
    });
}

// The mark lies after the first line, past the escape that began the pairs, so reading on from
// there cannot find the designation again. By the end ESC ( B has switched it off; the restore has
// to bring it back, or 30 22 would come out as two characters instead of 3022.
TEST_F(ByteText, AReturnInsideADoubleByteStretchRestoresTheDesignation) {
    const std::string text = bytes(
        {kEsc, '$', 'B', 0x30, 0x21, '\n', 0x30, 0x22, '\n', kEsc, '(', 'B', 0x30, 0x23, '\n'});
    Stream s(text, kSingleByteSet);
    EXPECT_EQ(s.read(), "R [3021] P");
    auto mark = s.save();
    EXPECT_EQ(s.readAll(), "R [3022] P \"0#\" P E");
    s.restore(mark);
    EXPECT_EQ(s.readAll(), "R [3022] P \"0#\" P E");
}

}  // namespace
