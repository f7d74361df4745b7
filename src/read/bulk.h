// Taking stretches of plain text at once. The readers handle every byte that
// needs attention one at a time, as nextByte gives it; where a stretch of the
// buffered window holds only plain text, they scan and copy it in bulk. The
// calls the host receives are the same either way; a build with
// TF_BULK_PATHS=0 keeps only the byte-at-a-time path, which the tests use as
// the reference.

#ifndef TEXTFILTER_BULK_H
#define TEXTFILTER_BULK_H

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifndef TF_BULK_PATHS
#define TF_BULK_PATHS 1
#endif

constexpr bool kBulkPaths = TF_BULK_PATHS != 0;

// Sixteen bytes, and eight 16-bit units, as one vector (GCC and Clang vector
// extensions: SIMD where the machine has it, plain code where it has not).
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint16_t Units8 __attribute__((vector_size(16)));
typedef uint16_t Units16 __attribute__((vector_size(32)));

inline Bytes16 loadBytes16(const uint8_t *p) {
    Bytes16 v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Widen sixteen bytes to sixteen units.
inline void widen16(const uint8_t *from, uint16_t *to) {
    Units16 units = __builtin_convertvector(loadBytes16(from), Units16);
    memcpy(to, &units, sizeof units);
}

// Eight UTF-16 units from sixteen bytes in the given byte order.
template <bool kBigEndian>
inline Units8 loadUnits8(const uint8_t *p) {
    Units8 v;
    memcpy(&v, p, sizeof v);
    const bool hostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    if (kBigEndian != hostBigEndian) v = (v << 8) | (v >> 8);
    return v;
}

// One bit per byte of a sixteen-byte comparison result, bit i for byte i
// (lanes are all ones or all zeros), in plain code.
template <typename Mask>
inline uint32_t byteBitsPortable(Mask m) {
    static_assert(sizeof m == 16, "a sixteen-byte mask");
    uint64_t words[2];
    memcpy(words, &m, sizeof m);
    uint32_t bits = 0;
    for (int w = 0; w < 2; ++w) {
        uint64_t v = words[w];
        if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) v = __builtin_bswap64(v);
        // The top bit of each byte, gathered into the top byte.
        uint64_t gathered = ((v >> 7) & 0x0101010101010101u) * 0x0102040810204080u;
        bits |= static_cast<uint32_t>(gathered >> 56) << (8 * w);
    }
    return bits;
}

// The same, in one instruction where the machine has it.
template <typename Mask>
inline uint32_t byteBits(Mask m) {
#if defined(__SSE2__)
    static_assert(sizeof m == 16, "a sixteen-byte mask");
    return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(m)));
#else
    return byteBitsPortable(m);
#endif
}

// The first set lane, of laneBytes each, in the byteBits of a comparison
// result that has one. Scanning loops test for no set lane first, with a
// branch of its own: predicted, it lets them start on the next vector before
// this one is tested.
inline int firstSetLane(uint32_t bits, int laneBytes) {
    return __builtin_ctz(bits) / laneBytes;
}

#endif
