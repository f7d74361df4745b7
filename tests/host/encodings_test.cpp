// The encoding table against its references: every WHATWG label is taken,
// each name means what glibc iconv (or ICU, where iconv lacks it) means, and
// the tables the host decodes through agree with those converters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "encodings/byte_converter.h"
#include "reference_converters.h"
#include "tfhost.h"

namespace {

// The reference converter of each encoding, as the man page lists it.
const std::map<std::string, std::string> kReferences = {
    {"utf-32le", "UTF-32LE"},
    {"utf-32be", "UTF-32BE"},
    {"us-ascii", "ASCII"},
    {"shift_jis", "CP932"},
    {"euc-jp", "EUC-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"iso-2022-jp-2", "ISO-2022-JP-2"},
    {"iso-2022-jp-3", "ISO-2022-JP-3"},
    {"iso-2022-jp-2004", "ISO-2022-JP-3"},
    {"shift_jis-2004", "SHIFT_JISX0213"},
    {"euc-jis-2004", "EUC-JISX0213"},
    {"gbk", "CP936"},
    {"gb18030", "GB18030"},
    {"hz-gb-2312", "icu:HZ"},
    {"iso-2022-cn", "ISO-2022-CN"},
    {"iso-2022-cn-ext", "ISO-2022-CN-EXT"},
    {"big5", "CP950"},
    {"big5-hkscs", "BIG5-HKSCS"},
    {"euc-tw", "EUC-TW"},
    {"windows-949", "CP949"},
    {"johab", "JOHAB"},
    {"iso-2022-kr", "ISO-2022-KR"},
    {"windows-874", "CP874"},
    {"windows-1250", "CP1250"},
    {"windows-1251", "CP1251"},
    {"windows-1252", "CP1252"},
    {"windows-1253", "CP1253"},
    {"windows-1254", "CP1254"},
    {"windows-1255", "CP1255"},
    {"windows-1256", "CP1256"},
    {"windows-1257", "CP1257"},
    {"windows-1258", "CP1258"},
    {"iso-8859-1", "ISO-8859-1"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-9", "ISO-8859-9"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-11", "ISO-8859-11"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"koi8-r", "KOI8-R"},
    {"koi8-u", "KOI8-U"},
    {"koi8-ru", "KOI8-RU"},
    {"ibm437", "CP437"},
    {"ibm720", "icu:ibm-720"},
    {"ibm737", "CP737"},
    {"ibm775", "CP775"},
    {"ibm850", "CP850"},
    {"ibm852", "CP852"},
    {"ibm855", "CP855"},
    {"ibm857", "CP857"},
    {"ibm858", "CP858"},
    {"ibm860", "CP860"},
    {"ibm861", "CP861"},
    {"ibm862", "CP862"},
    {"ibm863", "CP863"},
    {"ibm865", "CP865"},
    {"ibm866", "CP866"},
    {"ibm869", "CP869"},
    {"cp1125", "CP1125"},
    {"macintosh", "MACINTOSH"},
    {"x-mac-greek", "icu:x-mac-greek"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
    {"x-mac-centraleurroman", "MAC-CENTRALEUROPE"},
    {"x-mac-turkish", "icu:x-mac-turkish"},
    {"x-mac-arabic", "python:mac_arabic"},
    {"x-mac-croatian", "python:mac_croatian"},
    {"x-mac-icelandic", "python:mac_iceland"},
    {"x-mac-romanian", "python:mac_romanian"},
    {"ibm1047", "IBM1047"},
    {"ibm875", "icu:ibm-875"},
    {"ibm1140", "IBM1140"},
    {"ibm1141", "IBM1141"},
    {"ibm1142", "IBM1142"},
    {"ibm1143", "IBM1143"},
    {"ibm1144", "IBM1144"},
    {"ibm1145", "IBM1145"},
    {"ibm1146", "IBM1146"},
    {"ibm1147", "IBM1147"},
    {"ibm1148", "IBM1148"},
    {"ibm1149", "IBM1149"},
    {"utf-7", "UTF-7"},
};

// The entry's own name comes first, then its aliases, which the table keeps in one string
// separated by white space.
std::vector<std::string> namesOf(const tfhost::Encoding &e) {
    std::vector<std::string> names{e.name};
    std::istringstream aliases(e.aliases);
    for (std::string alias; aliases >> alias;)
        names.push_back(alias);
    return names;
}

// A fresh decoder for each unit keeps an unfinished character from leaking into the next
// comparison, and finish brings out what a lone unit leaves pending.
std::string decodeUnit(uint16_t unit, uint32_t charset) {
    tfhost::TextDecoder decoder;
    std::string out;
    decoder.appendRun(&unit, 1, charset, out);
    decoder.finish(out);
    return out;
}

TEST(Encodings, EveryNameFindsItsOwnEntry) {
    // The loop must take entries by reference: the test compares the address findEncoding returns
    // with that of the entry itself. A name listed twice fails for the entry that the lookup does
    // not return.
    for (const tfhost::Encoding &e : tfhost::encodings())
        for (const std::string &name : namesOf(e))
            EXPECT_EQ(tfhost::findEncoding(name), &e) << name << " is taken by an earlier entry";
}

TEST(Encodings, EveryWhatwgLabelIsAccepted) {
    const char *labels =
        "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8 866 cp866 "
        "csibm866 ibm866 csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 "
        "iso_8859-2:1987 l2 latin2 csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 "
        "iso_8859-3 iso_8859-3:1988 l3 latin3 csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 "
        "iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4 csisolatincyrillic cyrillic iso-8859-5 "
        "iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988 arabic asmo-708 csiso88596e "
        "csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e iso-8859-6-i iso-ir-127 "
        "iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987 csisolatingreek ecma-118 elot_928 greek "
        "greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 iso_8859-7:1987 sun_eu_greek "
        "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 "
        "iso88598 iso_8859-8 iso_8859-8:1988 visual csiso88598i iso-8859-8-i logical csisolatin6 "
        "iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6 iso-8859-13 iso8859-13 iso885913 "
        "iso-8859-14 iso8859-14 iso885914 csisolatin9 iso-8859-15 iso8859-15 iso885915 "
        "iso_8859-15 l9 iso-8859-16 cskoi8r koi koi8 koi8-r koi8_r koi8-ru koi8-u csmacintosh "
        "mac macintosh x-mac-roman dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874 "
        "cp1250 windows-1250 x-cp1250 cp1251 windows-1251 x-cp1251 ansi_x3.4-1968 ascii cp1252 "
        "cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 iso_8859-1 "
        "iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252 cp1253 windows-1253 x-cp1253 "
        "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 "
        "l5 latin5 windows-1254 x-cp1254 cp1255 windows-1255 x-cp1255 cp1256 windows-1256 "
        "x-cp1256 cp1257 windows-1257 x-cp1257 cp1258 windows-1258 x-cp1258 x-mac-cyrillic "
        "x-mac-ukrainian chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 "
        "x-gbk gb18030 big5 big5-hkscs cn-big5 csbig5 x-x-big5 cseucpkdfmtjapanese euc-jp "
        "x-euc-jp csiso2022jp iso-2022-jp csshiftjis ms932 ms_kanji shift-jis shift_jis sjis "
        "windows-31j x-sjis cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 "
        "ks_c_5601-1989 ksc5601 ksc_5601 windows-949 csiso2022kr hz-gb-2312 iso-2022-cn "
        "iso-2022-cn-ext iso-2022-kr unicodefffe utf-16be csunicode iso-10646-ucs-2 ucs-2 unicode "
        "unicodefeff utf-16 utf-16le x-user-defined";
    // Labels are split at white space, so each piece of the literal above but the last has to end
    // in a space; otherwise the last label of one line would fuse with the first of the next.
    std::istringstream list(labels);
    for (std::string label; list >> label;)
        EXPECT_NE(tfhost::findEncoding(label), nullptr) << label;
}

// Where the standard and iconv disagree the name keeps iconv's meaning.
TEST(Encodings, NamesWhereWhatwgAndIconvDisagreeKeepIconvsMeaning) {
    // WHATWG reads ascii and latin1 as windows-1252 and iso885911 as windows-874, and has no
    // decoder of its own for iso-2022-kr or hz-gb-2312. Here each must lead to the encoding that
    // its name says.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ascii", "us-ascii"},          {"latin1", "iso-8859-1"},
        {"iso-8859-9", "iso-8859-9"},   {"utf-16", "utf-16"},
        {"big5-hkscs", "big5-hkscs"},   {"gb18030", "gb18030"},
        {"iso-2022-kr", "iso-2022-kr"}, {"iso-2022-cn", "iso-2022-cn"},
        {"hz-gb-2312", "hz-gb-2312"},   {"koi8-ru", "koi8-ru"},
        {"iso885911", "iso-8859-11"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(tfhost::findEncoding(c.first)->name, c.second.c_str()) << c.first;
}

TEST(Encodings, EveryConverterOpens) {
    for (const tfhost::Encoding &e : tfhost::encodings()) {
        // Entries with no icuName have no converter to open and are passed over.
        if (e.icuName == nullptr) continue;
        EXPECT_NE(tfhost::openByteConverter(e.icuName), nullptr) << e.name;
    }
}

// Bytes where a name iconv also knows reads differently here, by design
// (the man page says why): CP932's backslash and tilde, the bytes
// windows-949 takes for lead bytes where iconv's EUC-KR has C1 controls, and
// EUC-JP's bytes 0x80 to 0x9F but its shifts, which iconv takes for C1
// controls and which start no character.
bool knownToDiffer(const std::string &name, int byte) {
    const std::vector<std::string> shiftJis = {"shift_jis", "sjis", "ms_kanji", "csshiftjis"};
    if (std::count(shiftJis.begin(), shiftJis.end(), name)) return byte == 0x5C || byte == 0x7E;
    if (name == "euc-kr" || name == "cseuckr") return byte >= 0x80 && byte <= 0x9F;
    const std::vector<std::string> eucJp = {"euc-jp", "eucjp", "cseucpkdfmtjapanese"};
    if (std::count(eucJp.begin(), eucJp.end(), name))
        return byte >= 0x80 && byte <= 0x9F && byte != 0x8E && byte != 0x8F;
    return false;
}

// Every byte, and every lead and trail pair of a double-byte set, that the
// reference decodes, the host decodes the same, control bytes included.
TEST(Encodings, ByteTablesAgreeWithTheReference) {
    for (const tfhost::Encoding &e : tfhost::encodings()) {
        if (e.family != tfhost::Family::SingleByte && e.family != tfhost::Family::DoubleByte)
            continue;
        auto ref = kReferences.find(e.name);
        if (ref == kReferences.end()) continue;
        // ICU's DOS tables exchange three control bytes; the host does not.
        const bool icu = ref->second.compare(0, 4, "icu:") == 0;
        int differences = 0;
        for (int b = 0; b < 256; ++b) {
            if (icu && (b == 0x1A || b == 0x1C || b == 0x7F)) continue;
            if (knownToDiffer(e.name, b)) continue;
            std::string expected;
            if (!referenceDecode(ref->second, std::string(1, static_cast<char>(b)), &expected))
                continue;
            std::string got = decodeUnit(static_cast<uint16_t>(b), e.charsetId);
            if (got != expected && ++differences <= 3)
                ADD_FAILURE() << e.name << " byte " << std::hex << b << ": " << got << " vs "
                              << expected;
        }
        if (e.family != tfhost::Family::DoubleByte) continue;
        for (int unit = 0x8140; unit <= 0xFEFE; ++unit) {
            if ((unit & 0xFF) < 0x40) continue;
            std::string pair{static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
            std::string expected;
            // Only pairs the reference reads as one character: a byte that is
            // no lead byte forms no pair.
            if (!referenceDecode(ref->second, pair, &expected)) continue;
            std::string first;
            if (referenceDecode(ref->second, pair.substr(0, 1), &first)) continue;
            std::string got = decodeUnit(static_cast<uint16_t>(unit), e.charsetId);
            if (got != expected && ++differences <= 3)
                ADD_FAILURE() << e.name << " pair " << std::hex << unit << ": " << got << " vs "
                              << expected;
        }
    }
}

// Like decodeUnit, but with several units in one run, which the codes after 0x8F need: the prefix
// and the code are separate units that one decoder has to see in turn.
std::string decodeUnits(const std::vector<uint16_t> &units, uint32_t charset) {
    tfhost::TextDecoder decoder;
    std::string out;
    decoder.appendRun(units.data(), static_cast<uint32_t>(units.size()), charset, out);
    decoder.finish(out);
    return out;
}

// The user-defined rows of EUC-JP, in JIS X 0208 and after 0x8F in JIS X
// 0212, as the vendors' table reads them (iconv's EUC-JP-MS).
TEST(Encodings, EucJpUserDefinedRowsAreThePrivateUseArea) {
    int differences = 0;
    // Ten lead bytes by 94 trail bytes, each with and without the prefix, make 1,880 codes.
    for (int lead = 0xF5; lead <= 0xFE; ++lead)
        for (int trail = 0xA1; trail <= 0xFE; ++trail)
            for (bool jisX0212 : {false, true}) {
                // The same code is built twice, as bytes for the reference and as units for the
                // host: with the prefix, F5 A1 becomes the bytes 8F F5 A1 and the units 0x8F,
                // 0xF5A1.
                std::string bytes = jisX0212 ? "\x8F" : "";
                bytes += static_cast<char>(lead);
                bytes += static_cast<char>(trail);
                std::string expected;
                // An assertion and not a skip, unlike the other comparisons: the reference has to
                // read all of these codes, so a missing converter cannot let the test pass
                // unnoticed.
                ASSERT_TRUE(referenceDecode("EUC-JP-MS", bytes, &expected));
                std::vector<uint16_t> units;
                if (jisX0212) units.push_back(0x8F);
                units.push_back(static_cast<uint16_t>(lead << 8 | trail));
                std::string got = decodeUnits(units, CS_EUCJP);
                if (got != expected && ++differences <= 3)
                    ADD_FAILURE() << (jisX0212 ? "8F " : "") << std::hex << lead << trail << ": "
                                  << got << " vs " << expected;
            }
}

// Every converter behind the door says what it could not read, where the
// first such byte is, and which U+FFFD stood in the input, also when a
// sequence is cut between pieces or by the end, and for a copy taken between
// two pieces.
TEST(Encodings, ConvertersReportWhatTheyCouldNotRead) {
    struct Case {
        const char *converter;
        std::string bytes;
        uint64_t unreadable;
        int64_t first;
        uint64_t standing, standingBeforeFirst;
    };
    const std::vector<Case> cases = {
        {"UTF-8", "ab\xEF\xBF\xBD\xFF"
                  "c\xC0\x80",
         3, 5, 1, 1},
        {"UTF-8", "abc\xE3\x81", 1, 3, 0, 0},  // cut by the end
        {"UTF-8", "\xEF\xBF\xBD", 0, -1, 1, 1},
        {"windows-1253", "ab\xD2", 1, 2, 0, 0},
        {"iconv:CP932", "\x82\xA0\x82\xFF x", 2, 2, 0, 0},
        {"iconv:GB18030", "\x84\x31\xA4\x37z\xFE\x59\x81\x30\xFF", 2, 7, 1, 1},
        {"iconv:ISO-2022-JP-2", "\x1B$B0!\x1B(Ba\x80", 1, 9, 0, 0},
        {"ISO-2022-KR",
         "\x1B$)C\x0E\x30\x21\nb\x80"
         "c",
         1, 9, 0, 0},
        {"ISO-2022-KR", "\x1B$)C\x0E\x30\x21\x2F\x21", 1, 7, 0, 0},  // no such code
        {"ISO-2022-CN", "a\x1B$)A\x0E\x7F", 1, 6, 0, 0},
        {"UTF-32LE", std::string("\xFD\xFF\0\0\0\0\x11\0", 8), 1, 4, 1, 1},
        {"x-user-defined", "a\x80", 0, -1, 0, 0},
    };
    for (const Case &c : cases) {
        for (size_t split : {c.bytes.size(), size_t{1}}) {
            std::unique_ptr<tfhost::ByteConverter> cnv = tfhost::openByteConverter(c.converter);
            ASSERT_NE(cnv, nullptr) << c.converter;
            std::string text;
            cnv->convert(c.bytes.data(), split, false, text);
            // Go on in a copy: the reading goes with it.
            std::unique_ptr<tfhost::ByteConverter> copy = cnv->clone();
            ASSERT_NE(copy, nullptr) << c.converter;
            copy->convert(c.bytes.data() + split, c.bytes.size() - split, true, text);
            const tfhost::ConverterReading &r = copy->reading();
            std::string at = std::string(c.converter) + " split at " + std::to_string(split);
            EXPECT_EQ(r.bytes, c.bytes.size()) << at;
            EXPECT_EQ(r.unreadable, c.unreadable) << at;
            EXPECT_EQ(r.firstUnreadable, c.first) << at;
            EXPECT_EQ(r.standing, c.standing) << at;
            EXPECT_EQ(r.standingBeforeFirst, c.standingBeforeFirst) << at;
            copy->reset();
            EXPECT_EQ(copy->reading().bytes, 0u) << at;
        }
    }
}

// ISO-2022-KR reads every KS X 1001 code as EUC-KR reads it.
TEST(Encodings, Iso2022KrReadsTheEucKrTable) {
    std::unique_ptr<tfhost::ByteConverter> kr =
        tfhost::openByteConverter(tfhost::findEncoding("iso-2022-kr")->icuName);
    ASSERT_NE(kr, nullptr);
    const uint32_t eucKr = tfhost::findEncoding("euc-kr")->charsetId;
    int differences = 0;
    for (int row = 0x21; row <= 0x7E; ++row)
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            // ESC $ ) C names KS X 1001 as the second set and 0x0E shifts to it; 0x0F shifts back
            // after the code. One converter is used throughout, so each string states its set
            // again and ends in the unshifted state.
            std::string bytes = "\x1B$)C\x0E";
            bytes += static_cast<char>(row);
            bytes += static_cast<char>(cell);
            bytes += "\x0F";
            std::string got;
            kr->convert(bytes.data(), bytes.size(), true, got);
            // EUC-KR holds the same code with the high bit set in both bytes: 0x3021 becomes
            // 0xB0A1.
            std::string expected =
                decodeUnit(static_cast<uint16_t>((row << 8 | cell) | 0x8080), eucKr);
            if (got != expected && ++differences <= 3)
                ADD_FAILURE() << std::hex << (row << 8 | cell) << ": " << got << " vs " << expected;
        }
}

// Every well-formed four-byte GB18030 sequence of the basic plane is one
// character: as glibc reads it (the 2022 edition), else as ICU does (the 2005
// edition: the 18 characters the editions map differently), else U+FFFD.
TEST(Encodings, Gb18030FourByteSequencesAreOneCharacterEach) {
    std::unique_ptr<tfhost::ByteConverter> gb =
        tfhost::openByteConverter(tfhost::findEncoding("gb18030")->icuName);
    ASSERT_NE(gb, nullptr);
    int differences = 0, fromIcu = 0;
    // 39,420 sequences run from 81 30 81 30 to 84 31 A4 39, the one for U+FFFF.
    for (int index = 0; index < 39420; ++index) {
        // The index is written in mixed radix: the last byte has 10 values, the third 126, the
        // second 10, which gives the steps 10, 1260 and 12600. Index 39417 gives 0x81 + 3, 0x30 +
        // 1, 0x81 + 35 and 0x30 + 7, or 84 31 A4 37, the sequence for U+FFFD.
        std::string bytes = {
            static_cast<char>(0x81 + index / 12600), static_cast<char>(0x30 + index / 1260 % 10),
            static_cast<char>(0x81 + index / 10 % 126), static_cast<char>(0x30 + index % 10)};
        std::string expected;
        // The order matters: ICU is asked only when iconv refuses, so where both read a sequence
        // iconv's answer is the expected one. A sequence that neither reads must still come out as
        // one U+FFFD.
        if (!referenceDecode("GB18030", bytes, &expected)) {
            if (referenceDecode("icu:gb18030", bytes, &expected))
                ++fromIcu;
            else
                expected = "\uFFFD";
        }
        std::string got;
        gb->convert(bytes.data(), bytes.size(), true, got);
        // The lead byte goes through uint8_t before it is widened; where char is signed, 0x84
        // would otherwise print as ffffff84.
        if (got != expected && ++differences <= 3)
            ADD_FAILURE() << std::hex << static_cast<unsigned>(static_cast<uint8_t>(bytes[0]))
                          << " index " << std::dec << index << ": " << got << " vs " << expected;
    }
    // Pins the fallback itself: with references of other editions the count would move, even if
    // the host agreed with whichever one answered.
    EXPECT_EQ(fromIcu, 18);
}

// The EBCDIC pages the filter has no reader for, which the host transcodes,
// read every byte as their reference does, their controls as the filter
// reads those of its own pages.
TEST(Encodings, TranscodedBytePagesAgreeWithTheReference) {
    const std::map<int, std::string> ebcdicControls = {
        {0x05, "\t"}, {0x29, "\t"}, {0x0C, "\f"}, {0x15, "\n"}, {0x25, "\n"}};
    for (const tfhost::Encoding &e : tfhost::encodings()) {
        bool ebcdic = tfhost::isEbcdic(e);
        if (e.family != tfhost::Family::Transcoded || !ebcdic) continue;
        auto ref = kReferences.find(e.name);
        ASSERT_NE(ref, kReferences.end()) << e.name;
        std::unique_ptr<tfhost::ByteConverter> cnv = tfhost::openByteConverter(e.icuName);
        ASSERT_NE(cnv, nullptr) << e.name;
        int differences = 0;
        for (int b = 0; b < 256; ++b) {
            std::string byte(1, static_cast<char>(b)), expected, got;
            cnv->convert(byte.data(), 1, true, got);
            if (ebcdic && (b < 0x40 || b == 0xFF)) {
                auto control = ebcdicControls.find(b);
                expected = control == ebcdicControls.end() ? "" : control->second;
            } else if (!referenceDecode(ref->second, byte, &expected)) {
                expected = "\uFFFD";
            }
            if (got != expected && ++differences <= 3)
                ADD_FAILURE() << e.name << " byte " << std::hex << b << ": " << got << " vs "
                              << expected;
        }
    }
}

// ISO-2022-JP's JIS X 0208 codes, each between its escape sequences.
TEST(Encodings, JisCodesAgreeWithTheReference) {
    const uint32_t jis = tfhost::findEncoding("iso-2022-jp")->charsetId;
    int differences = 0;
    for (int row = 0x21; row <= 0x7E; ++row)
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            // The reference needs ESC $ B to enter JIS X 0208 and ESC ( B to return to ASCII. The
            // host gets the bare code, since the charset passed with the unit already names the
            // set: 0x2422 alone stands for 1B 24 42 24 22 1B 28 42.
            std::string bytes = "\x1B$B";
            bytes += static_cast<char>(row);
            bytes += static_cast<char>(cell);
            bytes += "\x1B(B";
            std::string expected;
            // Codes the reference leaves unassigned are not compared.
            if (!referenceDecode("ISO-2022-JP", bytes, &expected)) continue;
            std::string got = decodeUnit(static_cast<uint16_t>(row << 8 | cell), jis);
            if (got != expected && ++differences <= 3)
                ADD_FAILURE() << std::hex << (row << 8 | cell) << ": " << got << " vs " << expected;
        }
}

// Every name of a byte set that iconv knows too reads each single byte iconv
// reads under that name as iconv does: no name points to the wrong table.
TEST(Encodings, EveryNameIconvKnowsReadsItsBytesAsIconvDoes) {
    for (const tfhost::Encoding &e : tfhost::encodings()) {
        if (e.family != tfhost::Family::SingleByte && e.family != tfhost::Family::DoubleByte)
            continue;
        // Here each name is handed to the reference as it stands, not looked up in kReferences.
        // This catches an alias attached to the wrong entry, which a check of the entry's main
        // name would miss.
        for (const std::string &name : namesOf(e)) {
            // Starts again for each name, so one bad alias cannot use up the reports of the next.
            int differences = 0;
            for (int b = 0; b < 256; ++b) {
                std::string expected;
                // Names or bytes that the reference does not read end up here too and are passed
                // over, so a name iconv lacks adds no checks.
                if (knownToDiffer(name, b) ||
                    !referenceDecode(name, std::string(1, static_cast<char>(b)), &expected))
                    continue;
                std::string got = decodeUnit(static_cast<uint16_t>(b), e.charsetId);
                if (got != expected && ++differences <= 3)
                    ADD_FAILURE() << name << " byte " << std::hex << b << ": " << got << " vs "
                                  << expected;
            }
        }
    }
}

// Through the command, as a user meets them.
TEST(Encodings, ReadThroughTheCommandFromFilesAndPipes) {
    struct Case {
        std::string encoding, input, expected;
        bool pipe;
    };
    const std::vector<Case> cases = {
        {"us-ascii", "caf\xE9 ok\n", "caf\xEF\xBF\xBD ok\n", false},
        {"ibm437", "DOS text\x1A with \x1C and \x7F in it\n",
         "DOS text\x1A with \x1C and \x7F in it\n", false},
        {"ibm720", "a\x7F\n", "a\x7F\n", false},
        {"shift_jis", "\x82\xA0\x7F\n", "\xE3\x81\x82\x7F\n", false},
        {"x-user-defined", "a\x80\xFF\n", "a\xEF\x9E\x80\xEF\x9F\xBF\n", false},
        {"utf-32le", std::string("\x00\xF6\x01\x00\n\0\0\0", 8), "\xF0\x9F\x98\x80\n", true},
        {"johab", "\x88\x61\r\n", "\xEA\xB0\x80\n", false},
        // z/OS text: NL, CR LF and LF end lines, the euro sign at 0x9F.
        {"ibm1047", "\xC1\xAD\xBD\x15\xC2\x0D\x25\xC3\x05\xC4\x25", "A[]\nB\nC\tD\n", true},
        {"ibm1140", "\x9F\xF1\x15",
         "\xE2\x82\xAC"
         "1\n",
         false},
        {"ibm875", "\x41\xB1\x15", "\xCE\x91\xCE\xAC\n", false},
        {"x-mac-arabic", "\xC7\xE4\n", "\xD8\xA7\xD9\x84\n", false},
        {"utf-7", "Hi +ZeVnLIqe-!\n", "Hi \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E!\n", true},
    };
    for (const Case &c : cases) {
        CommandResult r = runTextfilter({"-e", c.encoding, "-"}, c.input, c.pipe);
        EXPECT_EQ(r.status, 0) << c.encoding << ": " << r.err;
        EXPECT_EQ(r.out, c.expected) << c.encoding;
    }
}

// ---- Every single byte, every pair of bytes and EUC-JP's three bytes after
// 0x8F of every byte-table encoding, each on a line of its own, through the
// filter and the host as a conversion reads them, held to the reference: the
// reference's text where it reads the bytes; where it refuses them, at least
// one U+FFFD, counted as damage (a byte that starts no character never reads
// as one). The differences doc/encodings.md lists as decided are written out
// below.

const std::map<std::string, std::string> kEbcdicReferences = {
    {"ibm037", "IBM037"}, {"ibm273", "IBM273"}, {"ibm277", "IBM277"}, {"ibm278", "IBM278"},
    {"ibm280", "IBM280"}, {"ibm284", "IBM284"}, {"ibm285", "IBM285"}, {"ibm297", "IBM297"},
    {"ibm500", "IBM500"}, {"ibm870", "IBM870"}, {"ibm871", "IBM871"}, {"ibm1026", "IBM1026"},
};

const char kReplacementUtf8[] = "\xEF\xBF\xBD";

// Bytes that end a line (the walk's separator among them) or that the line
// reader drops: no case holds them.
bool endsOrIsDropped(const tfhost::Encoding &e, uint8_t b) {
    if (isEbcdic(e)) return b == 0x15 || b == 0x25;
    return b == 0x0A || b == 0x0D || b == 0x00;
}

std::vector<std::string> walkCases(const tfhost::Encoding &e) {
    std::vector<std::string> cases;
    auto add = [&](std::string c) {
        for (char b : c)
            if (endsOrIsDropped(e, static_cast<uint8_t>(b))) return;
        cases.push_back(std::move(c));
    };
    for (int b = 0; b < 256; ++b)
        add(std::string(1, static_cast<char>(b)));
    for (int pair = 0; pair < 65536; ++pair)
        add(std::string{static_cast<char>(pair >> 8), static_cast<char>(pair)});
    if (e.charsetId == CS_EUCJP)
        for (int pair = 0; pair < 65536; ++pair)
            add(std::string{'\x8F', static_cast<char>(pair >> 8), static_cast<char>(pair)});
    return cases;
}

// The converted lines, one per case.
std::vector<std::string> convertLines(const tfhost::Encoding &e,
                                      const std::vector<std::string> &cases, uint64_t *damage) {
    const char separator = isEbcdic(e) ? '\x25' : '\n';
    std::string input;
    for (const std::string &c : cases)
        input += c + separator;
    tfhost::ConvertOptions options;
    options.encoding = &e;
    options.binary = true;
    tfhost::StringSink sink;
    tfhost::ConvertResult r =
        tfhost::convertFile(tfhost::Source::memory(input.data(), input.size()), options, sink);
    EXPECT_EQ(r.status, tfhost::Status::Ok) << e.name;
    *damage = r.damage;
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = sink.text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(sink.text.substr(at, end - at));
    return lines;
}

size_t replacementsIn(const std::string &text) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(kReplacementUtf8, at)) != std::string::npos; at += 3)
        ++n;
    return n;
}

