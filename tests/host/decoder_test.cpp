// The host's TextDecoder: from runs of units to UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tfhost.h"

namespace {

// Units as the decoder takes them: a two-byte code is one unit with the lead byte high, such as
// 0x82A0, and a single byte is a unit below 0x100.
struct UnitRun {
    std::vector<uint16_t> units;
    uint32_t charset;
};

// One decoder serves all the runs, so a character begun in one run can be completed by the next,
// and finish settles what is still open at the end.
std::string decode(const std::vector<UnitRun> &runs) {
    tfhost::TextDecoder decoder;
    std::string out;
    for (const UnitRun &r : runs)
        decoder.appendRun(r.units.data(), static_cast<uint32_t>(r.units.size()), r.charset, out);
    decoder.finish(out);
    return out;
}

TEST(TextDecoder, TurnsEveryKindOfRunIntoUtf8) {
    const uint32_t cp1252 = tfhost::findEncoding("windows-1252")->charsetId;
    const uint32_t ebcdic = tfhost::findEncoding("ibm037")->charsetId;
    struct Case {
        const char *name;
        std::vector<UnitRun> runs;
        std::string expected;
    };
    // State is carried between units and runs: 0x8F waits for 0xB0A1 in the next run and gives
    // U+4E02, but before 'a' it becomes U+FFFD and the 'a' survives. The surrogates 0xD83D and
    // 0xDE00 join to 0x10000 + 0xF400 + 0x200 = U+1F600, while a high one left at the end becomes
    // U+FFFD in finish.
    const std::vector<Case> cases = {
        {"Shift-JIS pair", {{{0x82A0, 'a'}, CS_SHIFTJIS}}, "\u3042a"},
        {"Shift-JIS half-width katakana byte", {{{0xB1}, CS_SHIFTJIS}}, "\uFF71"},
        {"GBK", {{{0xC4E3}, CS_GBK}}, "\u4F60"},
        {"Big5", {{{0xA4A4}, CS_BIG5}}, "\u4E2D"},
        {"Unified Hangul", {{{0xC7D1}, CS_UHC}}, "\uD55C"},
        {"EUC-JP pair", {{{0xA4A2}, CS_EUCJP}}, "\u3042"},
        {"EUC-JP single shift", {{{0xB1}, CS_EUCJP}}, "\uFF71"},
        {"EUC-JP three bytes across runs", {{{0x8F}, CS_EUCJP}, {{0xB0A1}, CS_EUCJP}}, "\u4E02"},
        {"EUC-JP lone 0x8F", {{{0x8F, 'a'}, CS_EUCJP}}, "\uFFFDa"},
        {"JIS X 0208 code", {{{0x3021, 'A'}, CS_JIS}}, "\u4E9CA"},
        {"JIS code in a single-byte run", {{{0x2422}, cp1252}}, "\u3042"},
        {"katakana", {{{0x31, 0xB1}, CS_KATAKANA}}, "\uFF71\uFF71"},
        {"windows-1252", {{{0x80, 0xE9}, cp1252}}, "\u20AC\u00E9"},
        {"unmapped byte", {{{0x80}, CS_ASCII_7BIT}}, "\uFFFD"},
        {"EBCDIC 37", {{{0xC1, 0x81, 0x40}, ebcdic}}, "Aa "},
        {"UTF-16 pair", {{{0xD83D, 0xDE00}, CS_UNICODE}}, "\U0001F600"},
        {"UTF-16 pair across runs", {{{0xD83D}, CS_UNICODE}, {{0xDE00}, CS_UNICODE}}, "\U0001F600"},
        {"lone surrogates", {{{0xDE00, 'a', 0xD83D}, CS_UNICODE}}, "\uFFFDa\uFFFD"},
        {"unknown set as Latin-1", {{{0xE9}, 0x77770100u}}, "\u00E9"},
        {"Shift-JIS invalid pair", {{{0x8120}, CS_SHIFTJIS}}, "\uFFFD"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode(c.runs), c.expected) << c.name;
}

TEST(Encodings, NamesMatchIgnoringCaseAndPunctuation) {
    // Comparing pointers shows that both spellings reach the same table entry, not just entries
    // that look alike. Unknown and empty names give nullptr.
    EXPECT_EQ(tfhost::findEncoding("Shift_JIS"), tfhost::findEncoding("sjis"));
    EXPECT_EQ(tfhost::findEncoding("SHIFT-JIS"), tfhost::findEncoding("cp932"));
    EXPECT_STREQ(tfhost::findEncoding("GB2312")->name, "gbk");
    EXPECT_STREQ(tfhost::findEncoding("ISO-8859-8-I")->name, "iso-8859-8");
    EXPECT_EQ(tfhost::findEncoding("klingon"), nullptr);
    EXPECT_EQ(tfhost::findEncoding(""), nullptr);
}

TEST(Encodings, EveryEntryHasAFileTypeTheFilterListsAndAWorkingConverter) {
    // Each file id takes two bytes, low byte first, which the loop below joins into one 16-bit
    // value.
    uint8_t raw[2 * VWINFO_FILE_TYPES];
    VwGetInfo(raw, VWINFO_FILE_IDS);
    std::vector<uint16_t> ids;
    for (int i = 0; i < VWINFO_FILE_TYPES; ++i)
        ids.push_back(static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8));
    for (const tfhost::Encoding &e : tfhost::encodings()) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), e.fileId), ids.end()) << e.name;
        // Unicode entries are checked for their file id only; the decoding check below is for the
        // byte encodings.
        if (e.family == tfhost::Family::Unicode) continue;
        // 'A' in the encoding decodes to 'A'.
        uint16_t a = e.family == tfhost::Family::Ebcdic ? 0xC1 : 'A';
        EXPECT_EQ(decode({{{a}, e.charsetId}}), "A") << e.name;
    }
}

}  // namespace
