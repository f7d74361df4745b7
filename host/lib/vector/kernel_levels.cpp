// The plain twins of the host's kernels, and the choice of a level.

#include <cstring>

#include "vector/host_kernels.h"

// The level a build is pinned to, when it is: 0 plain, 1 SSE2, 2 AVX2,
// 3 AVX-512BW.
#ifndef TF_SIMD_LEVEL
#define TF_SIMD_LEVEL -1
#endif

namespace tfhost {

namespace sse2 {
// Without extern a namespace-scope const has internal linkage, and this name would not reach the
// table defined in the level's own source file.
extern const HostKernels kKernels;
}
#if defined(__x86_64__) || defined(__i386__)
namespace avx2 {
extern const HostKernels kKernels;
}
namespace avx512 {
extern const HostKernels kKernels;
}
// Slot k holds level k + 1, narrowest first; chooseHostKernels relies on this order both when it
// indexes and when it scans down.
const HostKernels *const kVectorHostKernels[3] = {&sse2::kKernels, &avx2::kKernels,
                                                  &avx512::kKernels};
#else
const HostKernels *const kVectorHostKernels[3] = {&sse2::kKernels, nullptr, nullptr};
#endif

size_t narrowAsciiPlain(const uint16_t *units, size_t count, char *out) {
    size_t k = 0;
    for (; k < count && units[k] < 0x80; ++k)
        out[k] = static_cast<char>(units[k]);
    return k;
}

size_t countReplacementsPlain(const char *text, size_t size) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    size_t n = 0;
    for (size_t i = 0; i + 3 <= size; ++i)
        if (p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD) ++n;
    return n;
}

namespace {

const uint64_t kHighBits = 0x8080808080808080ull, kLowBits = 0x7F7F7F7F7F7F7F7Full;
const uint64_t kOnes = 0x0101010101010101ull;

// For 0xC4 the sum is 0x44 + 0x3C = 0x80, which sets the high bit; for 0xC3 it is 0x7F, which does
// not. Masking with high drops ASCII bytes such as 0x44.
void addWidths(uint64_t w, Utf8Widths *widths) {
    uint64_t high = w & kHighBits;
    widths->nonAscii |= high;
    // Each byte's low seven bits above 0x43, by an addition that cannot carry
    // out of a byte.
    widths->pastLatin1 |= high & ((w & kLowBits) + kOnes * (0x7F - 0x43));
    // The shifts bring bits 6, 5 and 4 up to bit 7, so it survives only in bytes of 0xF0 and over.
    // Bits crossing from a neighbouring byte land in bits 0 to 2, which the mask clears.
    widths->pastBmp |= w & (w << 1) & (w << 2) & (w << 3) & kHighBits;
}

// How many bytes of w have their high bit set.
size_t highBitsSet(uint64_t w) {
    // Each byte becomes 0 or 1, and the multiplication sums them into the top byte; the sum is at
    // most 8, so it cannot overflow.
    return static_cast<size_t>((((w & kHighBits) >> 7) * kOnes) >> 56);
}

}  // namespace

// Eight bytes at a time, as words.
size_t measureUtf8Plain(const uint8_t *p, size_t n, Utf8Widths *widths) {
    size_t continuation = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        addWidths(w, widths);
        // A continuation byte is 10xxxxxx: bit 7 set and bit 6, shifted up beside it, clear.
        continuation += highBitsSet(w & ~(w << 1));
    }
    // The zero padding after the last 0 to 7 bytes counts as neither continuation nor wide, so the
    // result still starts from n.
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    addWidths(tail, widths);
    continuation += highBitsSet(tail & ~(tail << 1));
    return n - continuation;
}

const HostKernels kPlainHostKernels = {
    KernelLevel::kPlain,
    "plain",
#define TF_HOST_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm) plainTwin,
#include "vector/host_kernels.def"
#undef TF_HOST_KERNEL
};

bool processorRunsLevel(KernelLevel level) {
#if defined(__x86_64__) || defined(__i386__)
    // Needed before the feature tests because this can run during static initialization, through
    // kChosenHostKernels.
    __builtin_cpu_init();
    switch (level) {
        case KernelLevel::kPlain:
        case KernelLevel::kSse2:
            return true;
        case KernelLevel::kAvx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                   __builtin_cpu_supports("bmi2");
        case KernelLevel::kAvx512:
            return processorRunsLevel(KernelLevel::kAvx2) && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    }
    return false;
#else
    return level == KernelLevel::kPlain || level == KernelLevel::kSse2;
#endif
}

size_t hostKernelLevels(const HostKernels *levels[4]) {
    size_t n = 0;
    levels[n++] = &kPlainHostKernels;
    for (const HostKernels *set : kVectorHostKernels)
        if (set != nullptr && processorRunsLevel(set->level)) levels[n++] = set;
    return n;
}

const HostKernels &chooseHostKernels() {
    if (TF_SIMD_LEVEL == 0) return kPlainHostKernels;
    // This is compiled even when unpinned, so the conditional keeps the constant index from being
    // -2.
    if (TF_SIMD_LEVEL > 0) return *kVectorHostKernels[TF_SIMD_LEVEL > 0 ? TF_SIMD_LEVEL - 1 : 0];
    for (int k = 2; k > 0; --k)
        if (kVectorHostKernels[k] != nullptr && processorRunsLevel(kVectorHostKernels[k]->level))
            return *kVectorHostKernels[k];
    return *kVectorHostKernels[0];
}

// Null until its dynamic initialization runs; hostKernels() tests for that and chooses afresh
// meanwhile.
const HostKernels *const kChosenHostKernels = &chooseHostKernels();

}  // namespace tfhost
