// utf8_sequence.h -- the one rule for a well-formed UTF-8 sequence, as the
// Unicode Standard gives it, for the host's checks of bytes it has not read
// through the filter (identification, mixed files).

#ifndef TFHOST_UTF8_SEQUENCE_H
#define TFHOST_UTF8_SEQUENCE_H

#include <cstddef>
#include <cstdint>

namespace tfhost {

// The length of the multi-byte UTF-8 sequence at p (left bytes remain): its
// length when it is well-formed and whole, 0 when it is not well-formed (an
// ASCII byte included), or -1 when it is well-formed so far but cut by the end.
inline long utf8SequenceAt(const uint8_t *p, size_t left) {
    uint8_t b = p[0];
    long len;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (long k = 1; k < len; ++k) {
        if (static_cast<size_t>(k) >= left) return -1;
        uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (p[k] < lo || p[k] > hi) return 0;
    }
    return len;
}

}  // namespace tfhost

#endif
