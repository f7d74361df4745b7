// What the filter reports about itself: sizes, the file types it handles and
// the date and time of the build.

#include <string.h>

#include "textfilter.h"

namespace {

// Label room in a file-type record: 32 characters and zero padding.
const int kLabelBytes = 34;

// The label sits inside the record, so a shorter literal is filled up with zeros, and one too long
// for the array together with its terminator does not compile.
struct FileType {
    uint16_t id;
    char label[kLabelBytes];
};

// The order here is the order in which VwGetInfo lists the ids, and the array bound is the same
// constant it reports as the count. A surplus row fails to compile, but a missing one leaves a
// record with id 0 at the end, so change the constant together with the rows. Labels are not
// unique: 1119 and 4072 share one, so only the id tells records apart.
const FileType kFileTypes[VWINFO_FILE_TYPES] = {
    {4000, "xText (ASCII 7-bit)"},
    {4004, "xText (ASCII 8-bit)"},
    {4002, "xText (ANSI 7-bit)"},
    {4005, "xText (ANSI 8-bit)"},
    {4007, "xText (Mac 7-bit)"},
    {4008, "xText (Mac 8-bit)"},
    {FILE_ID_UNICODE_TEXT, "xText (Unicode)"},
    {4013, "xText (Latin2)"},
    {4009, "xText - Japanese (ShiftJIS)"},
    {4014, "xText - Japanese (EUC)"},
    {4010, "xText - Chinese (GB)"},
    {4011, "xText - Korean Hangul"},
    {4012, "xText - Chinese (Big5)"},
    {1118, "xText - Cyrillic (ANSI 1251)"},
    {1119, "xText - Cyrillic (KOI8-R)"},
    {4022, "xText - 7-Bit Text"},
    {4023, "xText - Japanese JIS"},
    {4024, "xText - Central European"},
    {4015, "xText - Hebrew (7-bit)"},
    {4018, "xText - Hebrew (ANSI 1255)"},
    {4021, "xText - Arabic (ANSI 1256)"},
    {FILE_ID_UTF8_TEXT, "xText (UTF-8)"},
    {FILE_ID_EBCDIC_TEXT, "xText - EBCDIC Text"},
    {4026, "xText - EBCDIC 37"},
    {4027, "xText - EBCDIC 273"},
    {4028, "xText - EBCDIC 277"},
    {4029, "xText - EBCDIC 278"},
    {4030, "xText - Italian (EBCDIC 280)"},
    {4031, "xText - Spanish (EBCDIC 284)"},
    {4032, "xText - EBCDIC 285"},
    {4033, "xText - French (EBCDIC 297)"},
    {4034, "xText - EBCDIC 500"},
    {4035, "xText - EBCDIC 870"},
    {4036, "xText - Icelandic (EBCDIC 871)"},
    {4037, "xText - Turkish (EBCDIC 1026)"},
    {4058, "xText - Arabic (ASMO-708)"},
    {4059, "xText - Arabic (DOS 720)"},
    {4060, "xText - Arabic (ISO 8859-6)"},
    {4061, "xText - Arabic (Mac)"},
    {4062, "xText - Baltic (ISO 8859-4)"},
    {4063, "xText - Baltic (ANSI 1257)"},
    {4064, "xText - Central Europe (DOS 852)"},
    {4065, "xText - C Europe (ISO 8859-2)"},
    {4066, "xText - C Europe (Mac)"},
    {4067, "xText - C Europe (ANSI 1250)"},
    {4068, "xText - Chinese Simplified"},
    {4069, "xText - Chinese Traditional"},
    {4070, "xText - Cyrillic (DOS 855)"},
    {4071, "xText - Cyrillic (ISO 8859-5)"},
    {4072, "xText - Cyrillic (KOI8-R)"},
    {4073, "xText - Cyrillic (Mac)"},
    {4074, "xText - Cyrillic (ANSI 1251)"},
    {4075, "xText - Greek (ISO 8859-7)"},
    {4076, "xText - Greek (Mac)"},
    {4077, "xText - Greek (ANSI 1253)"},
    {4078, "xText - Hebrew (DOS OEM 862)"},
    {4017, "xText - Hebrew (VAX E0)"},
    {4079, "xText - Hebrew (ISO 8859-8)"},
    {4016, "xText - Hebrew (IBM PC8)"},
    {4080, "xText - Japanese (Mac)"},
    {4082, "xText - Korean (ANSI 1361 Johab)"},
    {4083, "xText - Korean (ANSI 949)"},
    {4084, "xText - Russian (DOS OEM 866)"},
    {4085, "xText - Thai (Windows ANSI 874)"},
    {4086, "xText - Turkish (DOS OEM 857)"},
    {4087, "xText - Turkish (ISO 8859-9)"},
    {4088, "xText - Turkish (Mac)"},
    {4089, "xText - Turkish (ANSI 1254)"},
    {4090, "xText - Vietnamese (ANSI 1258)"},
    {4091, "xText - Western (ISO 8859-1)"},
    {4092, "xText - Western (Mac)"},
    {4093, "xText - Western (ANSI 1252)"},
    {1170, "xText - unidentified"},
};

// The build stamp: "Mmm dd yyyy" (day padded with a space) and "hh:mm:ss".
const char kBuildDate[] = __DATE__;
// Both stamps are fixed when this source is compiled, so a build that reuses its object file keeps
// the earlier date and time.
const char kBuildTime[] = __TIME__;
// The sizes count the terminating zero: 11 characters plus 1, and 8 plus 1. VwGetInfo copies
// exactly these sizes into the caller's memory.
static_assert(sizeof(kBuildDate) == 12 && sizeof(kBuildTime) == 9, "build stamp formats");

// Goes byte by byte because dest is the caller's memory and may have any alignment; the low byte
// comes first on every machine.
void put16(void *dest, uint16_t v) {
    uint8_t *at = static_cast<uint8_t *>(dest);
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// Low half first, so 0x12345678 is laid down as 78 56 34 12.
void put32(void *dest, uint32_t v) {
    put16(dest, static_cast<uint16_t>(v));
    put16(static_cast<uint8_t *>(dest) + 2, static_cast<uint16_t>(v >> 16));
}

// The two-byte values of the ids that report a plain number.
bool numericValue(uint32_t id, uint16_t *value) {
    // False means the id is not a plain number and leaves value untouched; VwGetInfo then tries
    // its other kinds of answer.
    switch (id) {
        case 1: *value = VW_SAVE_DATA_SIZE; return true;
        case 2: *value = VW_RTNS_SLOTS; return true;
        case 3: *value = 136; return true;
        case 4: *value = 400; return true;
        case 5: *value = 440; return true;
        case 6: *value = VWINFO_FILE_TYPES; return true;
        // These two answer with a two-byte zero, unlike the ids that reach the last branch of
        // VwGetInfo, which get four bytes.
        case 10:
        case 11: *value = 0; return true;
        default: return false;
    }
}

}  // namespace

// Returns 1 once an answer is written, or 0 with dest untouched when the id is out of range. No
// size is passed in, so the caller must know the room each id needs: two bytes for a number, two
// per file type for the id list.
uint32_t VwGetInfo(void *dest, uint32_t infoId) {
    // The upper half of infoId is ignored, so 0x10001 asks for id 1.
    uint32_t id = infoId & 0xFFFFu;
    if (id == 0 || id > VWINFO_LAST) return 0;
    uint16_t value = 0;
    if (numericValue(id, &value)) {
        put16(dest, value);
    } else if (id == VWINFO_FILE_IDS) {
        uint8_t *at = static_cast<uint8_t *>(dest);
        // The ids are packed without gaps or a terminator, so the reader needs the count from id
        // 6. The third, 4002 (0x0FA2), lands in bytes 4 and 5 as A2 0F.
        for (int i = 0; i < VWINFO_FILE_TYPES; ++i) put16(at + 2 * i, kFileTypes[i].id);
    } else if (id == VWINFO_BUILD_DATE) {
        memcpy(dest, kBuildDate, sizeof(kBuildDate));
    } else if (id == VWINFO_BUILD_TIME) {
        memcpy(dest, kBuildTime, sizeof(kBuildTime));
    } else if (id == 12) {
        put32(dest, 0x12345678u);
    } else {
        // An id in range with no branch of its own still gets four zero bytes and a return of 1.
        put32(dest, 0);
    }
    return 1;
}
