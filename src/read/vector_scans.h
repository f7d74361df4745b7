// The vector forms of the scan kernels, written once for any vector width.
// Each level's source file (kernels_sse2.cpp, kernels_avx2.cpp,
// kernels_avx512.cpp) includes this file inside its own namespace, after
// naming kWidest, the width in bytes of its widest vectors, and with its
// instructions enabled for every function it defines; so each level gets its
// own copy of every function here, compiled for its processor, and no level's
// code can stand in for another's. Hence no include guard.
//
// A kernel takes whole vectors of kWidest bytes, then what is left by vectors
// half as wide, down to sixteen bytes, and the rest by its plain twin.

// Vectors of W bytes (GCC and Clang vector extensions).
template <int W>
struct Lanes {
    typedef uint8_t Bytes __attribute__((vector_size(W)));
    typedef int8_t SignedBytes __attribute__((vector_size(W)));
    typedef uint16_t Units __attribute__((vector_size(W)));          // W / 2 units
    typedef uint16_t WideUnits __attribute__((vector_size(2 * W)));  // W units
};

template <int W>
inline typename Lanes<W>::Bytes loadBytes(const uint8_t *p) {
    typename Lanes<W>::Bytes v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Widen W bytes at from to W units at out, by halves: each half's units
// fill one vector, so none is kept in memory between.
template <int W>
inline void widenTo(const uint8_t *from, uint16_t *out) {
#if defined(__SSE2__)
    if constexpr (W == 16) {
        // Interleaved with zero bytes: the halves as the vector holds them.
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(v, zero));
        return;
    }
#endif
#if defined(__x86_64__) || defined(__i386__)
    // Each half widened as it is loaded.
    if constexpr (W == 32) {
        for (int h = 0; h < 2; ++h) {
            __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16 * h));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 16 * h),
                                _mm256_cvtepu8_epi16(half));
        }
        return;
    }
    if constexpr (W == 64) {
        for (int h = 0; h < 2; ++h) {
            __m256i half = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + 32 * h));
            _mm512_storeu_si512(out + 32 * h, _mm512_cvtepu8_epi16(half));
        }
        return;
    }
#endif
    typedef uint8_t Half __attribute__((vector_size(W / 2)));
    for (int h = 0; h < 2; ++h) {
        Half bytes;
        memcpy(&bytes, from + h * W / 2, sizeof bytes);
        auto units = __builtin_convertvector(bytes, typename Lanes<W>::Units);
        memcpy(out + h * W / 2, &units, sizeof units);
    }
}

// One bit per byte of a W-byte comparison result, bit i for byte i.
template <int W, typename Mask>
inline uint64_t laneBits(Mask m) {
    static_assert(sizeof m == W, "a mask of W bytes");
    if constexpr (W == 16) {
        return byteBits(m);
#if defined(__x86_64__) || defined(__i386__)
    } else if constexpr (W == 32) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(reinterpret_cast<__m256i>(m)));
    } else {
        return _mm512_movepi8_mask(reinterpret_cast<__m512i>(m));
#endif
    }
}

inline int firstLane(uint64_t bits, int laneBytes) {
    return __builtin_ctzll(bits) / laneBytes;
}

// Bytes a loop step of W-byte vectors takes: the SSE2 level takes two vectors
// a step where a stop is rare, the wider levels one.
template <int W>
constexpr int pairedStep() {
    return W == 16 && kWidest == 16 ? 32 : W;
}

// ---- UTF-8: ASCII that only goes into the run.

template <int W>
inline int asciiRunAt(const uint8_t *s, int n, uint16_t *out) {
    typedef typename Lanes<W>::Bytes Bytes;
    int k = 0;
    while (k + W <= n) {
        Bytes v = loadBytes<W>(s + k);
        uint64_t look = laneBits<W>((v >= 0x80) | (static_cast<Bytes>(v - 0x09) < 5));
        widenTo<W>(s + k, out + k);
        if (look != 0) return k + firstLane(look, 1);
        k += W;
    }
    if constexpr (W > 16) return k + asciiRunAt<W / 2>(s + k, n - k, out + k);
    return k + asciiRunPlain(s + k, n - k, out + k);
}

// ---- UTF-8: three-byte sequences of plain units. Eight a step where the
// level has byte shuffles (AVX2 and wider: each 128-bit half spreads four
// sequences to four 32-bit lanes), otherwise the plain twin.

