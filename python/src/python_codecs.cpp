// The table of Python's codec names. Each maps to the encoding whose text
// Python's codec of that name writes: the same characters from the same bytes,
// or, where the host's encoding is a superset (GBK for GB2312, Unified Hangul
// for EUC-KR, windows-874 for TIS-620), the same characters from every byte
// sequence Python's codec writes, except where doc/encodings.md says otherwise.
// Left out: Python's codecs for encodings the host does not read (utf_7,
// cp424, cp1140, mac_iceland, iso2022_jp_ext, ...), the x_mac_* aliases that Python gives to EUC or
// Big5 codecs, and mbcs, oem and dbcs, whose meaning is the Windows machine's code page.

#include "python_codecs.h"

namespace tfpy {

namespace {

struct PythonName {
    const char *python;  // as Python spells it
    const char *host;    // the host's canonical name
};

const PythonName kPythonNames[] = {
    // Unicode. Python's unmarked utf_16 and utf_32 are little-endian; here
    // they are big-endian, as the host's utf-16 and utf-32 are.
    {"utf_8_sig", "utf-8"},
    {"cp65001", "utf-8"},
    {"u8", "utf-8"},
    {"utf", "utf-8"},
    {"utf8_ucs2", "utf-8"},
    {"utf8_ucs4", "utf-8"},
    {"u16", "utf-16"},
    {"unicodebigunmarked", "utf-16be"},
    {"unicodelittleunmarked", "utf-16le"},
    {"u32", "utf-32"},
    {"646", "us-ascii"},
    {"ansi_x3.4_1986", "us-ascii"},
    {"ansi_x3_4_1968", "us-ascii"},
    {"iso_646.irv_1991", "us-ascii"},
    {"iso_ir_6", "us-ascii"},
    {"us", "us-ascii"},
    // East Asian double-byte sets.
    {"932", "shift_jis"},
    {"s_jisx0213", "shift_jis-2004"},
    {"sjisx0213", "shift_jis-2004"},
    {"jisx0213", "euc-jis-2004"},
    {"iso2022_jp_1", "iso-2022-jp-2"},  // JIS X 0212 beside ISO-2022-JP: a part of -2
    {"iso2022jp_1", "iso-2022-jp-2"},
    {"iso_2022_jp_1", "iso-2022-jp-2"},
    {"u_jis", "euc-jp"},
    {"ujis", "euc-jp"},
    {"936", "gbk"},
    {"ms936", "gbk"},
    {"eucgb2312_cn", "gbk"},
    {"gb2312_1980", "gbk"},
    {"gb18030_2000", "gb18030"},
    {"hz_gb", "hz-gb-2312"},
    {"hzgb", "hz-gb-2312"},
    {"950", "big5"},
    {"ms950", "big5"},
    {"big5_tw", "big5"},
    {"hkscs", "big5-hkscs"},
    {"949", "windows-949"},
    {"ms949", "windows-949"},
    {"ks_x_1001", "windows-949"},
    {"ksx1001", "windows-949"},
    {"ms1361", "johab"},
    // Windows, ISO 8859, Mac and DOS code pages.
    {"1250", "windows-1250"},
    {"1251", "windows-1251"},
    {"1252", "windows-1252"},
    {"1253", "windows-1253"},
    {"1254", "windows-1254"},
    {"1255", "windows-1255"},
    {"1256", "windows-1256"},
    {"1257", "windows-1257"},
    {"1258", "windows-1258"},
    {"iso_ir_166", "windows-874"},
    {"tis_620_0", "windows-874"},
    {"tis_620_2529_0", "windows-874"},
    {"tis_620_2529_1", "windows-874"},
    {"8859", "iso-8859-1"},
    {"iso8859", "iso-8859-1"},
    {"latin", "iso-8859-1"},
    {"iso_8859_1_1987", "iso-8859-1"},
    {"iso_8859_2_1987", "iso-8859-2"},
    {"iso_8859_3_1988", "iso-8859-3"},
    {"iso_8859_4_1988", "iso-8859-4"},
    {"iso_8859_5_1988", "iso-8859-5"},
    {"iso_8859_6_1987", "iso-8859-6"},
    {"iso_8859_7_1987", "iso-8859-7"},
    {"iso_8859_8_1988", "iso-8859-8"},
    {"iso_8859_9_1989", "iso-8859-9"},
    {"iso_8859_10_1992", "iso-8859-10"},
    {"iso_8859_11_2001", "iso-8859-11"},
    {"thai", "iso-8859-11"},
    {"l7", "iso-8859-13"},
    {"iso_8859_14_1998", "iso-8859-14"},
    {"iso_celtic", "iso-8859-14"},
    {"iso_ir_199", "iso-8859-14"},
    {"l8", "iso-8859-14"},
    {"iso_8859_16_2001", "iso-8859-16"},
    {"iso_ir_226", "iso-8859-16"},
    {"l10", "iso-8859-16"},
    {"mac_latin2", "x-mac-centraleurroman"},
    {"maclatin2", "x-mac-centraleurroman"},
    {"mac_centeuro", "x-mac-centraleurroman"},
    {"cspc8codepage437", "ibm437"},
    {"cspc850multilingual", "ibm850"},
    {"cspcp852", "ibm852"},
    {"csibm855", "ibm855"},
    {"csibm857", "ibm857"},
    {"cspc862latinhebrew", "ibm862"},
    // EBCDIC.
    {"037", "ibm037"},
    {"csibm037", "ibm037"},
    {"ebcdic_cp_ca", "ibm037"},
    {"ebcdic_cp_nl", "ibm037"},
    {"ebcdic_cp_wt", "ibm037"},
    {"ibm039", "ibm037"},
    {"273", "ibm273"},
    {"csibm273", "ibm273"},
    {"500", "ibm500"},
    {"csibm500", "ibm500"},
    {"ebcdic_cp_be", "ibm500"},
    {"ebcdic_cp_ch", "ibm500"},
    {"1026", "ibm1026"},
    {"csibm1026", "ibm1026"},
};

}  // namespace

const tfhost::Encoding *findPythonCodecName(const std::string &name) {
    std::string key = tfhost::foldedName(name);
    for (const PythonName &n : kPythonNames)
        if (tfhost::foldedName(n.python) == key) return tfhost::findEncoding(n.host);
    return nullptr;
}

std::vector<std::string> pythonCodecNames(const tfhost::Encoding &encoding) {
    std::vector<std::string> names;
    for (const PythonName &n : kPythonNames)
        if (tfhost::findEncoding(n.host) == &encoding) names.emplace_back(n.python);
    return names;
}

}  // namespace tfpy
