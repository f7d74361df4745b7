// Decoding one UTF-8 sequence from the input, as the Unicode Standard
// prescribes: well-formed sequences only, and one U+FFFD for each maximal
// subpart of an ill-formed one.

#ifndef TEXTFILTER_UTF8_DECODER_H
#define TEXTFILTER_UTF8_DECODER_H

#include <stdint.h>

#include "input_buffer.h"
#include "readers.h"

const uint32_t kFirstSupplementary = 0x10000;

// What a lead byte announces: the bytes of its sequence and the range the
// first continuation byte must lie in (later ones lie in 0x80 to 0xBF).
struct Utf8Lead {
    int length;  // 0: the byte starts no sequence
    uint16_t low;
    uint16_t high;
};

inline Utf8Lead utf8Lead(uint16_t b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b >= 0xE0 && b <= 0xEF)
        return {3, static_cast<uint16_t>(b == 0xE0 ? 0xA0 : 0x80),
                static_cast<uint16_t>(b == 0xED ? 0x9F : 0xBF)};
    if (b >= 0xF0 && b <= 0xF4)
        return {4, static_cast<uint16_t>(b == 0xF0 ? 0x90 : 0x80),
                static_cast<uint16_t>(b == 0xF4 ? 0x8F : 0xBF)};
    return {0, 0, 0};
}

// The value bits of a lead byte of a sequence of length bytes.
inline uint32_t utf8LeadBits(uint16_t b, int length) {
    return b & (0x7Fu >> length);
}

// The code point of the sequence that lead byte b (0x80 or above) starts, or
// U+FFFD. A byte that cannot continue the sequence ends it and is given back,
// so that it starts the next one; the end of input ends it at once.
inline uint32_t decodeUtf8Sequence(InputBuffer *in, uint16_t b) {
    Utf8Lead lead = utf8Lead(b);
    if (lead.length == 0) return kReplacementChar;
    uint32_t value = utf8LeadBits(b, lead.length);
    uint16_t low = lead.low;
    uint16_t high = lead.high;
    for (int i = 1; i < lead.length; ++i) {
        uint16_t c = nextByte(in);
        if (c == END_OF_INPUT) return kReplacementChar;
        if (c < low || c > high) {
            stepBack(in, 1);
            return kReplacementChar;
        }
        value = value << 6 | (c & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return value;
}

#endif
