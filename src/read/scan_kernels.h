// The fast scans of the readers. Each kernel finds how many bytes (or units)
// from s on need nothing but a place in the run, and widens or copies them to
// out. Each has a plain-code twin beside it that gives the same answer one
// element at a time; the vector form takes whole vectors and hands the rest
// to its twin. Neither writes beyond the n elements it was given.

#ifndef TEXTFILTER_SCAN_KERNELS_H
#define TEXTFILTER_SCAN_KERNELS_H

#include <stdint.h>
#include <string.h>

#include "bulk.h"

namespace kernels {

const uint8_t kLF = 0x0A;
const uint8_t kCR = 0x0D;

// ---- UTF-8: ASCII that only goes into the run (below 0x80, not tab to CR).

inline bool isPlainAscii(uint8_t b) {
    return b < 0x80 && static_cast<uint8_t>(b - 0x09) >= 5;
}

inline int asciiRunPlain(const uint8_t *s, int n, uint16_t *out) {
    int k = 0;
    while (k < n && isPlainAscii(s[k])) {
        out[k] = s[k];
        ++k;
    }
    return k;
}

inline int asciiRun(const uint8_t *s, int n, uint16_t *out) {
    int k = 0;
    while (k + 16 <= n) {
        Bytes16 v = loadBytes16(s + k);
        uint32_t look = byteBits((v >= 0x80) | (static_cast<Bytes16>(v - 0x09) < 5));
        widen16(s + k, out + k);
        if (look != 0) return k + firstSetLane(look, 1);
        k += 16;
    }
    return k + asciiRunPlain(s + k, n - k, out + k);
}

// ---- UTF-16: units that need no look (n units from s, in the byte order).
// Every unit up to U+000D counts as needing one: the few plain ones among
// them are rare and go one by one.

inline bool utf16NeedsLook(uint16_t u) {
    return u <= kCR || (u & 0xFFFE) == 0x2028 || u == 0xFEFF || (u & 0xF800) == 0xD800 ||
           static_cast<uint16_t>(u - 0xFDD0) < 0x20;
}

template <bool kBigEndian>
inline uint16_t utf16UnitAt(const uint8_t *s) {
    return kBigEndian ? static_cast<uint16_t>(s[0] << 8 | s[1])
                      : static_cast<uint16_t>(s[1] << 8 | s[0]);
}

template <bool kBigEndian>
inline int utf16RunPlain(const uint8_t *s, int n, uint16_t *out) {
    int k = 0;
    while (k < n && !utf16NeedsLook(utf16UnitAt<kBigEndian>(s + 2 * k))) {
        out[k] = utf16UnitAt<kBigEndian>(s + 2 * k);
        ++k;
    }
    return k;
}

template <bool kBigEndian>
inline int utf16Run(const uint8_t *s, int n, uint16_t *out) {
    int k = 0;
    while (k + 8 <= n) {
        Units8 u = loadUnits8<kBigEndian>(s + 2 * k);
        auto look = (u <= kCR) | ((u & 0xFFFE) == 0x2028) | (u == 0xFEFF) |
                    ((u & 0xF800) == 0xD800) | ((u - 0xFDD0) < 0x20);
        uint32_t bits = byteBits(look);
        memcpy(out + k, &u, sizeof u);
        if (bits != 0) return k + firstSetLane(bits, 2);
        k += 8;
    }
    return k + utf16RunPlain<kBigEndian>(s + 2 * k, n - k, out + k);
}

// ---- EBCDIC: graphic bytes, 0x40 to 0xFE.

inline bool isEbcdicGraphic(uint8_t b) {
    return b >= 0x40 && b <= 0xFE;
}

inline int ebcdicRunPlain(const uint8_t *s, int n, uint16_t *out) {
    int k = 0;
    while (k < n && isEbcdicGraphic(s[k])) {
        out[k] = s[k];
        ++k;
    }
    return k;
}

inline int ebcdicRun(const uint8_t *s, int n, uint16_t *out) {
    int k = 0;
    while (k + 16 <= n) {
        Bytes16 v = loadBytes16(s + k);
        uint32_t look = byteBits((v < 0x40) | (v == 0xFF));
        widen16(s + k, out + k);
        if (look != 0) return k + firstSetLane(look, 1);
        k += 16;
    }
    return k + ebcdicRunPlain(s + k, n - k, out + k);
}

// ---- Line bytes: every byte but NUL, CR and LF, copied.

inline bool isLineByte(uint8_t b) {
    return b != 0 && b != kLF && b != kCR;
}

inline int lineBytesRunPlain(const uint8_t *s, int n, uint8_t *out) {
    int k = 0;
    while (k < n && isLineByte(s[k])) {
        out[k] = s[k];
        ++k;
    }
    return k;
}

inline int lineBytesRun(const uint8_t *s, int n, uint8_t *out) {
    int k = 0;
    while (k + 32 <= n) {
        Bytes16 v = loadBytes16(s + k);
        Bytes16 w = loadBytes16(s + k + 16);
        auto stop = (v == 0) | (v == kLF) | (v == kCR);
        auto stopW = (w == 0) | (w == kLF) | (w == kCR);
        memcpy(out + k, &v, sizeof v);
        memcpy(out + k + 16, &w, sizeof w);
        uint32_t bits = byteBits(stop) | byteBits(stopW) << 16;
        if (bits != 0) return k + firstSetLane(bits, 1);
        k += 32;
    }
    return k + lineBytesRunPlain(s + k, n - k, out + k);
}

// ---- Single bytes of a line that stand for themselves: for a set without
// lead bytes (noLeads) every byte from 0x20 on, otherwise printable ASCII,
// 0x20 to 0x7E.

inline bool isSingleByte(uint8_t b, bool noLeads) {
    return noLeads ? b >= 0x20 : static_cast<uint8_t>(b - 0x20) <= 0x5E;
}

inline int singleByteRunPlain(const uint8_t *s, int n, bool noLeads, uint16_t *out) {
    int k = 0;
    while (k < n && isSingleByte(s[k], noLeads)) {
        out[k] = s[k];
        ++k;
    }
    return k;
}

inline int singleByteRun(const uint8_t *s, int n, bool noLeads, uint16_t *out) {
    int k = 0;
    while (k + 32 <= n) {
        uint32_t look = 0;
        for (int half = 0; half < 2; ++half) {
            Bytes16 v = loadBytes16(s + k + 16 * half);
            auto special = noLeads ? (v < 0x20) : (static_cast<Bytes16>(v - 0x20) > 0x5E);
            look |= byteBits(special) << (16 * half);
            widen16(s + k + 16 * half, out + k + 16 * half);
        }
        if (look != 0) return k + firstSetLane(look, 1);
        k += 32;
    }
    return k + singleByteRunPlain(s + k, n - k, noLeads, out + k);
}

// ---- Double-byte characters: a lead byte of the set's widest ranges and a
// trail byte the set allows, as one unit (lead << 8) | trail.

// Ranges of byte values, for testing sixteen bytes at once. A byte v lies in
// [first, last] when v - first <= last - first unsigned, that is when
// v + (0x80 - first), as a signed byte, is at most last - first - 0x80: one
// addition and one comparison per range. Both values are kept for each range,
// repeated in all sixteen lanes; unused entries repeat the first range.
typedef int8_t SignedBytes16 __attribute__((vector_size(16)));

template <int N>
struct ByteRanges {
    static const int kRanges = N;
    int count;            // ranges the set has, kept or not
    uint8_t bias[N][16];  // 0x80 - first
    int8_t limit[N][16];  // last - first - 0x80

