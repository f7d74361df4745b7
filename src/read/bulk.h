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

// True when no lane of the comparison result is set.
template <typename Mask>
inline bool noLane(Mask m) {
    uint64_t words[sizeof m / 8];
    memcpy(words, &m, sizeof m);
    uint64_t any = 0;
    for (uint64_t w : words)
        any |= w;
    return any == 0;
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

// The first lane set in a sixteen-byte comparison result of lanes of
// laneBytes each, or the number of lanes when none is. Written to compile
// without branches.
template <typename Mask>
inline int firstLane(Mask m, int laneBytes) {
    static_assert(sizeof m == 16, "a sixteen-byte mask");
    uint64_t words[2];
    memcpy(words, &m, sizeof m);
    const bool hostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    uint64_t first = words[0];
    uint64_t second = words[1];
    int bitsFirst = first == 0 ? 64 : hostBigEndian ? __builtin_clzll(first) : __builtin_ctzll(first);
    int bitsSecond =
        second == 0 ? 64 : hostBigEndian ? __builtin_clzll(second) : __builtin_ctzll(second);
    int bit = first != 0 ? bitsFirst : 64 + bitsSecond;
    return bit / (8 * laneBytes);
}

#endif
