// The UTF-8 decoding tables: the sequence length a lead byte announces, and
// the mask of its value bits for each length.

#ifndef TEXTFILTER_UTF8_TABLES_H
#define TEXTFILTER_UTF8_TABLES_H

#include <stdint.h>

#include "input_buffer.h"

// Length of the sequence that byte 0x80 + i starts; 0 for a byte that starts none.
extern const uint8_t kUtf8LeadLength[128];
// Value bits of a lead byte, by sequence length.
extern const uint8_t kUtf8LeadMask[8];

// Sequences of this length or longer decode to U+FFFD.
const int kUtf8ReplacedLength = 4;
const uint16_t kReplacementChar = 0xFFFD;

// Decode the sequence that lead byte b (0x80 or above) starts: take its
// continuation bytes (any byte is accepted; the end of input gives six 1 bits)
// and give the value's low 16 bits, or U+FFFD for a 4-byte or longer form.
inline uint16_t decodeUtf8Sequence(InputBuffer *in, uint16_t b) {
    int length = kUtf8LeadLength[b - 0x80];
    uint32_t value = b & kUtf8LeadMask[length];
    for (int i = 1; i < length; ++i)
        value = (value << 6) | (nextByte(in) & 0x3Fu);
    return length >= kUtf8ReplacedLength ? kReplacementChar : static_cast<uint16_t>(value);
}

#endif
