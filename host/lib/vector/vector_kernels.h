// The vector forms of the host's kernels, written once for any vector width.
// Each level's source file (levels_sse2.cpp, levels_avx2.cpp,
// levels_avx512.cpp) includes this file inside its own namespace, after
// naming kWidest, the width in bytes of its widest vectors, and with its
// instructions enabled for every function it defines; so each level gets its
// own copy of every function here. Hence no include guard.
//
// A kernel takes whole vectors of kWidest bytes, then what is left by vectors
// half as wide, down to sixteen bytes, and the rest by its plain twin.

template <int W>
struct Lanes {
    typedef uint8_t Bytes __attribute__((vector_size(W)));
    typedef int8_t SignedBytes __attribute__((vector_size(W)));
    typedef uint16_t Units __attribute__((vector_size(2 * W)));  // W units
};

template <int W>
inline typename Lanes<W>::Bytes loadBytes(const void *p) {
    typename Lanes<W>::Bytes v;
    memcpy(&v, p, sizeof v);
    return v;
}

// One bit per byte of a W-byte comparison result, bit i for byte i.
template <int W, typename Mask>
inline uint64_t laneBits(Mask m) {
    static_assert(sizeof m == W, "a mask of W bytes");
#if defined(__SSE2__)
    if constexpr (W == 16)
        return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(m)));
#endif
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (W == 32)
        return static_cast<uint32_t>(_mm256_movemask_epi8(reinterpret_cast<__m256i>(m)));
    if constexpr (W == 64) return _mm512_movepi8_mask(reinterpret_cast<__m512i>(m));
#endif
    uint64_t bits = 0;
    for (int lane = 0; lane < W; ++lane)
        bits |= static_cast<uint64_t>(m[lane] != 0) << lane;
    return bits;
}

// ---- ASCII units narrowed to bytes, W units a step.

// All W bits of an answer of narrowUnits.
template <int W>
constexpr uint64_t allUnits() {
    return W == 64 ? ~uint64_t{0} : (uint64_t{1} << W) - 1;
}

// The W units at units narrowed to W bytes at out; a bit per unit, set where
// it is ASCII.
template <int W>
inline uint64_t narrowUnits(const uint16_t *units, char *out) {
#if defined(__SSE2__)
    if constexpr (W == 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(a, b));
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80)), zero = _mm_setzero_si128();
        __m128i asciiA = _mm_cmpeq_epi16(_mm_and_si128(a, high), zero);
        __m128i asciiB = _mm_cmpeq_epi16(_mm_and_si128(b, high), zero);
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(asciiA, asciiB)));
    }
#endif
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (W == 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(units));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(units + 16));
        // The packs interleave the halves of a and b: the permutation puts
        // them back in order.
        const int kInOrder = 0xD8;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), kInOrder));
        const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
        const __m256i zero = _mm256_setzero_si256();
        __m256i asciiA = _mm256_cmpeq_epi16(_mm256_and_si256(a, high), zero);
        __m256i asciiB = _mm256_cmpeq_epi16(_mm256_and_si256(b, high), zero);
        __m256i mask = _mm256_permute4x64_epi64(_mm256_packs_epi16(asciiA, asciiB), kInOrder);
        return static_cast<uint32_t>(_mm256_movemask_epi8(mask));
    }
    if constexpr (W == 64) {
        __m512i a = _mm512_loadu_si512(units);
        __m512i b = _mm512_loadu_si512(units + 32);
        // Masked, with every lane taken: the unmasked form leaves GCC 12
        // warning of an undefined vector it starts from.
        const __mmask32 kAllLanes = 0xFFFFFFFF;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm512_maskz_cvtepi16_epi8(kAllLanes, a));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32),
                            _mm512_maskz_cvtepi16_epi8(kAllLanes, b));
        const __m512i last = _mm512_set1_epi16(0x7F);
        uint64_t asciiA = _mm512_cmple_epu16_mask(a, last),
                 asciiB = _mm512_cmple_epu16_mask(b, last);
        return asciiA | asciiB << 32;
    }
#endif
    uint64_t ascii = 0;
    for (int j = 0; j < W; ++j) {
        out[j] = static_cast<char>(units[j]);
        ascii |= static_cast<uint64_t>(units[j] < 0x80) << j;
    }
    return ascii;
}

// Whether the W units at units are all ASCII; if they are, narrowed to W
// bytes at out. The test that almost always passes, before narrowUnits finds
// where a run stops.
template <int W>
inline bool narrowAllAscii(const uint16_t *units, char *out) {
#if defined(__SSE2__)
    if constexpr (W == 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + 8));
        __m128i high =
            _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(a, b));
        return true;
    }
