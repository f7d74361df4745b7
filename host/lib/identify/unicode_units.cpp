// Evidence: UTF-32 or UTF-16 without a byte-order mark.
//
// UTF-32 shows as code units that are all valid code points (a zero high
// byte each). UTF-16 of Latin text shows as zero bytes on one side of the
// units; of Cyrillic, Greek, Hebrew, Arabic or Thai text as one or two high
// bytes (the script's block, and zero for spaces) under low bytes that vary.
// UTF-16 of CJK text has neither, and is told by its units: nearly all in
// the scripts' blocks, valid surrogate pairs, bytes spread as UTF-16's are,
// and no legacy double-byte encoding that reads the bytes cleanly. Weak
// evidence (a short or odd-length sample) settles nothing here: the
// detectors after these steps weigh the bytes better.
//
// Whatever this finds, the filter reads a file whose first 16 bytes have
// zeros on one side only as UTF-16 (filterUnicodeRule), so that rule settles
// it when nothing stronger (UTF-32) does.

#include <string>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

// Bytes whose units are counted: plenty for the shares below.
const size_t kCountedBytes = 32 * 1024;
// Units needed before the units' scripts are evidence.
const size_t kMinUnits = 16;
// Zero bytes needed before they are evidence: a NUL or two on one side of a
// few units is as likely a binary record as UTF-16.
const size_t kMinZeroUnits = 8;
const int kZeroBytes = 95;
const int kScriptUnits = 80;
const int kFilterRule = 90;

