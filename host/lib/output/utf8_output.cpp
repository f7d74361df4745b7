// UTF-16 units to UTF-8. The plain form takes one unit at a time; the fast
// form takes ASCII by the level's narrowAscii kernel, and the rest eight at a
// time: characters of three UTF-8 bytes (most of CJK text) with a kernel of
// their own, any other eight without a
// surrogate formed side by side in vectors, and only eight with a surrogate
// among them go the plain way.

#include "output/utf8_output.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tfhost {

namespace {

const uint32_t kReplacement = 0xFFFD;

inline bool isHigh(uint32_t u) {
    return (u & 0xFC00) == 0xD800;
}
inline bool isLow(uint32_t u) {
    return (u & 0xFC00) == 0xDC00;
}

// A character of the basic plane (surrogates excluded) as UTF-8.
inline char *putBasic(uint32_t c, char *p) {
    if (c < 0x80) {
        *p = static_cast<char>(c);
        return p + 1;
    }
    if (c < 0x800) {
        p[0] = static_cast<char>(0xC0 | c >> 6);
        p[1] = static_cast<char>(0x80 | (c & 0x3F));
        return p + 2;
    }
    p[0] = static_cast<char>(0xE0 | c >> 12);
    p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    p[2] = static_cast<char>(0x80 | (c & 0x3F));
    return p + 3;
}

inline char *putPair(uint32_t high, uint32_t low, char *p) {
    uint32_t c = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
    p[0] = static_cast<char>(0xF0 | c >> 18);
    p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    p[3] = static_cast<char>(0x80 | (c & 0x3F));
    return p + 4;
}

// One unit, with the high surrogate held before it.
inline char *putUnit(uint32_t u, uint16_t *held, char *p) {
    if (*held != 0) {
        if (isLow(u)) {
            p = putPair(*held, u, p);
            *held = 0;
            return p;
        }
        p = putBasic(kReplacement, p);
        *held = 0;
    }
    if (isHigh(u)) {
        *held = static_cast<uint16_t>(u);
        return p;
    }
    return putBasic(isLow(u) ? kReplacement : u, p);
}

#if defined(__SSE2__)

inline __m128i loadUnits(const uint16_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline bool allAscii(__m128i v) {
    __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}

// Every unit at least 0x800 and none a surrogate: three UTF-8 bytes each.
inline bool allThreeByte(__m128i v) {
    __m128i top = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
    __m128i narrow = _mm_cmpeq_epi16(top, _mm_setzero_si128());
    __m128i surrogate = _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800)));
    return _mm_movemask_epi8(_mm_or_si128(narrow, surrogate)) == 0;
}

// Eight ASCII units as eight bytes (the store writes sixteen).
inline void putAscii8(__m128i v, char *p) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(v, v));
}

// Two 32-bit lanes of three bytes each, in each 64-bit half, as six bytes.
inline __m128i joinThrees(__m128i q) {
    const __m128i low24 = _mm_set1_epi64x(0xFFFFFF);
    return _mm_or_si128(_mm_and_si128(q, low24), _mm_andnot_si128(low24, _mm_srli_epi64(q, 8)));
}

// Eight units of three bytes each as 24 bytes (the stores write 26).
inline void putThree8(__m128i v, char *p) {
    __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
    __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0x3F)),
                                  _mm_set1_epi16(0x80));
    __m128i last = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    __m128i firstTwo = _mm_or_si128(lead, _mm_slli_epi16(middle, 8));
    __m128i low = joinThrees(_mm_unpacklo_epi16(firstTwo, last));   // units 0..3
    __m128i high = joinThrees(_mm_unpackhi_epi16(firstTwo, last));  // units 4..7
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), low);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 6), _mm_unpackhi_epi64(low, low));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 12), high);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 18), _mm_unpackhi_epi64(high, high));
}

inline bool noSurrogate(__m128i v) {
    __m128i top = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800)))) == 0;
}

// Four characters of the basic plane, one a 32-bit lane, as packed UTF-8:
// up to three bytes from the low byte up and their count in the top byte.
inline __m128i packedUtf8(__m128i c) {
    const __m128i low6 = _mm_set1_epi32(0x3F), follow = _mm_set1_epi32(0x80);
    __m128i last = _mm_or_si128(_mm_and_si128(c, low6), follow);
    __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 6), low6), follow);
    __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 6), _mm_set1_epi32(0xC0)),
                               _mm_slli_epi32(last, 8));
    __m128i three = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(c, 12), _mm_set1_epi32(0xE0)),
                                 _mm_or_si128(_mm_slli_epi32(middle, 8), _mm_slli_epi32(last, 16)));
    __m128i one = _mm_cmplt_epi32(c, _mm_set1_epi32(0x80));
    __m128i twoOrOne = _mm_cmplt_epi32(c, _mm_set1_epi32(0x800));
    __m128i word = _mm_or_si128(_mm_and_si128(twoOrOne, two), _mm_andnot_si128(twoOrOne, three));
    word = _mm_or_si128(_mm_and_si128(one, c), _mm_andnot_si128(one, word));
    // Three bytes, less one for each test passed (a passed test is -1).
    __m128i count = _mm_add_epi32(_mm_set1_epi32(3), _mm_add_epi32(one, twoOrOne));
    return _mm_or_si128(word, _mm_slli_epi32(count, 24));
}