inline int threeByteRunVector(const uint8_t *s, int count, uint16_t *out) {
    int k = 0;
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (kWidest >= 32) {
        const __m256i spread =
            _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3,
                             4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        const __m256i formMask = _mm256_set1_epi32(0x00C0C0F0),
                      form = _mm256_set1_epi32(0x008080E0);
        // Eight sequences read as 28 bytes: the two halves from 3 k and 3 k + 12.
        while (k + 9 <= count) {
            const uint8_t *q = s + 3 * k;
            __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q))),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 12)), 1);
            __m256i w = _mm256_shuffle_epi8(v, spread);
            __m256i formed = _mm256_cmpeq_epi32(_mm256_and_si256(w, formMask), form);
            __m256i u = _mm256_or_si256(
                _mm256_or_si256(
                    _mm256_slli_epi32(_mm256_and_si256(w, _mm256_set1_epi32(0x0F)), 12),
                    _mm256_and_si256(_mm256_srli_epi32(w, 2), _mm256_set1_epi32(0x0FC0))),
                _mm256_and_si256(_mm256_srli_epi32(w, 16), _mm256_set1_epi32(0x3F)));
            __m256i notPlain = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(0x800), u),
                                _mm256_cmpeq_epi32(_mm256_and_si256(u, _mm256_set1_epi32(0xF800)),
                                                   _mm256_set1_epi32(0xD800))),
                _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_and_si256(u, _mm256_set1_epi32(0xFFFE)),
                                                   _mm256_set1_epi32(0x2028)),
                                _mm256_cmpeq_epi32(u, _mm256_set1_epi32(0xFEFF))));
            uint32_t taken =
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(notPlain, formed)));
            // The units of both halves side by side, in order.
            __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(u, u), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm256_castsi256_si128(packed));
            if (taken != 0xFFFFFFFFu) return k + __builtin_ctz(~taken) / 4;
            k += 8;
        }
    }
#endif
    return k + threeByteRunPlain(s + 3 * k, count - k, out + k);
}

// ---- UTF-16: units that need no look.

template <int W, bool kBigEndian>
inline int utf16RunAt(const uint8_t *s, int n, uint16_t *out) {
    typedef typename Lanes<W>::Units Units;
    const int kUnits = W / 2;
    const bool hostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    int k = 0;
    while (k + kUnits <= n) {
        Units u;
        memcpy(&u, s + 2 * k, sizeof u);
        if (kBigEndian != hostBigEndian) u = (u << 8) | (u >> 8);
        auto look = (u <= kCR) | ((u & 0xFFFE) == 0x2028) | (u == 0xFEFF) |
                    ((u & 0xF800) == 0xD800) | ((u - 0xFDD0) < 0x20);
        uint64_t bits = laneBits<W>(look);
        memcpy(out + k, &u, sizeof u);
        if (bits != 0) return k + firstLane(bits, 2);
        k += kUnits;
    }
    if constexpr (W > 16) return k + utf16RunAt<W / 2, kBigEndian>(s + 2 * k, n - k, out + k);
    return k + utf16RunPlain<kBigEndian>(s + 2 * k, n - k, out + k);
}

// ---- EBCDIC: graphic bytes.

template <int W>
inline int ebcdicRunAt(const uint8_t *s, int n, uint16_t *out) {
    typedef typename Lanes<W>::Bytes Bytes;
    int k = 0;
    while (k + W <= n) {
        Bytes v = loadBytes<W>(s + k);
        uint64_t look = laneBits<W>((v < 0x40) | (v == 0xFF));
        widenTo<W>(s + k, out + k);
        if (look != 0) return k + firstLane(look, 1);
        k += W;
    }
    if constexpr (W > 16) return k + ebcdicRunAt<W / 2>(s + k, n - k, out + k);
    return k + ebcdicRunPlain(s + k, n - k, out + k);
}

// ---- Line bytes: every byte but NUL, CR and LF, copied.

template <int W>
inline int lineBytesRunAt(const uint8_t *s, int n, uint8_t *out) {
    typedef typename Lanes<W>::Bytes Bytes;
    const int kStep = pairedStep<W>();
    int k = 0;
    while (k + kStep <= n) {
        uint64_t bits = 0;
        for (int part = 0; part < kStep / W; ++part) {
            Bytes v = loadBytes<W>(s + k + W * part);
            auto stop = (v == 0) | (v == kLF) | (v == kCR);
            memcpy(out + k + W * part, &v, sizeof v);
            bits |= laneBits<W>(stop) << (W * part);
        }
        if (bits != 0) return k + firstLane(bits, 1);
        k += kStep;
    }
    if constexpr (W > 16) return k + lineBytesRunAt<W / 2>(s + k, n - k, out + k);
    return k + lineBytesRunPlain(s + k, n - k, out + k);
}

// ---- Single bytes of a line that stand for themselves.

template <int W>
inline int singleByteRunAt(const uint8_t *s, int n, bool noLeads, uint16_t *out) {
    typedef typename Lanes<W>::Bytes Bytes;
    const int kStep = pairedStep<W>();
    int k = 0;
    while (k + kStep <= n) {
        uint64_t look = 0;
        for (int part = 0; part < kStep / W; ++part) {
            Bytes v = loadBytes<W>(s + k + W * part);
            auto special = noLeads ? (v < 0x20) : (static_cast<Bytes>(v - 0x20) > 0x5E);
            look |= laneBits<W>(special) << (W * part);
            widenTo<W>(s + k + W * part, out + k + W * part);
        }
        if (look != 0) return k + firstLane(look, 1);
        k += kStep;
    }
    if constexpr (W > 16) return k + singleByteRunAt<W / 2>(s + k, n - k, noLeads, out + k);
    return k + singleByteRunPlain(s + k, n - k, noLeads, out + k);
}