    constexpr void set(int k, int first, int last) {
        for (int lane = 0; lane < 16; ++lane) {
            bias[k][lane] = static_cast<uint8_t>(0x80 - first);
            limit[k][lane] = static_cast<int8_t>(last - first - 0x80);
        }
    }
    bool has(uint8_t b) const {
        for (int k = 0; k < N; ++k)
            if (static_cast<int8_t>(static_cast<uint8_t>(b + bias[k][0])) <= limit[k][0])
                return true;
        return false;
    }
    // All ones in the lanes whose byte lies in none of the first M ranges.
    template <int M>
    Bytes16 lanesOutside(Bytes16 v) const {
        static_assert(M >= 1 && M <= N, "ranges kept");
        Bytes16 outside = ~Bytes16{};
        for (int k = 0; k < M; ++k) {
            SignedBytes16 shifted = reinterpret_cast<SignedBytes16>(v + loadBytes16(bias[k]));
            SignedBytes16 bound;
            memcpy(&bound, limit[k], sizeof bound);
            outside &= reinterpret_cast<Bytes16>(shifted > bound);
        }
        return outside;
    }
};

// Lead bytes: the four widest ranges cover those of ordinary text (Shift-JIS
// has five). Trail bytes: every set's, exactly; none allows NUL, CR or LF.
typedef ByteRanges<4> LeadRanges;
typedef ByteRanges<3> TrailRanges;

struct PairTest {
    const LeadRanges &leads;
    const TrailRanges &trails;
    bool eucJp;  // 0x8E is the single shift, never a lead