#endif
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (W == 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(units));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(units + 16));
        if (!_mm256_testz_si256(_mm256_or_si256(a, b),
                                _mm256_set1_epi16(static_cast<short>(0xFF80))))
            return false;
        const int kInOrder = 0xD8;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), kInOrder));
        return true;
    }
    if constexpr (W == 64) {
        __m512i a = _mm512_loadu_si512(units);
        __m512i b = _mm512_loadu_si512(units + 32);
        if (_mm512_test_epi16_mask(_mm512_or_si512(a, b),
                                   _mm512_set1_epi16(static_cast<short>(0xFF80))) != 0)
            return false;
        const __mmask32 kAllLanes = 0xFFFFFFFF;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm512_maskz_cvtepi16_epi8(kAllLanes, a));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32),
                            _mm512_maskz_cvtepi16_epi8(kAllLanes, b));
        return true;
    }
#endif
    return narrowUnits<W>(units, out) == allUnits<W>();
}

// The first unit that is not ASCII among W units of which one is not.
template <int W>
inline size_t firstWide(const uint16_t *units, char *out) {
    return static_cast<size_t>(__builtin_ctzll(~narrowUnits<W>(units, out)));
}

// Whole vectors of W units while the run has them, and then its last W units
// again, whose bytes before the first not yet taken are the same; a run
// shorter than W goes by narrower vectors, and one shorter than sixteen units
// by the plain twin.
template <int W>
inline size_t narrowAsciiAt(const uint16_t *units, size_t count, char *out) {
    if (count < W) {
        if constexpr (W > 16) return narrowAsciiAt<W / 2>(units, count, out);
        return narrowAsciiPlain(units, count, out);
    }
    size_t k = 0;
    for (; k + W <= count; k += W)
        if (!narrowAllAscii<W>(units + k, out + k)) return k + firstWide<W>(units + k, out + k);
    if (k == count) return k;
    size_t back = count - W;
    if (narrowAllAscii<W>(units + back, out + back)) return count;
    uint64_t ascii = narrowUnits<W>(units + back, out + back) >> (k - back);
    return k + static_cast<size_t>(__builtin_ctzll(~ascii));
}

// ---- U+FFFD in UTF-8. Its lead byte 0xEF is rare in most text: four vectors
// a step are tested for it together, and the whole sequence is matched only in
// a step that holds one.

// The U+FFFD that start in the W bytes at p (W + 2 read).
template <int W>
inline size_t replacementsAt(const uint8_t *p) {
    auto starts =
        (loadBytes<W>(p) == 0xEF) & (loadBytes<W>(p + 1) == 0xBF) & (loadBytes<W>(p + 2) == 0xBD);
    uint64_t bits = laneBits<W>(starts);
    return bits == 0 ? 0 : static_cast<size_t>(__builtin_popcountll(bits));
}

template <int W>
inline size_t countReplacementsAt(const char *text, size_t size) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    size_t n = 0, i = 0;
    if constexpr (W == kWidest) {
        for (; i + 4 * W + 2 <= size; i += 4 * W) {
            auto leads = (loadBytes<W>(p + i) == 0xEF) | (loadBytes<W>(p + i + W) == 0xEF) |
                         (loadBytes<W>(p + i + 2 * W) == 0xEF) |
                         (loadBytes<W>(p + i + 3 * W) == 0xEF);
            if (laneBits<W>(leads) == 0) continue;
            for (int k = 0; k < 4; ++k)
                n += replacementsAt<W>(p + i + k * W);
        }
    }
    for (; i + W + 2 <= size; i += W)
        n += replacementsAt<W>(p + i);
    if constexpr (W > 16) return n + countReplacementsAt<W / 2>(text + i, size - i);
    return n + countReplacementsPlain(text + i, size - i);
}

// ---- Measuring UTF-8: the characters (bytes that are not continuation
// bytes) and the widths, W bytes a step.

template <int W>
inline size_t measureUtf8At(const uint8_t *p, size_t n, Utf8Widths *widths) {
    typedef typename Lanes<W>::SignedBytes SignedBytes;
    // Signed, 0xC3 and 0xEF are the last bytes below the leads that mark a
    // width, and continuation bytes are those below 0xC0.
    SignedBytes nonAscii{}, pastLatin1{}, pastBmp{};
    size_t continuation = 0, i = 0;
    for (; i + W <= n; i += W) {
        SignedBytes v;
        memcpy(&v, p + i, sizeof v);
        nonAscii |= v;
        pastLatin1 |= v & (v > static_cast<int8_t>(0xC3));
        pastBmp |= v & (v > static_cast<int8_t>(0xEF));
        uint64_t follow = laneBits<W>(v < static_cast<int8_t>(0xC0));
        continuation += static_cast<size_t>(__builtin_popcountll(follow));
    }
    widths->nonAscii |= laneBits<W>(nonAscii < 0);
    widths->pastLatin1 |= laneBits<W>(pastLatin1 < 0);
    widths->pastBmp |= laneBits<W>(pastBmp < 0);
    size_t characters = i - continuation;
    if constexpr (W > 16) return characters + measureUtf8At<W / 2>(p + i, n - i, widths);
    return characters + measureUtf8Plain(p + i, n - i, widths);
}