bool isOnePrivateUseCharacter(const std::string &utf8) {
    if (utf8.size() != 3) return false;
    const uint8_t a = static_cast<uint8_t>(utf8[0]), b = static_cast<uint8_t>(utf8[1]);
    return a == 0xEE || (a == 0xEF && b < 0xA4);  // U+E000..U+F8FF
}

// What the reader of the encoding's family leaves of the bytes of a line for
// the characters: a double-byte set's reader drops a backspace; the EBCDIC
// reader drops the controls but for its tabs (0x05, 0x29) and form feed, and
// 0xFF.
std::string asTheReaderTakesIt(const tfhost::Encoding &e, const std::string &bytes) {
    std::string kept;
    for (char c : bytes) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (e.family == tfhost::Family::DoubleByte && b == 0x08) continue;
        if (isEbcdic(e)) {
            if (b == 0x29)
                c = 0x05;
            else if ((b < 0x40 && b != 0x05 && b != 0x0C) || b == 0xFF)
                continue;
        }
        kept += c;
    }
    return kept;
}

// The EBCDIC code pages that follow ICU's tables where iconv's differ.
const char *const kEbcdicAsIcu[] = {"ibm278", "ibm285", "ibm870", "ibm871", "ibm1026"};
const int kEbcdicAsIcuAtMost = 3;  // code points each