// The first n of eight units, none a surrogate, at p: their UTF-8 formed
// side by side in vectors, then stored a character at a time.
inline char *putBasic8(__m128i v, int n, char *p) {
    alignas(16) uint32_t words[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(words),
                    packedUtf8(_mm_unpacklo_epi16(v, _mm_setzero_si128())));
    _mm_store_si128(reinterpret_cast<__m128i *>(words + 4),
                    packedUtf8(_mm_unpackhi_epi16(v, _mm_setzero_si128())));
#pragma GCC unroll 8
    for (int j = 0; j < n; ++j) {
        memcpy(p, &words[j], sizeof words[j]);
        p += words[j] >> 24;
    }
    return p;
}

// The last units of a run, fewer than eight, with nothing held: the end of
// what was written, or null when they hold a surrogate.
inline char *putTail(const uint16_t *units, size_t count, size_t done, char *out) {
    size_t left = count - done;
    if (count >= 8) {
        // The last eight again when they are one plain stretch that the units
        // already written began: those took the same bytes each, so the
        // stretch's start in the output is known.
        __m128i v = loadUnits(units + count - 8);
        size_t back = 8 - left;
        if (allAscii(v)) {
            putAscii8(v, out - back);
            return out + left;
        }
        if (allThreeByte(v)) {
            putThree8(v, out - 3 * back);
            return out + 3 * left;
        }
    }
    uint16_t padded[8] = {};
    for (size_t j = 0; j < left; ++j)
        padded[j] = units[done + j];
    __m128i v = loadUnits(padded);
    if (!noSurrogate(v)) return nullptr;
    return putBasic8(v, static_cast<int>(left), out);
}

#endif

}  // namespace

char *utf16ToUtf8Plain(const uint16_t *units, size_t count, uint16_t *held, char *out) {
    for (size_t i = 0; i < count; ++i)
        out = putUnit(units[i], held, out);
    return out;
}

#if defined(__SSE2__)

namespace {

// Any units, from the start of a run or the middle of one.
char *anyUnits(NarrowAsciiFn narrowAscii, const uint16_t *units, size_t count, uint16_t *held,
               char *out) {
    size_t i = 0;
    // A held high surrogate, and any the units after it hold in turn.
    while (*held != 0 && i < count)
        out = putUnit(units[i++], held, out);
    while (i + 8 <= count) {
        __m128i v = loadUnits(units + i);
        if (allAscii(v)) {
            // These eight and the ASCII after them, by the level's widest vectors.
            size_t k = narrowAscii(units + i, count - i, out);
            out += k;
            i += k;
        } else if (allThreeByte(v)) {
            putThree8(v, out);
            out += 24;
            i += 8;
        } else if (noSurrogate(v)) {
            out = putBasic8(v, 8, out);
            i += 8;
        } else {
            // A mixed stretch: one unit at a time to the end of it. A high
            // surrogate last in it takes its partner from the next stretch.
            for (size_t end = i + 8; i < end || (*held != 0 && i < count); ++i)
                out = putUnit(units[i], held, out);
        }
    }
    if (*held == 0 && i < count) {
        if (char *end = putTail(units, count, i, out)) return end;
    }
    for (; i < count; ++i)
        out = putUnit(units[i], held, out);
    return out;
}

}  // namespace

#endif

char *utf16ToUtf8At(const HostKernels &level, const uint16_t *units, size_t count, uint16_t *held,
                    char *out) {
#if defined(__SSE2__)
    if (level.level == KernelLevel::kPlain) return utf16ToUtf8Plain(units, count, held, out);
    // The commonest run, ASCII with nothing held, straight to the kernel; the
    // first units that are not ASCII go the general way.
    if (*held != 0) return anyUnits(level.narrowAscii, units, count, held, out);
    size_t k = level.narrowAscii(units, count, out);
    if (k == count) return out + count;
    return anyUnits(level.narrowAscii, units + k, count - k, held, out + k);
#else
    (void)level;
    return utf16ToUtf8Plain(units, count, held, out);
#endif
}

}  // namespace tfhost
