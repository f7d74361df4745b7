// U+FFFD that stood in a stream of bytes, counted as the bytes pass.

#include "encodings/replacement_tally.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tfhost {

namespace {

// Whether any of the sixteen bytes at p can end a U+FFFD: 0xBD (UTF-8), 0xFF
// (UTF-16LE) or 0xFD (UTF-16BE).
inline bool anyMatchEnd(const uint8_t *p) {
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xBD))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xFF))),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xFD)))));
    return _mm_movemask_epi8(hits) != 0;
#else
    for (int j = 0; j < 16; ++j)
        if (p[j] == 0xBD || p[j] == 0xFF || p[j] == 0xFD) return true;
    return false;
#endif
}

}  // namespace

void ReplacementTally::add(const uint8_t *bytes, size_t size) {
    size_t i = 0;
    while (i < size) {
        // Every match ends in 0xBD, 0xFF or 0xFD: blocks without one are
        // passed over.
        if (i + 16 <= size && !anyMatchEnd(bytes + i)) {
            last_[0] = bytes[i + 14];
            last_[1] = bytes[i + 15];
            i += 16;
            continue;
        }
        uint8_t b = bytes[i];
        if (b == 0xBD && last_[1] == 0xBF && last_[0] == 0xEF) ++utf8_;
        // A UTF-16 unit ends at every odd offset.
        if ((offset_ + i) % 2 == 1) {
            if (last_[1] == 0xFD && b == 0xFF) ++utf16le_;
            if (last_[1] == 0xFF && b == 0xFD) ++utf16be_;
        }
        last_[0] = last_[1];
        last_[1] = b;
        ++i;
    }
    offset_ += size;
}

}  // namespace tfhost