    bool isPair(uint8_t lead, uint8_t trail) const {
        return leads.has(lead) && !(eucJp && lead == 0x8E) && trails.has(trail);
    }
};

// From s on, up to n bytes: how many form such pairs, an even number; their
// units go to out.
inline int pairRunPlain(const uint8_t *s, int n, const PairTest &test, uint16_t *out) {
    int i = 0;
    while (i + 2 <= n && test.isPair(s[i], s[i + 1])) {
        out[i / 2] = static_cast<uint16_t>(s[i] << 8 | s[i + 1]);
        i += 2;
    }
    return i;
}

// The vector form for a set of L lead and T trail ranges.
template <int L, int T>
int pairRun(const uint8_t *s, int n, const PairTest &test, uint16_t *out) {
    int i = 0;
    while (i + 32 <= n) {
        // Sixteen pairs as units in the host's order, lead and trail bytes apart.
        Units16 pairs;
        memcpy(&pairs, s + i, sizeof pairs);
        const bool hostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
        Units16 leadBytes = hostBigEndian ? pairs >> 8 : pairs & 0xFF;
        Units16 trailBytes = hostBigEndian ? pairs & 0xFF : pairs >> 8;
        Bytes16 lead = __builtin_convertvector(leadBytes, Bytes16);
        Bytes16 trail = __builtin_convertvector(trailBytes, Bytes16);
        Bytes16 notPair = test.leads.lanesOutside<L>(lead) | test.trails.lanesOutside<T>(trail);
        if (test.eucJp) notPair |= static_cast<Bytes16>(lead == 0x8E);
        uint32_t stop = byteBits(notPair);
        Units16 units = (leadBytes << 8) | trailBytes;
        memcpy(out + i / 2, &units, sizeof units);
        if (stop != 0) return i + 2 * firstSetLane(stop, 1);
        i += 32;
    }
    return i + pairRunPlain(s + i, n - i, test, out + i / 2);
}

// ---- Mixed text: printable ASCII (0x20 to 0x7E, each a unit) among such
// pairs, as text of a set whose words are separated by spaces has it. Both
// forms answer the bytes taken and set *units to the units written.

inline int mixedRunPlain(const uint8_t *s, int n, const PairTest &test, uint16_t *out, int *units) {
    int i = 0, k = 0;
    while (i < n) {
        if (isSingleByte(s[i], false)) {
            out[k++] = s[i++];
        } else if (i + 2 <= n && test.isPair(s[i], s[i + 1])) {
            out[k++] = static_cast<uint16_t>(s[i] << 8 | s[i + 1]);
            i += 2;
        } else {
            break;
        }
    }
    *units = k;
    return i;
}

// Of the first lanes (valid) of sixteen bytes that start at a character,
// each printable ASCII or at least 0x80 (high): the lanes that hold lead
// bytes when every stretch of high bytes splits into pairs, the last one
// perhaps with its last trail in the seventeenth byte (*cut then true); ~0u
// when one does not. A stretch that starts at an even lane holds its leads
// at even lanes, one that starts at an odd lane at odd ones; adding a
// stretch's first bit to the mask carries through it and lands just past
// its end, whose parity tells an even length from an odd one.
inline uint32_t leadLanes(uint32_t high, bool *cut) {
    const uint32_t even = 0x15555, odd = 0x0AAAA;  // bit 16: just past the last lane
    uint32_t starts = high & ~(high << 1);
    uint32_t carriedEven = high + (starts & even);
    uint32_t carriedOdd = high + (starts & odd);
    uint32_t oddLength = (carriedEven & ~high & odd) | (carriedOdd & ~high & even);
    *cut = oddLength == 0x10000;
    if ((oddLength & 0xFFFF) != 0) return ~0u;
    uint32_t inEvenStart = high & ~carriedEven;
    return (inEvenStart & even) | (high & ~inEvenStart & odd);
}

// The units of sixteen lanes at o, the leads joined to their trails and the
// trails left out; the end of them. Lanes past the valid ones are stored but
// not counted.
inline uint16_t *putMixed16(const uint8_t *s, uint32_t leads, uint32_t keep, uint16_t *o) {
    typedef uint8_t Bytes8 __attribute__((vector_size(8)));
    const Units8 laneBit = {1, 2, 4, 8, 16, 32, 64, 128};
    uint16_t lanes[16];
    for (int half = 0; half < 2; ++half) {
        Bytes8 b, next;
        memcpy(&b, s + 8 * half, sizeof b);
        memcpy(&next, s + 8 * half + 1, sizeof next);
        Units8 bytes = __builtin_convertvector(b, Units8);
        Units8 after = __builtin_convertvector(next, Units8);
        uint16_t bits = static_cast<uint16_t>(leads >> (8 * half) & 0xFF);
        Units8 leadBits = {bits, bits, bits, bits, bits, bits, bits, bits};
        Units8 isLead = reinterpret_cast<Units8>((leadBits & laneBit) != 0);
        Units8 units = (((bytes << 8) | after) & isLead) | (bytes & ~isLead);
        memcpy(lanes + 8 * half, &units, sizeof units);
    }
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
        *o = lanes[j];
        o += keep >> j & 1;
    }
    return o;
}