uint32_t unit32(const uint8_t *p, bool bigEndian) {
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint16_t unit16(const uint8_t *p, bool bigEndian) {
    return static_cast<uint16_t>(bigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

// The whole units nearly all code points text uses (a damaged one allowed
// in twenty), and not too many of them NUL.
bool isUtf32(const SampleBytes &s, bool bigEndian) {
    size_t units = s.size / 4;
    if (units < 2) return false;
    size_t nul = 0, invalid = 0;
    for (size_t i = 0; i < units; ++i) {
        uint32_t c = unit32(s.data + 4 * i, bigEndian);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ++invalid;
        nul += c == 0;
    }
    return invalid * 20 <= units && (invalid == 0 || units >= 20) && nul * 4 < units;
}

struct Utf16Counts {
    size_t units = 0;
    size_t zeroHigh = 0;   // units whose high byte is zero (Latin-1 characters)
    size_t zeroLow = 0;    // units whose low byte is zero
    size_t textual = 0;    // units in the blocks text is written in
    size_t bothHigh = 0;   // units whose two bytes are both 0x80 or above
    size_t bothAscii = 0;  // units whose two bytes are both printable ASCII, but for
                           // kana and CJK punctuation (high byte 0x30, a rare '0' in ASCII)
    size_t badPairs = 0;   // lone or reversed surrogates
    size_t lineEnds = 0;   // U+000A and U+000D
    size_t highBytes[256] = {0};
};

bool isTextual(uint16_t u) {
    return (u >= 0x09 && u <= 0x0D) || (u >= 0x20 && u <= 0x7E) || (u >= 0xA0 && u <= 0x24F) ||
           (u >= 0x370 && u <= 0x6FF) || (u >= 0xE00 && u <= 0xE7F) ||
           (u >= 0x2000 && u <= 0x206F) || (u >= 0x3000 && u <= 0x30FF) ||
           (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) ||
           (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xFF00 && u <= 0xFFEF);
}

Utf16Counts countUtf16(const SampleBytes &s, bool bigEndian) {
    Utf16Counts c;
    c.units = (s.size < kCountedBytes ? s.size : kCountedBytes) / 2;
    for (size_t i = 0; i < c.units; ++i) {
        const uint8_t *p = s.data + 2 * i;
        uint16_t u = unit16(p, bigEndian);
        c.zeroHigh += (u >> 8) == 0;
        c.zeroLow += (u & 0xFF) == 0;
        c.bothHigh += p[0] >= 0x80 && p[1] >= 0x80;
        c.bothAscii += p[0] >= 0x20 && p[0] < 0x7F && p[1] >= 0x20 && p[1] < 0x7F &&
                       (u < 0x3000 || u > 0x30FF);
        c.lineEnds += u == 0x0A || u == 0x0D;
        ++c.highBytes[u >> 8];
        if (u >= 0xD800 && u <= 0xDBFF) {
            bool paired = i + 1 < c.units && unit16(p + 2, bigEndian) >= 0xDC00 &&
                          unit16(p + 2, bigEndian) <= 0xDFFF;
            if (paired) {
                c.textual += 2;
                ++i;
            } else if (i + 1 < c.units) {
                ++c.badPairs;
            }
            continue;
        }
        if (u >= 0xDC00 && u <= 0xDFFF)
            ++c.badPairs;
        else
            c.textual += isTextual(u);
    }
    return c;
}

// Zero high bytes, enough of them and in a good share of the units, on this
// side only.
bool zeroBytesSay(const Utf16Counts &c) {
    return c.zeroHigh >= kMinZeroUnits && c.zeroHigh * 5 >= c.units && c.zeroLow * 20 <= c.units &&
           c.badPairs * 50 <= c.units;
}

// An alphabet's UTF-16: two high bytes (its block's and zero) in nearly all
// the units, one of them a block of letters, and text units throughout.
bool alphabetSays(const Utf16Counts &c) {
    if (c.units < 8 || c.textual * 100 < c.units * 97 || c.badPairs != 0) return false;
    size_t first = 0, second = 0;
    int top = 0;
    for (int b = 0; b < 256; ++b) {
        if (c.highBytes[b] > first) {
            second = first;
            first = c.highBytes[b];
            top = b;
        } else if (c.highBytes[b] > second) {
            second = c.highBytes[b];
        }
    }
    bool letters = (top >= 0x01 && top <= 0x06) || top == 0x0E;
    return letters && (first + second) * 100 >= c.units * 95;
}

// CJK UTF-16: units of text, no broken pairs, and bytes spread as UTF-16's
// are: not nearly all high (a legacy double-byte encoding) nor mostly ASCII
// (ASCII text, whose byte pairs fall in the CJK blocks too).
bool scriptsSay(const Utf16Counts &c) {
    return c.units >= kMinUnits && c.textual * 100 >= c.units * 97 && c.badPairs == 0 &&
           c.bothHigh * 100 < c.units * 80 && c.bothAscii * 100 < c.units * 45;
}

std::string encodingName(const char *form, bool bigEndian) {
    return std::string(form) + (bigEndian ? "be" : "le");
}

}  // namespace

bool unicodeUnits(const SampleBytes &s, Detection *found) {
    for (bool bigEndian : {false, true})
        if (isUtf32(s, bigEndian) && settle(encodingName("utf-32", bigEndian).c_str(), kZeroBytes,
                                            std::string("UTF-32 code units without a mark (") +
                                                (bigEndian ? "big" : "little") + "-endian)",
                                            found))
            return true;

    const Encoding *forced = filterUnicodeRule(s.data, s.size);
    if (forced != nullptr && forced->family == Family::Unicode &&
        std::string(forced->name) != "utf-8") {
        *found = Detection();
        found->encoding = forced;
        found->confidence = kFilterRule;
        found->reason = "zero bytes on one side of the first 16 bytes (the filter reads UTF-16)";
        return true;
    }
    if (s.size % 2 != 0) return false;  // odd length: not UTF-16, or not a whole one
    for (bool bigEndian : {false, true}) {
        Utf16Counts c = countUtf16(s, bigEndian);
        if (zeroBytesSay(c))
            return settle(encodingName("utf-16", bigEndian).c_str(), kZeroBytes,
                          "zero bytes on one side of the UTF-16 units", found);
        if (alphabetSays(c))
            return settle(encodingName("utf-16", bigEndian).c_str(), kZeroBytes,
                          "UTF-16 units of one alphabet without a mark", found);
    }
    return false;
}

namespace {

// True when some legacy CJK encoding reads the sample without a bad byte.
bool legacyCjkReadsIt(const SampleBytes &s) {
    for (const char *name : {"shift_jis", "euc-jp", "gbk", "big5", "windows-949"}) {
        const Encoding *e = findEncoding(name);
        if (e != nullptr && decodesCleanly(e, s)) return true;
    }
    return false;
}

}  // namespace

bool cjkUtf16(const SampleBytes &s, Detection *found) {
    if (s.size % 2 != 0) return false;
    const Utf16Counts little = countUtf16(s, false), big = countUtf16(s, true);
    for (bool bigEndian : {false, true}) {
        const Utf16Counts &c = bigEndian ? big : little;
        const Utf16Counts &other = bigEndian ? little : big;
        if (scriptsSay(c) && !scriptsSay(other) && !legacyCjkReadsIt(s))
            return settle(encodingName("utf-16", bigEndian).c_str(), kScriptUnits,
                          "UTF-16 units of CJK text without a mark", found);
    }
    return false;
}

}  // namespace identify_steps
}  // namespace tfhost
