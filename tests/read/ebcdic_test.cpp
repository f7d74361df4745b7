// The EBCDIC reader through the entry points: byte rules, its limits of 1023
// characters and 11 tabs, the CR LF rule and form feeds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelmark.h"
#include "resume.h"
#include "stream.h"

namespace {

const uint32_t kEbcdic37 = 0x40250100u;
// Graphic bytes are expected back with their value unchanged, so C1 gives the unit 00C1. The
// expected events are therefore written as hex EBCDIC codes, not as letters.
const int g = 0xC1, h = 0xC2, k = 0xC3;  // graphic bytes

class Ebcdic : public ::testing::Test {
  protected:
    void SetUp() override { UTResetHostServices(); }
    void TearDown() override { UTResetHostServices(); }
};

std::string repeat(const std::string &piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The space goes before every unit but the first, so hexRun(2) gives "[00C1 00C1]". A count of 0
// would give "[]".
std::string hexRun(int count, const char *unit = "00C1") {
    std::string out = "[";
    for (int i = 0; i < count; ++i)
        out += std::string(i ? " " : "") + unit;
    return out + "]";
}

// LF (25) or NL (15) ends a line by itself, and CR (0D) adds nothing. CR CR LF is therefore one
// line end, and a graphic between CR and LF makes no difference. Unlike the byte text reader, no
// pairing is needed. Bytes 40 to FE are kept as graphics; 05 and 29 are both tabs, while their
// neighbours 26 and 2A are dropped.
TEST_F(Ebcdic, ByteRules) {
    struct Case {
        const char *name;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"NL ends a line", bytes({g, h, 0x15, k}), "R [00C1 00C2] P [00C3] E"},
        {"CR LF ends a line", bytes({g, 0x0D, 0x25, h}), "R [00C1] P [00C2] E"},
        {"LF alone ends a line", bytes({g, 0x25, h}), "R [00C1] P [00C2] E"},
        {"LF line ends, as iconv writes them", bytes({g, h, 0x25, k, 0x25}),
         "R [00C1 00C2] P [00C3] P E"},
        {"CR alone is dropped", bytes({g, 0x0D, h}), "R [00C1 00C2] E"},
        {"CR CR LF", bytes({g, 0x0D, 0x0D, 0x25}), "R [00C1] P E"},
        {"CR g LF", bytes({g, 0x0D, h, 0x25}), "R [00C1 00C2] P E"},
        {"LF LF is two line ends", bytes({g, 0x25, 0x25, h}), "R [00C1] P P [00C2] E"},
        {"ends with NL", bytes({g, 0x15}), "R [00C1] P E"},
        {"tabs", bytes({g, 0x05, h, 0x29, k}), "R [00C1] tab [00C2] tab [00C3] E"},
        {"form feed", bytes({g, 0x0C, h}), "R [00C1] page [00C2] E"},
        {"dropped controls", bytes({g, 0xFF, 0x3F, 0x00, 0x01, 0x16, 0x26, 0x2A, h}),
         "R [00C1 00C2] E"},
        {"graphic bounds", bytes({0x3F, 0x40, 0xFE, 0xFF}), "R [0040 00FE] E"},
    };
    for (const Case &c : cases) {
        Stream s(c.input, kEbcdic37);
        EXPECT_EQ(s.readAll(), c.expected) << c.name;
    }
}

// The cut comes as soon as a limit is reached, even if the input is used up, hence S directly
// before E. Form feeds share the tab limit. The last row reads 2046 bytes but keeps 1023, so it is
// cut once, at the end: the limit counts characters kept, not bytes read.
TEST_F(Ebcdic, ChunksAreCutAfter1023CharactersOr11Tabs) {
    struct Case {
        const char *name;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"1023 graphics", std::string(1023, static_cast<char>(g)), "R " + hexRun(1023) + " S E"},
        {"1024 graphics", std::string(1024, static_cast<char>(g)),
         "R " + hexRun(1023) + " S [00C1] E"},
        {"eleven tabs", std::string(11, 0x05), "R " + repeat("tab ", 11) + "S E"},
        {"ten tabs", std::string(10, 0x05), "R " + repeat("tab ", 10) + "E"},
        {"form feeds count as tabs", std::string(11, 0x0C), "R " + repeat("page ", 11) + "S E"},
        {"dropped bytes count toward nothing", repeat(bytes({g, 0xFF}), 1023),
         "R " + hexRun(1023) + " S E"},
    };
    for (const Case &c : cases) {
        Stream s(c.input, kEbcdic37);
        EXPECT_EQ(s.readAll(), c.expected) << c.name;
    }
}

// The option is set before the stream is opened, and the fixture clears it again afterwards. As
// with byte text, the zero unit is a chunk of its own between its neighbours.
TEST_F(Ebcdic, AFormFeedBecomesAZeroUnitWhenTheHostAsksForIt) {
    uint32_t flags = TF_FORMFEED_AS_NUL;
    UTSetGlobalOption(OPT_TEXT_FLAGS, &flags, sizeof flags);
    Stream s(bytes({g, 0x0C, h}), kEbcdic37);
    EXPECT_EQ(s.readAll(), "R [00C1] [0000] [00C2] E");
}

// A zero answer means go on. The three zeros are used up by P and the first two E events; the
// third E meets the default answer, which stops the read. This differs from the byte text reader,
// where the end closes the read whatever the host answers.
TEST_F(Ebcdic, TheEndIsReportedUntilTheHostStops) {
    Stream s(bytes({g, 0x15}), kEbcdic37);
    s.rec.answers = {0, 0, 0};
    EXPECT_EQ(s.read(), "R [00C1] P E E E");
    EXPECT_EQ(s.read(), "R E");
}

TEST_F(Ebcdic, EveryBreakCanBeReturnedTo) {
    // The text brings about several kinds of break: CR LF, two NLs in a row, a cut after the
    // eleventh of twelve tabs, a cut within the 1100 graphics, and an end of input without a line
    // end.
    std::string text = bytes({g, 0x0D}) + bytes({0x25, h, 0x15, 0x15}) + std::string(12, 0x05) +
                       std::string(1100, static_cast<char>(k)) + bytes({0x0D, 0x25, g});
    expectEveryBreakResumes(text, kEbcdic37);
    // The same bytes are run under a second character set, so that resuming is not shown for one
    // set number alone.
    expectEveryBreakResumes(text, 0x44020100u);
}

}  // namespace
