// The fast scans of the readers. Each kernel finds how many bytes (or units)
// from s on need nothing but a place in the run, and widens or copies them to
// out. Each has a plain-code twin here that gives the same answer one element
// at a time; the vector forms (vector_scans.h) take whole vectors and hand the
// rest to narrower ones and at last to the twin. None writes beyond the n
// elements it was given.
//
// The vector forms come at several levels, one per width of the processor's
// vectors (SSE2, AVX2, AVX-512BW), each a table of kernels named for its
// level; scan_kernels.def names the kernels once for all of them. The readers
// call them through bound_kernels.h.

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

// ---- UTF-8: three-byte sequences (CJK text) that decode to plain units:
// well-formed (from U+0800 on, no surrogate) and none of the line and
// paragraph separators and the byte-order mark.

inline bool isPlainThreeByteUnit(uint16_t u) {
    if (u > 0x2029 && u < 0xD800) return true;  // most scripts
    return u >= 0x800 && (u & 0xF800) != 0xD800 && (u & 0xFFFE) != 0x2028 && u != 0xFEFF;
}

// From s on, up to count sequences, with a byte more behind the last: how
// many such sequences come first; their units go to out. Each is read as
// four bytes at once.
inline int threeByteRunPlain(const uint8_t *s, int count, uint16_t *out) {
    uint16_t *o = out;
    uint16_t *const end = out + (count > 0 ? count : 0);
    while (o < end) {
        uint32_t bytes;
        memcpy(&bytes, s, sizeof bytes);
        if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) bytes = __builtin_bswap32(bytes);
        // A lead byte 0xE0 to 0xEF and two continuation bytes.
        if ((bytes & 0xC0C0F0u) != 0x8080E0u) break;
        uint16_t u = static_cast<uint16_t>((bytes & 0x0F) << 12 | (bytes >> 2 & 0x0FC0) |
                                           (bytes >> 16 & 0x3F));
        if (!isPlainThreeByteUnit(u)) break;
        *o++ = u;
        s += 3;
    }
    return static_cast<int>(o - out);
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

// count kept within 1..most, the range counts the kernels are made for.
constexpr int clampRanges(int count, int most) {
    return count < 1 ? 1 : count > most ? most : count;
}

// The pair and mixed kernels come in one form for each count of lead and
// trail ranges, so that each tests only the ranges its set has: the form for
// these counts.
constexpr int rangeForm(int leadRanges, int trailRanges) {
    return (clampRanges(leadRanges, LeadRanges::kRanges) - 1) * TrailRanges::kRanges +
           clampRanges(trailRanges, TrailRanges::kRanges) - 1;
}
const int kRangeForms = LeadRanges::kRanges * TrailRanges::kRanges;

struct PairTest {
    const LeadRanges &leads;
    const TrailRanges &trails;
    bool eucJp;                                       // 0x8E is the single shift, never a lead
    int form = rangeForm(leads.count, trails.count);  // the readers keep it in their tables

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

// ---- Mixed text: printable ASCII (0x20 to 0x7E, each a unit) among such
// pairs, as text of a set whose words are separated by spaces has it, for a
// set whose lead bytes are all at least 0x80. Both forms answer the bytes
// taken and set *units to the units written.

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

typedef int (*UnitRunFn)(const uint8_t *s, int n, uint16_t *out);
typedef int (*ByteRunFn)(const uint8_t *s, int n, uint8_t *out);
typedef int (*SingleByteRunFn)(const uint8_t *s, int n, bool noLeads, uint16_t *out);
typedef int (*PairRunFn)(const uint8_t *s, int n, const PairTest &test, uint16_t *out);
typedef int (*MixedRunFn)(const uint8_t *s, int n, const PairTest &test, uint16_t *out, int *units);

// ---- The kernels of one level, by name (scan_kernels.def): threeByteRun
// takes count sequences from s, pairRun and mixedRun run in their test's form.

enum class Level { kPlain, kSse2, kAvx2, kAvx512 };

struct KernelSet {
    Level level;
    const char *name;
#define TF_SCAN_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm, lineLength) Fn kernel;
#include "scan_kernels.def"
#undef TF_SCAN_KERNEL
};

// The plain twins as a level, and the vector levels this build has: SSE2,
// AVX2 and AVX-512BW (the last two null but on x86).
extern const KernelSet kPlainKernels;
extern const KernelSet *const kVectorKernels[3];

// Whether this processor runs the level's instructions.
bool processorRuns(Level level);

}  // namespace kernels

#endif
