// Counting U+FFFD in UTF-8. Its lead byte 0xEF is rare in most text, so the
// fast form looks for that first, thirty-two bytes at a time, and matches the
// whole sequence only in the blocks that hold one.

#include "output/replacement_count.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tfhost {

namespace {

const unsigned char kLead = 0xEF, kSecond = 0xBF, kThird = 0xBD;

inline bool isReplacementAt(const unsigned char *p) {
    return p[0] == kLead && p[1] == kSecond && p[2] == kThird;
}

#if defined(__SSE2__)

inline __m128i load(const unsigned char *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Bit i set where a U+FFFD begins at p + i (sixteen starts, eighteen bytes read).
inline unsigned replacementStarts(const unsigned char *p) {
    __m128i first = _mm_cmpeq_epi8(load(p), _mm_set1_epi8(static_cast<char>(kLead)));
    __m128i second = _mm_cmpeq_epi8(load(p + 1), _mm_set1_epi8(static_cast<char>(kSecond)));
    __m128i third = _mm_cmpeq_epi8(load(p + 2), _mm_set1_epi8(static_cast<char>(kThird)));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(first, _mm_and_si128(second, third))));
}

// The starts a mask holds: almost always none, which costs no count.
inline size_t startsIn(unsigned mask) {
    return mask == 0 ? 0 : static_cast<size_t>(__builtin_popcount(mask));
}

inline bool anyLead32(const unsigned char *p) {
    __m128i lead = _mm_set1_epi8(static_cast<char>(kLead));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(load(p), lead), _mm_cmpeq_epi8(load(p + 16), lead));
    return _mm_movemask_epi8(hits) != 0;
}

inline bool anyLead64(const unsigned char *p) {
    __m128i lead = _mm_set1_epi8(static_cast<char>(kLead));
    __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(load(p), lead), _mm_cmpeq_epi8(load(p + 16), lead)),
        _mm_or_si128(_mm_cmpeq_epi8(load(p + 32), lead), _mm_cmpeq_epi8(load(p + 48), lead)));
    return _mm_movemask_epi8(hits) != 0;
}

// The U+FFFD starting in the 32 bytes at p (34 read).
inline size_t count32(const unsigned char *p) {
    return startsIn(replacementStarts(p)) + startsIn(replacementStarts(p + 16));
}

#endif

}  // namespace

size_t countReplacementsPlain(const char *text, size_t size) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    size_t n = 0;
    for (size_t i = 0; i + 3 <= size; ++i)
        if (isReplacementAt(p + i)) ++n;
    return n;
}

size_t countReplacements(const char *text, size_t size) {
#if defined(__SSE2__)
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    size_t n = 0, i = 0;
    // Long texts (a writer's pending output) sixty-four bytes at a time.
    for (; i + 66 <= size; i += 64)
        if (anyLead64(p + i)) n += count32(p + i) + count32(p + i + 32);
    // Blocks of 32 starts whose reads (34 bytes) stay inside the text.
    for (; i + 34 <= size; i += 32) {
        if (anyLead32(p + i)) n += count32(p + i);
    }
    // The last starts, fewer than 32, from one more block that ends where the
    // text ends, less its starts counted above: a run's tail costs a block,
    // not a test per byte.
    if (size >= 34 && i + 3 <= size) {
        size_t j = size - 34;
        uint32_t starts =
            (replacementStarts(p + j) | replacementStarts(p + j + 16) << 16) >> (i - j);
        return starts == 0 ? n : n + static_cast<size_t>(__builtin_popcount(starts));
    }
    return n + countReplacementsPlain(text + i, size - i);
#else
    return countReplacementsPlain(text, size);
#endif
}

size_t findReplacement(const char *text, size_t size, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i + 3 <= size; ++i)
        if (isReplacementAt(p + i) && n-- == 0) return i;
    return size;
}

}  // namespace tfhost
