// Right-to-left detection of UTF-8 and UTF-16 text at the start of every read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelmark.h"
#include "stream.h"

namespace {

const uint16_t kAlef = 0x05D0;    // Hebrew
const uint16_t kArabic = 0x0627;  // Arabic alef

class RightToLeft : public ::testing::Test {
  protected:
    void SetUp() override { UTResetHostServices(); }
};

std::string utf8(const std::vector<uint16_t> &units) {
    std::string out;
    for (uint16_t u : units) {
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | u >> 12);
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// hits letters of the counted range among total units, the range first.
std::vector<uint16_t> sample(int hits, int total, uint16_t letter = kAlef) {
    std::vector<uint16_t> units(static_cast<size_t>(hits), letter);
    units.resize(static_cast<size_t>(total), ' ');
    return units;
}

bool firstReadIsRightToLeft(const std::string &input, uint32_t charset) {
    Stream s(input, charset);
    std::string events = s.read();
    return events.compare(0, 5, "R rtl") == 0;
}

TEST_F(RightToLeft, MoreThanHalfOfTheSampleMustBeHebrewOrArabic) {
    struct Case {
        std::vector<uint16_t> units;
        bool rtl;
    };
    std::vector<uint16_t> tail(300, 'x');
    const std::vector<Case> cases = {
        {sample(101, 200), false},
        {sample(102, 200), true},
        {{kAlef, ' ', kAlef, '1', kAlef, '\n', kAlef, '\t'}, false},  // spaces count
        {sample(2, 3, kArabic), true},
        {sample(1, 2), false},
        {sample(2, 2), true},
        {{0x058F, 0x058F, 0x0700}, false},
        {{0x0590, 0x06FF, 'a'}, true},
    };
    for (const Case &c : cases) {
        std::vector<uint16_t> units = c.units;
        if (units.size() == 200) units.insert(units.end(), tail.begin(), tail.end());
        for (bool bigEndian : {false, true}) {
            uint32_t cs = bigEndian ? CS_UTF16BE : CS_UTF16LE;
            EXPECT_EQ(firstReadIsRightToLeft(utf16(units, bigEndian), cs), c.rtl)
                << units.size() << (bigEndian ? " BE" : " LE");
        }
        EXPECT_EQ(firstReadIsRightToLeft(utf8(units), CS_UTF8), c.rtl) << units.size() << " UTF-8";
    }
}

TEST_F(RightToLeft, AnOddLastByteIsNoSample) {
    // Two of three units are Arabic; the odd byte, were it a sample, would
    // bring the share down to a half.
    for (bool bigEndian : {false, true}) {
        std::string input = utf16({kArabic, kArabic, 'x'}, bigEndian) + "y";
        EXPECT_TRUE(firstReadIsRightToLeft(input, bigEndian ? CS_UTF16BE : CS_UTF16LE))
            << (bigEndian ? "BE" : "LE");
    }
}

TEST_F(RightToLeft, TheDecisionIsTakenAfreshAtEveryRead) {
    // The first sample spans both lines: 10 of 14 units are Hebrew.
    std::vector<uint16_t> units = sample(10, 10);
    units.push_back('\n');
    for (int i = 0; i < 3; ++i)
        units.push_back('a');
    Stream s(utf8(units), CS_UTF8);
    std::string first = s.read();
    EXPECT_EQ(first.compare(0, 5, "R rtl"), 0) << first;
    EXPECT_EQ(s.read(), "R \"aaa\" E");
    EXPECT_EQ(s.read(), "R E");  // nothing left to sample
}

TEST_F(RightToLeft, Utf8SamplesAreDecodedAsTheReaderDecodesThem) {
    const std::string two = utf8({kAlef, kAlef});
    struct Case {
        const char *name;
        std::string input;
        bool rtl;
    };
    const Case cases[] = {
        // A pair is one sample, never a hit: 2 of 3.
        {"a four-byte sequence", two + "\xF0\x9F\x98\x80", true},
        // One U+FFFD each: 2 of 7 (2 of 3 if the form were one sample).
        {"an old five-byte form", two + "\xF8\x88\x80\x80\x80", false},
        // 2 of 3 with one U+FFFD for the cut sequence, 2 of 5 if each byte counted.
        {"a cut sequence is one sample", two + "\xE3\x81", true},
        // The byte that ends a sequence starts the next: 2 of 4.
        {"the letter after a cut sequence", two + "\xE3" + utf8({kAlef}), true},
        // Three U+FFFD each: an overlong Hebrew letter is no hit.
        {"overlong Hebrew letters", std::string("\xE0\x97\x90\xE0\x97\x90") + "a", false},
        {"a stray continuation byte", utf8({kAlef}) + "\x80", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(firstReadIsRightToLeft(c.input, CS_UTF8), c.rtl) << c.name;
}

TEST_F(RightToLeft, TheProbeLeavesTheInputWhereItWas) {
    std::vector<uint16_t> units = sample(150, 400);
    Stream probed(utf16(units, false), CS_UTF16LE);
    std::string withProbe = probed.readAll();
    EXPECT_EQ(withProbe.compare(0, 5, "R rtl"), 0);
    EXPECT_EQ(withProbe.substr(6, 15), "[05D0 05D0 05D0");
}

TEST_F(RightToLeft, OtherCharacterSetsAreNeverProbed) {
    Stream s(utf8(sample(10, 10)) + "\n", 0x12340100u);
    EXPECT_EQ(s.read().substr(0, 7), "R [00D7");
}

}  // namespace