// The vector form for a set of L lead and T trail ranges: sixteen (or
// seventeen) bytes of ASCII and pairs at once, up to a byte that stops the
// run, as short words between spaces have them; a stretch of eight ASCII
// bytes or more, a stretch of pairs only, and what the first does not fit
// (pairs whose trails lie in the ASCII range) by the ASCII and the pair
// kernels in turn.
template <int L, int T>
int mixedRun(const uint8_t *s, int n, const PairTest &test, uint16_t *out, int *units) {
    int i = 0;
    uint16_t *o = out;
    while (i + 32 <= n) {
        Bytes16 v = loadBytes16(s + i);
        uint32_t ascii = byteBits(static_cast<Bytes16>(v - 0x20) <= 0x5E);
        uint32_t high = byteBits(v >= 0x80);
        if ((ascii & 0xFF) != 0xFF && high != 0xFFFF) {
            // The lanes before the first that is neither, all sixteen if none is.
            int valid = __builtin_ctz(~(ascii | high) | 0x10000);
            uint32_t validLanes = (1u << valid) - 1;
            bool cut = false;
            uint32_t leads = leadLanes(high & validLanes, &cut);
            if (leads != ~0u && (!cut || test.trails.has(s[i + 16]))) {
                Bytes16 badLead = test.leads.lanesOutside<L>(v);
                if (test.eucJp) badLead |= static_cast<Bytes16>(v == 0x8E);
                uint32_t trails = high & validLanes & ~leads;
                if ((byteBits(badLead) & leads) == 0 &&
                    (byteBits(test.trails.lanesOutside<T>(v)) & trails) == 0) {
                    o = putMixed16(s + i, leads, validLanes & ~trails, o);
                    i += valid + cut;
                    if (valid < 16) break;  // at a byte that stops the run
                    continue;
                }
            }
        }
        int taken;
        if (isSingleByte(s[i], false)) {
            taken = singleByteRun(s + i, n - i, false, o);
            o += taken;
        } else {
            taken = pairRun<L, T>(s + i, n - i, test, o);
            o += taken / 2;
        }
        i += taken;
        if (taken == 0) break;
    }
    int rest = 0;
    if (i + 32 > n) i += mixedRunPlain(s + i, n - i, test, o, &rest);
    *units = static_cast<int>(o - out) + rest;
    return i;
}

// count kept within 1..most, the range counts the kernels are made for.
constexpr int clampRanges(int count, int most) {
    return count < 1 ? 1 : count > most ? most : count;
}

typedef int (*MixedRunFn)(const uint8_t *s, int n, const PairTest &test, uint16_t *out, int *units);

typedef int (*PairRunFn)(const uint8_t *s, int n, const PairTest &test, uint16_t *out);

// pairRun for a set with this many lead and trail ranges (at least one each).
constexpr PairRunFn pairRunFor(int leadRanges, int trailRanges) {
    constexpr PairRunFn kRuns[LeadRanges::kRanges][TrailRanges::kRanges] = {
        {pairRun<1, 1>, pairRun<1, 2>, pairRun<1, 3>},
        {pairRun<2, 1>, pairRun<2, 2>, pairRun<2, 3>},
        {pairRun<3, 1>, pairRun<3, 2>, pairRun<3, 3>},
        {pairRun<4, 1>, pairRun<4, 2>, pairRun<4, 3>},
    };
    return kRuns[clampRanges(leadRanges, LeadRanges::kRanges) - 1]
                [clampRanges(trailRanges, TrailRanges::kRanges) - 1];
}

// mixedRun for a set with this many lead and trail ranges (at least one each).
constexpr MixedRunFn mixedRunFor(int leadRanges, int trailRanges) {
    constexpr MixedRunFn kRuns[LeadRanges::kRanges][TrailRanges::kRanges] = {
        {mixedRun<1, 1>, mixedRun<1, 2>, mixedRun<1, 3>},
        {mixedRun<2, 1>, mixedRun<2, 2>, mixedRun<2, 3>},
        {mixedRun<3, 1>, mixedRun<3, 2>, mixedRun<3, 3>},
        {mixedRun<4, 1>, mixedRun<4, 2>, mixedRun<4, 3>},
    };
    return kRuns[clampRanges(leadRanges, LeadRanges::kRanges) - 1]
                [clampRanges(trailRanges, TrailRanges::kRanges) - 1];
}

}  // namespace kernels

#endif