// The text each byte of a single-byte or EBCDIC set reads as, by the
// decisions: a byte a Windows code page leaves undefined is the C1 control of
// the same value; the control bytes of ICU's DOS tables are themselves; any
// other byte the reference refuses is U+FFFD.
void readBytes(const tfhost::Encoding &e, const std::string &reference, ReferenceDecoder &decoder,
               std::string (&text)[256]) {
    const bool icu = reference.compare(0, 4, "icu:") == 0;
    const bool windows = strncmp(e.name, "windows-", 8) == 0;
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        if (icu && (b == 0x1A || b == 0x1C || b == 0x7F))
            text[b] = byte;
        else if (decoder.decode(byte, &text[b]))
            continue;
        else if (windows && b >= 0x80 && b <= 0x9F)
            text[b] = std::string{'\xC2', static_cast<char>(b)};
        else
            text[b] = kReplacementUtf8;
    }
    for (const char *name : kEbcdicAsIcu) {
        if (strcmp(name, e.name) != 0) continue;
        ReferenceDecoder icuTable(std::string("icu:") + e.icuName);
        int differences = 0;
        for (int b = 0; b < 256; ++b) {
            std::string asIcu;
            if (icuTable.decode(std::string(1, static_cast<char>(b)), &asIcu) && asIcu != text[b]) {
                text[b] = asIcu;
                ++differences;
            }
        }
        EXPECT_GT(differences, 0) << e.name;
        EXPECT_LE(differences, kEbcdicAsIcuAtMost) << e.name;
    }
}

