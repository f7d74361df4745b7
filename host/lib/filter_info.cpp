// Decoding the filter's information values.

#include "filter_info.h"

#include "textfilter.h"

namespace tfhost {

namespace {

// One row of the lookup table that fileTypeName scans from the top. Numbers are the key, since
// labels repeat: "Cyrillic (KOI8-R)" stands under both 1119 and 4072, so a label alone does not
// tell which type is meant.
struct FileTypeName {
    uint16_t id;
    const char *name;
};

// The filter's file types, in its order, as the filter labels them.
const FileTypeName kFileTypeNames[] = {
    {4000, "Text (ASCII 7-bit)"},
    {4004, "Text (ASCII 8-bit)"},
    {4002, "Text (ANSI 7-bit)"},
    {4005, "Text (ANSI 8-bit)"},
    {4007, "Text (Mac 7-bit)"},
    {4008, "Text (Mac 8-bit)"},
    {FILE_ID_UNICODE_TEXT, "Text (Unicode)"},
    {4013, "Text (Latin2)"},
    {4009, "Japanese (ShiftJIS)"},
    {4014, "Japanese (EUC)"},
    {4010, "Chinese (GB)"},
    {4011, "Korean Hangul"},
    {4012, "Chinese (Big5)"},
    {1118, "Cyrillic (ANSI 1251)"},
    {1119, "Cyrillic (KOI8-R)"},
    {4022, "7-Bit Text"},
    {4023, "Japanese JIS"},
    {4024, "Central European"},
    {4015, "Hebrew (7-bit)"},
    {4018, "Hebrew (ANSI 1255)"},
    {4021, "Arabic (ANSI 1256)"},
    {FILE_ID_UTF8_TEXT, "Text (UTF-8)"},
    {FILE_ID_EBCDIC_TEXT, "EBCDIC Text"},
    {4026, "EBCDIC 37"},
    {4027, "EBCDIC 273"},
    {4028, "EBCDIC 277"},
    {4029, "EBCDIC 278"},
    {4030, "Italian (EBCDIC 280)"},
    {4031, "Spanish (EBCDIC 284)"},
    {4032, "EBCDIC 285"},
    {4033, "French (EBCDIC 297)"},
    {4034, "EBCDIC 500"},
    {4035, "EBCDIC 870"},
    {4036, "Icelandic (EBCDIC 871)"},
    {4037, "Turkish (EBCDIC 1026)"},
    {4058, "Arabic (ASMO-708)"},
    {4059, "Arabic (DOS 720)"},
    {4060, "Arabic (ISO 8859-6)"},
    {4061, "Arabic (Mac)"},
    {4062, "Baltic (ISO 8859-4)"},
    {4063, "Baltic (ANSI 1257)"},
    {4064, "Central Europe (DOS 852)"},
    {4065, "C Europe (ISO 8859-2)"},
    {4066, "C Europe (Mac)"},
    {4067, "C Europe (ANSI 1250)"},
    {4068, "Chinese Simplified"},
    {4069, "Chinese Traditional"},
    {4070, "Cyrillic (DOS 855)"},
    {4071, "Cyrillic (ISO 8859-5)"},
    {4072, "Cyrillic (KOI8-R)"},
    {4073, "Cyrillic (Mac)"},
    {4074, "Cyrillic (ANSI 1251)"},
    {4075, "Greek (ISO 8859-7)"},
    {4076, "Greek (Mac)"},
    {4077, "Greek (ANSI 1253)"},
    {4078, "Hebrew (DOS OEM 862)"},
    {4017, "Hebrew (VAX E0)"},
    {4079, "Hebrew (ISO 8859-8)"},
    {4016, "Hebrew (IBM PC8)"},
    {4080, "Japanese (Mac)"},
    {4082, "Korean (ANSI 1361 Johab)"},
    {4083, "Korean (ANSI 949)"},
    {4084, "Russian (DOS OEM 866)"},
    {4085, "Thai (Windows ANSI 874)"},
    {4086, "Turkish (DOS OEM 857)"},
    {4087, "Turkish (ISO 8859-9)"},
    {4088, "Turkish (Mac)"},
    {4089, "Turkish (ANSI 1254)"},
    {4090, "Vietnamese (ANSI 1258)"},
    {4091, "Western (ISO 8859-1)"},
    {4092, "Western (Mac)"},
    {4093, "Western (ANSI 1252)"},
    {1170, "unidentified"},
};

// VwGetInfo is not told the buffer's size, so bytes must cover all it writes for id, the closing
// NUL included.
std::string infoText(uint32_t id, size_t bytes) {
    std::string text(bytes, '\0');
    VwGetInfo(&text[0], id);
    // Going through c_str() cuts the text at its first NUL, so no padding zeros end up in the
    // result.
    return std::string(text.c_str());
}

}  // namespace

// Joins the bytes by shifts, so the result does not depend on the host's byte order: 0x34 then
// 0x12 gives 0x1234.
uint16_t filterInfo16(uint32_t id) {
    uint8_t bytes[2] = {0, 0};
    VwGetInfo(bytes, id);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t filterInfo32(uint32_t id) {
    uint8_t b[4] = {0, 0, 0, 0};
    VwGetInfo(b, id);
    // The top byte is widened to unsigned before its shift: as a plain int, a value of 0x80 or
    // more would reach the sign bit.
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

std::string filterBuildStamp() {
    // Each size is the text plus its NUL: 11 + 1 for the date, 8 + 1 for the time.
    return infoText(VWINFO_BUILD_DATE, 12) + " " + infoText(VWINFO_BUILD_TIME, 9);
}

std::vector<uint16_t> filterFileTypes() {
    uint16_t count = filterInfo16(VWINFO_FILE_COUNT);
    // Two bytes for each of the VWINFO_FILE_TYPES slots, whatever the count says.
    uint8_t ids[2 * VWINFO_FILE_TYPES];
    VwGetInfo(ids, VWINFO_FILE_IDS);
    std::vector<uint16_t> types;
    // The count comes from a separate query, so the second bound keeps the reads inside ids should
    // it be larger than the array.
    for (uint16_t i = 0; i < count && i < VWINFO_FILE_TYPES; ++i)
        types.push_back(static_cast<uint16_t>(ids[2 * i] | ids[2 * i + 1] << 8));
    return types;
}

// The pointer is to a string literal: it stays valid and must not be freed.
const char *fileTypeName(uint16_t id) {
    for (const FileTypeName &t : kFileTypeNames)
        if (t.id == id) return t.name;
    return nullptr;
}

std::string fileTypeLabel(uint16_t id) {
    const char *name = fileTypeName(id);
    std::string number = "[" + std::to_string(id) + "]";
    // The parentheses make " " + number a std::string first; name + " " would add two pointers and
    // not compile.
    return name != nullptr ? name + (" " + number) : number;
}

}  // namespace tfhost
