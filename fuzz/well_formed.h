// Well-formed UTF-8, for the fuzzers' checks: shortest forms, no surrogates,
// nothing beyond U+10FFFF, no sequence cut by the end.

#ifndef FUZZ_WELL_FORMED_H
#define FUZZ_WELL_FORMED_H

#include <cstddef>
#include <cstdint>
#include <string>

// Steps through the text a sequence at a time, its length taken from the lead byte, and stops at
// the first bad one; an empty string passes.
inline bool isWellFormedUtf8(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        // 0 marks bytes that cannot lead: 80..BF continue a sequence, C0 and C1 would start only
        // overlong forms.
        size_t length = b < 0x80                 ? 1
                        : b >= 0xC2 && b <= 0xDF ? 2
                        : b >= 0xE0 && b <= 0xEF ? 3
                        : b >= 0xF0 && b <= 0xF4 ? 4
                                                 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
        uint8_t second = length > 1 ? static_cast<uint8_t>(text[i + 1]) : 0;
        // E0 9F BF would be U+07FF, which fits in two bytes.
        if ((b == 0xE0 && second < 0xA0) || (b == 0xF0 && second < 0x90)) return false;
        // ED A0 80 would be U+D800, F4 90 80 80 U+110000.
        if ((b == 0xED && second >= 0xA0) || (b == 0xF4 && second >= 0x90)) return false;
        i += length;
    }
    return true;
}

#endif