// ---- Double-byte characters.

// All ones in the lanes of v whose byte lies in none of the first M ranges.
template <int W, int M, int N>
inline typename Lanes<W>::Bytes lanesOutside(const ByteRanges<N> &ranges,
                                             typename Lanes<W>::Bytes v) {
    typedef typename Lanes<W>::Bytes Bytes;
    typedef typename Lanes<W>::SignedBytes SignedBytes;
    if constexpr (W == 16) {
        return ranges.template lanesOutside<M>(v);
    } else {
        Bytes outside = ~Bytes{};
        for (int k = 0; k < M; ++k) {
            SignedBytes shifted = reinterpret_cast<SignedBytes>(v + ranges.bias[k][0]);
            outside &= reinterpret_cast<Bytes>(shifted > ranges.limit[k][0]);
        }
        return outside;
    }
}

// W pairs (2 W bytes) a step, for a set of L lead and T trail ranges.
template <int W, int L, int T>
int pairRunAt(const uint8_t *s, int n, const PairTest &test, uint16_t *out) {
    typedef typename Lanes<W>::Bytes Bytes;
    typedef typename Lanes<W>::WideUnits Pairs;
    const bool hostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
    int i = 0;
    while (i + 2 * W <= n) {
        // W pairs as units in the host's order, lead and trail bytes apart.
        Pairs pairs;
        memcpy(&pairs, s + i, sizeof pairs);
        Pairs leadBytes = hostBigEndian ? pairs >> 8 : pairs & 0xFF;
        Pairs trailBytes = hostBigEndian ? pairs & 0xFF : pairs >> 8;
        Bytes lead = __builtin_convertvector(leadBytes, Bytes);
        Bytes trail = __builtin_convertvector(trailBytes, Bytes);
        Bytes notPair =
            lanesOutside<W, L>(test.leads, lead) | lanesOutside<W, T>(test.trails, trail);
        if (test.eucJp) notPair |= static_cast<Bytes>(lead == 0x8E);
        uint64_t stop = laneBits<W>(notPair);
        Pairs units = (leadBytes << 8) | trailBytes;
        memcpy(out + i / 2, &units, sizeof units);
        if (stop != 0) return i + 2 * firstLane(stop, 1);
        i += 2 * W;
    }
    if constexpr (W > 16) return i + pairRunAt<W / 2, L, T>(s + i, n - i, test, out + i / 2);
    return i + pairRunPlain(s + i, n - i, test, out + i / 2);
}

// ---- Mixed text: printable ASCII among such pairs.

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

// Sixteen (or seventeen) bytes of ASCII and pairs at once, up to a byte that
// stops the run, as short words between spaces have them; a stretch of eight
// ASCII bytes or more, a stretch of pairs only, and what the first does not
// fit (pairs whose trails lie in the ASCII range) by the single-byte and the
// pair kernels of this level in turn. For a set of L lead and T trail ranges.
template <int L, int T>
int mixedRunAt(const uint8_t *s, int n, const PairTest &test, uint16_t *out, int *units) {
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
            taken = singleByteRunAt<kWidest>(s + i, n - i, false, o);
            o += taken;
        } else {
            taken = pairRunAt<kWidest, L, T>(s + i, n - i, test, o);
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

// The pair and mixed kernels in the test's form (the forms in the order of
// rangeForm).
inline int pairRunInForm(const uint8_t *s, int n, const PairTest &test, uint16_t *out) {
    static constexpr PairRunFn kForms[kRangeForms] = {
        pairRunAt<kWidest, 1, 1>, pairRunAt<kWidest, 1, 2>, pairRunAt<kWidest, 1, 3>,
        pairRunAt<kWidest, 2, 1>, pairRunAt<kWidest, 2, 2>, pairRunAt<kWidest, 2, 3>,
        pairRunAt<kWidest, 3, 1>, pairRunAt<kWidest, 3, 2>, pairRunAt<kWidest, 3, 3>,
        pairRunAt<kWidest, 4, 1>, pairRunAt<kWidest, 4, 2>, pairRunAt<kWidest, 4, 3>,
    };
    return kForms[test.form](s, n, test, out);
}

inline int mixedRunInForm(const uint8_t *s, int n, const PairTest &test, uint16_t *out,
                          int *units) {
    static constexpr MixedRunFn kForms[kRangeForms] = {
        mixedRunAt<1, 1>, mixedRunAt<1, 2>, mixedRunAt<1, 3>, mixedRunAt<2, 1>,
        mixedRunAt<2, 2>, mixedRunAt<2, 3>, mixedRunAt<3, 1>, mixedRunAt<3, 2>,
        mixedRunAt<3, 3>, mixedRunAt<4, 1>, mixedRunAt<4, 2>, mixedRunAt<4, 3>,
    };
    return kForms[test.form](s, n, test, out, units);
}
