// The encodings the reference host knows: names, the file type a host would
// identify, the CharsetId it passes to the filter and the converter that
// turns the filter's units back into characters, or, for an encoding no
// reader of the filter fits, the bytes into the UTF-8 the filter reads.
//
// The names are those of the WHATWG Encoding Standard with its labels, and
// the common names of iconv. Where the two disagree a name keeps iconv's
// meaning (the man page lists each such name); the converters are those that
// agree with iconv, ICU's unless only iconv's does.
//
// CharsetIds follow one scheme where they can: the high 16 bits are 0x1000 +
// a Windows or DOS code page, or 0x4000 + an EBCDIC code page, the low 16 bits
// 0x0000 for double-byte and 0x0100 for single-byte sets. The ISO 8859 parts
// use 0x000801NN, which makes 8859-6 (Arabic) and 8859-8 (Hebrew) right-to-left.

#include "encodings/encodings.h"

#include <cctype>
#include <cstring>
#include <unordered_map>

#include "encodings/byte_converter.h"
#include "textfilter.h"

namespace tfhost {

namespace {

using F = Family;

// The order of the rows matters, because both lookups below take the first match. UTF-8 has to
// stay ahead of the Transcoded rows: each of those also carries CS_UTF8, the form their bytes are
// turned into for the filter. Aliases are one string split at spaces, so where the literal runs
// over several source lines each piece but the last ends in a space; without it two aliases would
// fuse into one. A worked CharsetId: 0x14E20100 has 0x14E2 above, less 0x1000 is 0x4E2, which is
// 1250, and 0x0100 below for a single-byte set.
const std::vector<Encoding> kEncodings = {
    {"utf-8", "utf8 unicode-1-1-utf-8 unicode11utf8 unicode20utf8 x-unicode20utf8",
     FILE_ID_UTF8_TEXT, CS_UTF8, nullptr, F::Unicode, "Unicode, UTF-8"},
    {"utf-16le", "utf16le ucs-2le ucs-2 unicode csunicode iso-10646-ucs-2 unicodefeff",
     FILE_ID_UNICODE_TEXT, CS_UTF16LE, nullptr, F::Unicode, "Unicode, UTF-16 little-endian"},
    {"utf-16be", "utf16be ucs-2be unicodefffe", FILE_ID_UNICODE_TEXT, CS_UTF16BE, nullptr,
     F::Unicode, "Unicode, UTF-16 big-endian"},
    {"utf-16", "utf16", FILE_ID_UNICODE_TEXT, CS_UNICODE, nullptr, F::Unicode,
     "Unicode, UTF-16 (big-endian unless marked)"},
    {"utf-32le", "utf32le", FILE_ID_UNICODE_TEXT, CS_UTF8, "UTF-32LE", F::Transcoded,
     "Unicode, UTF-32 little-endian"},
    {"utf-32be", "utf32be", FILE_ID_UNICODE_TEXT, CS_UTF8, "UTF-32BE", F::Transcoded,
     "Unicode, UTF-32 big-endian"},
    {"utf-32", "utf32", FILE_ID_UNICODE_TEXT, CS_UTF8, "UTF-32", F::Transcoded,
     "Unicode, UTF-32 (big-endian unless marked)"},
    {"us-ascii", "ascii ansi_x3.4-1968 iso646-us cp367 ibm367 csascii", 4000, 0x5E9F0100u,
     "US-ASCII", F::SingleByte, "ASCII (other bytes become U+FFFD)"},
    {"7bit", "", 4000, CS_ASCII_7BIT, "US-ASCII", F::SevenBit,
     "7-bit text: printable ASCII only, other bytes dropped"},
    {"shift_jis", "sjis ms_kanji windows-31j cp932 windows-932 ms932 x-sjis csshiftjis", 4009,
     CS_SHIFTJIS, "iconv:CP932", F::DoubleByte, "Japanese, Shift-JIS"},
    {"euc-jp", "eucjp x-euc-jp cseucpkdfmtjapanese", 4014, CS_EUCJP, "EUC-JP", F::DoubleByte,
     "Japanese, EUC-JP"},
    {"iso-2022-jp", "jis csiso2022jp", 4023, CS_JIS, "EUC-JP", F::Jis, "Japanese, ISO-2022-JP"},
    {"iso-2022-jp-2", "csiso2022jp2", 4023, CS_UTF8, "iconv:ISO-2022-JP-2", F::Transcoded,
     "Japanese and others, ISO-2022-JP-2"},
    {"iso-2022-jp-3", "", 4023, CS_UTF8, "iconv:ISO-2022-JP-3", F::Transcoded,
     "Japanese, ISO-2022-JP-3 (JIS X 0213)"},
    {"iso-2022-jp-2004", "", 4023, CS_UTF8, "iconv:ISO-2022-JP-3", F::Transcoded,
     "Japanese, ISO-2022-JP-2004 (JIS X 0213:2004)"},
    {"shift_jis-2004", "shift_jisx0213 sjis-2004", 4009, CS_UTF8, "iconv:SHIFT_JISX0213",
     F::Transcoded, "Japanese, Shift_JIS-2004 (JIS X 0213)"},
    {"euc-jis-2004", "euc-jisx0213", 4014, CS_UTF8, "iconv:EUC-JISX0213", F::Transcoded,
     "Japanese, EUC-JIS-2004 (JIS X 0213)"},
    {"gbk",
     "gb2312 cp936 windows-936 euc-cn x-gbk chinese csgb2312 csiso58gb231280 gb_2312 "
     "gb_2312-80 iso-ir-58",
     4010, CS_GBK, "windows-936", F::DoubleByte, "Chinese Simplified, GBK"},
    {"gb18030", "", 4068, CS_UTF8, "iconv:GB18030", F::Transcoded, "Chinese Simplified, GB18030"},
    {"hz-gb-2312", "hz", 4068, CS_UTF8, "HZ", F::Transcoded, "Chinese Simplified, HZ"},
    {"iso-2022-cn", "csiso2022cn", 4068, CS_UTF8, "ISO-2022-CN", F::Transcoded,
     "Chinese, ISO-2022-CN"},
    {"iso-2022-cn-ext", "", 4068, CS_UTF8, "ISO-2022-CN-EXT", F::Transcoded,
     "Chinese, ISO-2022-CN-EXT"},
    {"big5", "cp950 windows-950 x-big5 cn-big5 csbig5 x-x-big5", 4012, CS_BIG5, "windows-950",
     F::DoubleByte, "Chinese Traditional, Big5"},
    {"big5-hkscs", "big5hkscs", 4069, CS_UTF8, "iconv:BIG5-HKSCS", F::Transcoded,
     "Chinese Traditional, Big5-HKSCS"},
    {"euc-tw", "euctw x-euc-tw", 4069, CS_UTF8, "iconv:EUC-TW", F::Transcoded,
     "Chinese Traditional, EUC-TW"},
    {"windows-949",
     "uhc cp949 euc-kr ks_c_5601-1987 korean cseuckr csksc56011987 iso-ir-149 "
     "ks_c_5601-1989 ksc5601 ksc_5601",
     4083, CS_UHC, "windows-949", F::DoubleByte, "Korean, Unified Hangul"},
    {"johab", "cp1361", 4082, CS_UTF8, "iconv:JOHAB", F::Transcoded, "Korean, Johab"},
    {"iso-2022-kr", "csiso2022kr", 4011, CS_UTF8, "ISO-2022-KR", F::Transcoded,
     "Korean, ISO-2022-KR"},
    {"windows-874", "cp874 tis-620 dos-874", 4085, 0x136A0100u, "windows-874", F::SingleByte,
     "Thai"},
    {"windows-1250", "cp1250 x-cp1250", 4067, 0x14E20100u, "windows-1250", F::SingleByte,
     "Central European"},
    {"windows-1251", "cp1251 x-cp1251", 4074, 0x14E30100u, "windows-1251", F::SingleByte,
     "Cyrillic"},
    {"windows-1252", "cp1252 ansi x-cp1252", 4093, 0x14E40100u, "windows-1252", F::SingleByte,
     "Western European"},
    {"windows-1253", "cp1253 x-cp1253", 4077, 0x14E50100u, "windows-1253", F::SingleByte, "Greek"},
    {"windows-1254", "cp1254 x-cp1254", 4089, 0x14E60100u, "windows-1254", F::SingleByte,
     "Turkish"},
    {"windows-1255", "cp1255 x-cp1255", 4018, CS_WINDOWS_1255, "windows-1255", F::SingleByte,
     "Hebrew"},
    {"windows-1256", "cp1256 x-cp1256", 4021, CS_WINDOWS_1256, "windows-1256", F::SingleByte,
     "Arabic"},
    {"windows-1257", "cp1257 x-cp1257", 4063, 0x14E90100u, "windows-1257", F::SingleByte, "Baltic"},
    {"windows-1258", "cp1258 x-cp1258", 4090, 0x14EA0100u, "windows-1258", F::SingleByte,
     "Vietnamese"},
    {"iso-8859-1",
     "latin1 l1 iso8859-1 iso_8859-1 iso88591 iso_8859-1:1987 iso-ir-100 "
     "csisolatin1 cp819 ibm819",
     4091, 0x00080101u, "ISO-8859-1", F::SingleByte, "Western European"},
    {"iso-8859-2",
     "latin2 l2 iso8859-2 iso_8859-2 iso88592 iso_8859-2:1987 iso-ir-101 "
     "csisolatin2",
     4065, 0x00080102u, "ISO-8859-2", F::SingleByte, "Central European"},
    {"iso-8859-3",
     "latin3 l3 iso8859-3 iso_8859-3 iso88593 iso_8859-3:1988 iso-ir-109 "
     "csisolatin3",
     1170, 0x00080103u, "ISO-8859-3", F::SingleByte, "South European"},
    {"iso-8859-4",
     "latin4 l4 iso8859-4 iso_8859-4 iso88594 iso_8859-4:1988 iso-ir-110 "
     "csisolatin4",
     4062, 0x00080104u, "ISO-8859-4", F::SingleByte, "Baltic"},
    {"iso-8859-5",
     "cyrillic iso8859-5 iso_8859-5 iso88595 iso_8859-5:1988 iso-ir-144 "
     "csisolatincyrillic",
     4071, 0x00080105u, "ISO-8859-5", F::SingleByte, "Cyrillic"},
    {"iso-8859-6",
     "arabic iso8859-6 iso_8859-6 iso88596 iso_8859-6:1987 iso-ir-127 iso-8859-6-e "
     "iso-8859-6-i csiso88596e csiso88596i csisolatinarabic ecma-114 asmo-708",
     4060, CS_ISO8859_6, "ISO-8859-6", F::SingleByte, "Arabic"},
    {"iso-8859-7",
     "greek iso8859-7 iso_8859-7 iso88597 iso_8859-7:1987 iso-ir-126 greek8 "
     "csisolatingreek ecma-118 elot_928 sun_eu_greek",
     4075, 0x00080107u, "ISO-8859-7", F::SingleByte, "Greek"},
    {"iso-8859-8",
     "hebrew iso8859-8 iso-8859-8-i iso_8859-8 iso88598 iso_8859-8:1988 iso-ir-138 "
     "iso-8859-8-e csiso88598e csiso88598i csisolatinhebrew visual logical",
     4079, CS_ISO8859_8, "ISO-8859-8", F::SingleByte, "Hebrew"},
    {"iso-8859-9",
     "latin5 l5 iso8859-9 iso_8859-9 iso88599 iso_8859-9:1989 iso-ir-148 "
     "csisolatin5",
     4087, 0x00080109u, "ISO-8859-9", F::SingleByte, "Turkish"},
    {"iso-8859-10", "latin6 l6 iso8859-10 iso885910 iso-ir-157 csisolatin6", 4004, 0x0008010Au,
     "ISO-8859-10", F::SingleByte, "Nordic"},
    {"iso-8859-11", "iso8859-11 iso885911", 4085, 0x0008010Bu, "ISO-8859-11", F::SingleByte,
     "Thai"},
    {"iso-8859-13", "latin7 iso8859-13 iso885913", 4004, 0x0008010Du, "ISO-8859-13", F::SingleByte,
     "Baltic"},
    {"iso-8859-14", "latin8 iso8859-14 iso885914", 4004, 0x0008010Eu, "ISO-8859-14", F::SingleByte,
     "Celtic"},
    {"iso-8859-15", "latin9 l9 iso8859-15 iso_8859-15 iso885915 csisolatin9", 4004, 0x0008010Fu,
     "ISO-8859-15", F::SingleByte, "Western European with the euro sign"},
    {"iso-8859-16", "latin10 iso8859-16", 4004, 0x00080110u, "iconv:ISO-8859-16", F::SingleByte,
     "South-Eastern European"},
    {"koi8-r", "koi8 cskoi8r koi koi8_r", 4072, 0x61820100u, "KOI8-R", F::SingleByte,
     "Cyrillic, KOI8-R"},
    {"koi8-u", "", 4004, 0x656A0100u, "KOI8-U", F::SingleByte, "Ukrainian, KOI8-U"},
    {"koi8-ru", "", 4004, 0x656B0100u, "iconv:KOI8-RU", F::SingleByte,
     "Ukrainian and Belarusian, KOI8-RU"},
    {"ibm437", "cp437 437 ibm-437", 4004, 0x11B50100u, "iconv:CP437", F::SingleByte,
     "DOS United States"},
    {"ibm720", "cp720 720 ibm-720", 4059, CS_CP720, "ibm-720", F::SingleByte, "DOS Arabic"},
    {"ibm737", "cp737 737 ibm-737", 4004, 0x12E10100u, "iconv:CP737", F::SingleByte, "DOS Greek"},
    {"ibm775", "cp775 775 ibm-775 cspc775baltic", 4004, 0x13070100u, "iconv:CP775", F::SingleByte,
     "DOS Baltic"},
    {"ibm850", "cp850 850 ibm-850", 4004, 0x13520100u, "iconv:CP850", F::SingleByte,
     "DOS Western European"},
    {"ibm852", "cp852 852 ibm-852", 4064, 0x13540100u, "iconv:CP852", F::SingleByte,
     "DOS Central European"},
    {"ibm855", "cp855 855 ibm-855", 4070, 0x13570100u, "iconv:CP855", F::SingleByte,
     "DOS Cyrillic"},
    {"ibm857", "cp857 857 ibm-857", 4086, 0x13590100u, "iconv:CP857", F::SingleByte, "DOS Turkish"},
    {"ibm858", "cp858 858 ibm-858 ibm00858 cp00858 ccsid00858 cspc858multilingual", 4004,
     0x135A0100u, "iconv:CP858", F::SingleByte, "DOS Western European with the euro sign"},
    {"ibm860", "cp860 860 ibm-860 csibm860", 4004, 0x135C0100u, "iconv:CP860", F::SingleByte,
     "DOS Portuguese"},
    {"ibm861", "cp861 861 ibm-861 csibm861 cp-is", 4004, 0x135D0100u, "iconv:CP861", F::SingleByte,
     "DOS Icelandic"},
    {"ibm862", "cp862 862 ibm-862", 4078, CS_CP862, "iconv:CP862", F::SingleByte, "DOS Hebrew"},
    {"ibm863", "cp863 863 ibm-863 csibm863", 4004, 0x135F0100u, "iconv:CP863", F::SingleByte,
     "DOS Canadian French"},
    {"ibm865", "cp865 865 ibm-865 csibm865", 4004, 0x13610100u, "iconv:CP865", F::SingleByte,
     "DOS Nordic"},
    {"ibm866", "cp866 866 ibm-866 csibm866", 4084, 0x13620100u, "iconv:CP866", F::SingleByte,
     "DOS Russian"},
    {"ibm869", "cp869 869 ibm-869 csibm869 cp-gr", 4004, 0x13650100u, "iconv:CP869", F::SingleByte,
     "DOS Greek 2"},
    {"cp1125", "ibm1125 ibm-1125 1125 rst-2018-91", 4004, 0x14650100u, "iconv:CP1125",
     F::SingleByte, "DOS Ukrainian"},
    {"macintosh", "mac macroman x-mac-roman csmacintosh", 4092, 0x37100100u, "iconv:MACINTOSH",
     F::SingleByte, "Mac Western"},
    {"x-mac-greek", "macgreek", 4076, 0x37160100u, "x-mac-greek", F::SingleByte, "Mac Greek"},
    {"x-mac-cyrillic", "maccyrillic x-mac-ukrainian", 4073, 0x37170100u, "iconv:MAC-CYRILLIC",
     F::SingleByte, "Mac Cyrillic"},
    {"x-mac-centraleurroman", "maccentraleurope x-mac-ce", 4066, 0x372D0100u,
     "x-mac-centraleurroman", F::SingleByte, "Mac Central European"},
    {"x-mac-turkish", "macturkish", 4088, 0x37610100u, "x-mac-turkish", F::SingleByte,
     "Mac Turkish"},
    {"x-mac-arabic", "macarabic", 4061, 0x37140100u, "table:x-mac-arabic", F::SingleByte,
     "Mac Arabic"},
    {"x-mac-croatian", "maccroatian", 4004, 0x37620100u, "table:x-mac-croatian", F::SingleByte,
     "Mac Croatian"},
    {"x-mac-romanian", "macromanian", 4004, 0x371A0100u, "table:x-mac-romanian", F::SingleByte,
     "Mac Romanian"},
    {"x-mac-icelandic", "maciceland macicelandic x-mac-iceland", 4004, 0x375F0100u,
     "table:x-mac-icelandic", F::SingleByte, "Mac Icelandic"},
    {"x-user-defined", "", 4004, 0x78550100u, "x-user-defined", F::SingleByte,
     "ASCII, other bytes to U+F780..U+F7FF"},
    {"ibm037", "ibm-37 cp037 ebcdic-cp-us ebcdic-37", 4026, CS_EBCDIC_37, "ibm-37", F::Ebcdic,
     "EBCDIC US/Canada"},
    {"ibm273", "ibm-273 cp273", 4027, CS_EBCDIC_273, "ibm-273", F::Ebcdic,
     "EBCDIC Germany/Austria"},
    {"ibm277", "ibm-277 cp277", 4028, CS_EBCDIC_277, "ibm-277", F::Ebcdic, "EBCDIC Denmark/Norway"},
    {"ibm278", "ibm-278 cp278", 4029, CS_EBCDIC_278, "ibm-278", F::Ebcdic, "EBCDIC Finland/Sweden"},
    {"ibm280", "ibm-280 cp280", 4030, CS_EBCDIC_280, "ibm-280", F::Ebcdic, "EBCDIC Italy"},
    {"ibm284", "ibm-284 cp284", 4031, CS_EBCDIC_284, "ibm-284", F::Ebcdic, "EBCDIC Spain"},
    {"ibm285", "ibm-285 cp285", 4032, CS_EBCDIC_285, "ibm-285", F::Ebcdic, "EBCDIC United Kingdom"},
    {"ibm297", "ibm-297 cp297", 4033, CS_EBCDIC_297, "ibm-297", F::Ebcdic, "EBCDIC France"},
    {"ibm500", "ibm-500 cp500 ebcdic-international", 4034, CS_EBCDIC_500, "ibm-500", F::Ebcdic,
     "EBCDIC International"},
    {"ibm870", "ibm-870 cp870", 4035, CS_EBCDIC_870, "ibm-870", F::Ebcdic, "EBCDIC Latin 2"},
    {"ibm871", "ibm-871 cp871", 4036, CS_EBCDIC_871, "ibm-871", F::Ebcdic, "EBCDIC Iceland"},
    {"ibm1026", "ibm-1026 cp1026", 4037, CS_EBCDIC_1026, "ibm-1026", F::Ebcdic, "EBCDIC Turkey"},
    {"ibm1047", "ibm-1047 cp1047 1047", 4026, CS_UTF8, "ebcdic:ibm-1047", F::Transcoded,
     "EBCDIC Latin 1 (z/OS)"},
    {"ibm875", "ibm-875 cp875 875", 1170, CS_UTF8, "ebcdic:ibm-875", F::Transcoded, "EBCDIC Greek"},
    {"ibm1140", "ibm-1140 cp1140 ibm01140 cp01140 ccsid01140 csibm1140", 4026, CS_UTF8,
     "ebcdic:ibm-1140", F::Transcoded, "EBCDIC US/Canada with the euro sign"},
    {"ibm1141", "ibm-1141 cp1141 ibm01141 cp01141 ccsid01141 csibm1141", 4027, CS_UTF8,
     "ebcdic:ibm-1141", F::Transcoded, "EBCDIC Germany/Austria with the euro sign"},
    {"ibm1142", "ibm-1142 cp1142 ibm01142 cp01142 ccsid01142 csibm1142", 4028, CS_UTF8,
     "ebcdic:ibm-1142", F::Transcoded, "EBCDIC Denmark/Norway with the euro sign"},
    {"ibm1143", "ibm-1143 cp1143 ibm01143 cp01143 ccsid01143 csibm1143", 4029, CS_UTF8,
     "ebcdic:ibm-1143", F::Transcoded, "EBCDIC Finland/Sweden with the euro sign"},
    {"ibm1144", "ibm-1144 cp1144 ibm01144 cp01144 ccsid01144 csibm1144", 4030, CS_UTF8,
     "ebcdic:ibm-1144", F::Transcoded, "EBCDIC Italy with the euro sign"},
    {"ibm1145", "ibm-1145 cp1145 ibm01145 cp01145 ccsid01145 csibm1145", 4031, CS_UTF8,
     "ebcdic:ibm-1145", F::Transcoded, "EBCDIC Spain with the euro sign"},
    {"ibm1146", "ibm-1146 cp1146 ibm01146 cp01146 ccsid01146 csibm1146", 4032, CS_UTF8,
     "ebcdic:ibm-1146", F::Transcoded, "EBCDIC United Kingdom with the euro sign"},
    {"ibm1147", "ibm-1147 cp1147 ibm01147 cp01147 ccsid01147 csibm1147", 4033, CS_UTF8,
     "ebcdic:ibm-1147", F::Transcoded, "EBCDIC France with the euro sign"},
    {"ibm1148", "ibm-1148 cp1148 ibm01148 cp01148 ccsid01148 csibm1148", 4034, CS_UTF8,
     "ebcdic:ibm-1148", F::Transcoded, "EBCDIC International with the euro sign"},
    {"ibm1149", "ibm-1149 cp1149 ibm01149 cp01149 ccsid01149 csibm1149", 4036, CS_UTF8,
     "ebcdic:ibm-1149", F::Transcoded, "EBCDIC Iceland with the euro sign"},
    {"utf-7", "utf7 unicode-1-1-utf-7 csunicode11utf7", FILE_ID_UNICODE_TEXT, CS_UTF8, "UTF-7",
     F::Transcoded, "Unicode, UTF-7"},
};

}  // namespace

// Parses either one encoding name or a pair such as "utf-8,windows-1252", UTF-8 mixed with a
// legacy set. The encoding and mixedWith pointers must not be null, and both are written only on
// success, so a caller's values survive an error. The unknown pointer may be null; it is filled
// only when the first name is not found.
ReadingError findReading(const std::string &text, const Encoding **encoding,
                         const Encoding **mixedWith, std::string *unknown) {
    // Without a comma this is npos, and substr(0, npos) then takes the whole text, so single names
    // and pairs share the lookup of the first name.
    size_t comma = text.find(',');
    std::string first = text.substr(0, comma);
    // The first name is judged before the second is looked at: "foo,bar" gives UnknownEncoding
    // with "foo", whatever follows the comma. Empty text takes the same way out, with an empty
    // name reported.
    const Encoding *e = findEncoding(first);
    if (e == nullptr) {
        // The name goes back as it was typed, not folded, so that a message can quote the user's
        // own spelling.
        if (unknown != nullptr) *unknown = first;
        return ReadingError::UnknownEncoding;
    }
    // Stays null for a single name, and that null in mixedWith is how the caller tells a plain
    // reading from a mixed one.
    const Encoding *legacy = nullptr;
    if (comma != std::string::npos) {
        // All that follows the first comma is one name. "utf-8,a,b" looks up "a,b", which matches
        // nothing since no name in the table holds a comma. For "utf-8," substr starts exactly at
        // the end of the text, which is allowed and gives an empty name, so the lookup returns
        // null. A space after the comma does no harm, because folding drops it.
        legacy = findEncoding(text.substr(comma + 1));
        // Only the SingleByte and DoubleByte families may stand second. That shuts out 7bit,
        // ISO-2022-JP, the EBCDIC pages, the Unicode forms and everything Transcoded, big5-hkscs
        // and gb18030 included. The null test comes first because an unknown second name reaches
        // this line too.
        bool usable = legacy != nullptr && (legacy->family == Family::SingleByte ||
                                            legacy->family == Family::DoubleByte);
        // Comparing pointers is enough, since every alias of UTF-8 leads to the same table row:
        // "UTF8,latin1" passes, while "latin1,utf-8" does not. An unknown second name is reported
        // here as BadMixed, and the unknown string is left untouched.
        if (e != findEncoding("utf-8") || !usable) return ReadingError::BadMixed;
    }
    *encoding = e;
    *mixedWith = legacy;
    // Both results point into the constant table, so the caller neither frees them nor has to copy
    // them.
    return ReadingError::None;
}

// Reduces a name to the form the lookup map is keyed by: hyphens, underscores and spaces go,
// letters become lower case, and the rest stays. "ISO_8859-1" and "iso 8859 1" both become
// "iso88591", while "iso_8859-1:1987" keeps its colon as "iso88591:1987". Table names and queries
// must pass through this same function, or they would not meet.
std::string foldedName(const std::string &name) {
    std::string out;
    // The cast to unsigned char is needed where char is signed: a byte of 0x80 or above would
    // reach tolower as a negative int, for which its behaviour is undefined.
    for (char c : name)
        if (c != '-' && c != '_' && c != ' ')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Gives the rows in table order, by reference, so addresses taken from it are the same ones the
// find functions return and can be compared with them. The table is filled during static
// initialisation, so other files' static initialisers should not rely on it.
const std::vector<Encoding> &encodings() {
    return kEncodings;
}

// Looks a name or alias up without regard to case, hyphens, underscores or spaces, and returns
// null when nothing matches. The map is built on the first call and kept for the whole run; C++
// makes that initialisation happen once even when threads race to it. The first call must come
// after kEncodings is filled, since the map is never rebuilt.
const Encoding *findEncoding(const std::string &name) {
    // Every name and alias, folded, made once: identification looks names up
    // many times a file. The first encoding to claim a name keeps it.
    static const std::unordered_map<std::string, const Encoding *> byName = [] {
        std::unordered_map<std::string, const Encoding *> made;
        // The loop variable has to be a reference: the map stores its address, and a copy would be
        // gone after each turn. The addresses last because the vector is const and never grows.
        for (const Encoding &e : kEncodings) {
            // emplace leaves an existing key alone, which is what lets the first claim win;
            // assigning through [] would let the last one win. An alias in an early row therefore
            // also beats the main name of a later row. Spellings that fold alike within a row,
            // such as "utf-8" and "utf8", simply make the second insertion do nothing.
            made.emplace(foldedName(e.name), &e);
            std::string aliases = e.aliases;
            size_t start = 0;
            // Splits the aliases at spaces. For "shift_jisx0213 sjis-2004", 24 characters long,
            // the first turn finds the space at 14 and takes 0 to 13, then start is 15. The second
            // finds no space, takes the rest up to 24 and sets start to 25, which ends the loop.
            // An empty alias string never enters it.
            while (start < aliases.size()) {
                size_t end = aliases.find(' ', start);
                if (end == std::string::npos) end = aliases.size();
                // Two spaces in a row, or one at the front, give end == start; the test keeps such
                // an empty piece from becoming a key.
                if (end > start) made.emplace(foldedName(aliases.substr(start, end - start)), &e);
                start = end + 1;
            }
        }
        return made;
    }();
    std::string key = foldedName(name);
    // A name of nothing but dropped characters, such as "--", folds to an empty key and counts as
    // unknown, like an empty name.
    if (key.empty()) return nullptr;
    auto it = byName.find(key);
    return it == byName.end() ? nullptr : it->second;
}

// The family alone does not settle it. Pages such as ibm1047 and ibm1140 are Transcoded and carry
// CS_UTF8, so for rows outside the Ebcdic family the converter name is put to readsEbcdicPage. The
// UTF-8 and UTF-16 rows have no converter name, hence the null test before the call.
bool isEbcdic(const Encoding &e) {
    return e.family == Family::Ebcdic || (e.icuName != nullptr && readsEbcdicPage(e.icuName));
}

// Goes from a CharsetId back to a row, by a plain scan in table order, and gives null for an id no
// row has. It is not a full inverse: CS_UTF8 always yields the utf-8 row, so a Transcoded encoding
// such as gb18030 cannot be found this way and has to be looked up by name.
const Encoding *findEncodingByCharset(uint32_t charsetId) {
    for (const Encoding &e : kEncodings)
        if (e.charsetId == charsetId) return &e;
    return nullptr;
}

namespace {

// By encoding, the bytes that start no character but that its converter (and
// so its generated table) reads as one. (The bytes 0x80 to 0x9F a Windows
// code page leaves undefined stay C1 controls, as Windows and the Encoding
// Standard read them.)
struct BytesThatStartNothing {
    // Must be spelled exactly as the row's main name in kEncodings, lower case and hyphens
    // included. It is compared with strcmp and not folded, so an alias such as "cp949" here would
    // never match.
    const char *encoding;
    // Both ends belong to the range, so a single byte is written with first equal to last, as 0xFF
    // is for gbk.
    uint8_t first, last;
};
// An encoding may have several ranges. For euc-jp the gap between 0x8D and 0x90 is deliberate:
// 0x8E and 0x8F do begin characters there, half-width katakana and JIS X 0212, and joining the two
// ranges would reject them.
const BytesThatStartNothing kBytesThatStartNothing[] = {
    {"euc-jp", 0x80, 0x8D},      {"euc-jp", 0x90, 0xA0},      {"gbk", 0xFF, 0xFF},
    {"big5", 0xFF, 0xFF},        {"windows-949", 0x80, 0x80}, {"windows-949", 0xFF, 0xFF},
    {"windows-874", 0xDB, 0xDE}, {"windows-874", 0xFC, 0xFF}, {"windows-1253", 0xAA, 0xAA},
};

}  // namespace

// True when a listed range of this encoding holds the byte. For euc-jp, 0x85 falls in 0x80 to 0x8D
// and gives true; 0x8E falls in neither range and gives false. The scan runs on past a range that
// does not fit, since a later entry may belong to the same encoding, and the cheap byte test comes
// before the string comparison.
bool startsNoCharacter(const Encoding &e, uint8_t b) {
    for (const BytesThatStartNothing &r : kBytesThatStartNothing)
        if (b >= r.first && b <= r.last && std::strcmp(r.encoding, e.name) == 0) return true;
    // False means only that no entry lists the byte, not that the byte has a character: an
    // encoding without entries gets false for every byte, so unmapped bytes still have to be told
    // from the converter's result.
    return false;
}

}  // namespace tfhost