// EUC-JP's bytes 0x80 to 0x9F but its two shifts, which iconv takes for C1
// controls: they start no character.
bool holdsEucJpC1Byte(const std::string &bytes) {
    for (char c : bytes) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (b >= 0x80 && b <= 0x9F && b != 0x8E && b != 0x8F) return true;
    }
    return false;
}

std::string hexOf(const std::string &bytes) {
    std::string hex;
    char two[3];
    for (char b : bytes) {
        snprintf(two, sizeof two, "%02X", static_cast<uint8_t>(b));
        hex += two;
    }
    return hex;
}

TEST(Encodings, EveryByteAndPairReadsAsTheReferenceReadsIt) {
    ReferenceDecoder eucJpMs("EUC-JP-MS"), eucJpIcu("icu:EUC-JP");
    for (const tfhost::Encoding &e : tfhost::encodings()) {
        const std::map<std::string, std::string> &references =
            isEbcdic(e) ? kEbcdicReferences : kReferences;
        auto found = references.find(e.name);
        if (found == references.end()) continue;
        if (e.family != tfhost::Family::SingleByte && e.family != tfhost::Family::DoubleByte &&
            !isEbcdic(e))
            continue;
        const std::string &reference = found->second;
        // The Mac pages held to Python's codecs are walked byte by byte above.
        if (reference.compare(0, 7, "python:") == 0) continue;
        ReferenceDecoder decoder(reference);
        ASSERT_TRUE(decoder.opened()) << reference;
        const std::vector<std::string> cases = walkCases(e);
        uint64_t damage = 0;
        const std::vector<std::string> lines = convertLines(e, cases, &damage);
        ASSERT_EQ(lines.size(), cases.size()) << e.name;
        std::string byteText[256];
        if (e.family != tfhost::Family::DoubleByte) readBytes(e, reference, decoder, byteText);
        size_t replacements = 0, failures = 0;
        for (size_t i = 0; i < cases.size(); ++i) {
            const std::string &got = lines[i];
            const std::string bytes = asTheReaderTakesIt(e, cases[i]);
            replacements += replacementsIn(got);
            std::string expected;
            bool pass;
            const bool damaged = got.find(kReplacementUtf8) != std::string::npos;
            if (e.charsetId == CS_EUCJP && holdsEucJpC1Byte(bytes)) {
                expected = kReplacementUtf8;
                pass = damaged;
            } else if (e.family != tfhost::Family::DoubleByte) {
                for (char b : bytes)
                    expected += byteText[static_cast<uint8_t>(b)];
                pass = got == expected;
            } else if (bytes.empty() || decoder.decode(bytes, &expected)) {
                // Big5's rows 0xC7 and 0xC8, which code page 950 leaves to
                // the vendors, have no lead bytes: U+FFFD and the byte after.
                const bool big5Row = e.charsetId == CS_BIG5 && bytes.size() == 2 &&
                                     (bytes[0] == '\xC7' || bytes[0] == '\xC8');
                pass = got == expected || (big5Row && got.compare(0, 3, kReplacementUtf8) == 0);
            } else {
                // Where the reference refuses the bytes, U+FFFD, or by the
                // decisions: a pair in a user-defined area of a Chinese or
                // Korean code page, as Windows reads it, a private-use
                // character; EUC-JP's NEC, IBM and user-defined rows as the
                // vendors' tables read them, and after 0x8F the start of row
                // 0xF3 as ICU's (IBM's) reads it.
                pass = damaged;
                if (e.charsetId != CS_EUCJP)
                    pass = pass || (bytes.size() == 2 && isOnePrivateUseCharacter(got));
                else if (eucJpMs.decode(bytes, &expected) ||
                         (bytes.compare(0, 2, "\x8F\xF3") == 0 &&
                          eucJpIcu.decode(bytes, &expected)))
                    pass = pass || got == expected;
                if (!pass) expected = kReplacementUtf8;
            }
            if (!pass && ++failures <= 5)
                ADD_FAILURE() << e.name << " " << hexOf(cases[i]) << ": " << hexOf(got) << ", not "
                              << hexOf(expected);
        }
        EXPECT_EQ(damage, replacements) << e.name;
    }
}

}  // namespace
