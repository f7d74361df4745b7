// The kernels the readers call, bound when the library is loaded. Each is a
// GNU indirect function: the loader calls its resolver once, while it
// relocates the library, and binds the name to what it answers, the kernel of
// the widest level the processor reports (or of the level the build was
// pinned to). The resolvers read only what the processor reports and keep
// nothing.

#include "scan_kernels.h"

// The level a build is pinned to, when it is: 0 plain, 1 SSE2, 2 AVX2,
// 3 AVX-512BW.
#ifndef TF_SIMD_LEVEL
#define TF_SIMD_LEVEL -1
#endif
constexpr int kPinnedLevel = TF_SIMD_LEVEL;

namespace kernels {

namespace sse2 {
extern const KernelSet kKernels;
}
#if defined(__x86_64__) || defined(__i386__)
namespace avx2 {
extern const KernelSet kKernels;
}
namespace avx512 {
extern const KernelSet kKernels;
}
#endif

const KernelSet kPlainKernels = {
    Level::kPlain,        "plain",
    asciiRunPlain,        threeByteRunPlain,
    utf16RunPlain<false>, utf16RunPlain<true>,
    ebcdicRunPlain,       lineBytesRunPlain,
    singleByteRunPlain,   pairRunPlain,
    mixedRunPlain,
};

#if defined(__x86_64__) || defined(__i386__)
const KernelSet *const kVectorKernels[3] = {&sse2::kKernels, &avx2::kKernels, &avx512::kKernels};
#else
const KernelSet *const kVectorKernels[3] = {&sse2::kKernels, nullptr, nullptr};
#endif

// The resolvers run before anything else in the process may have set up the
// sanitizers' shadow memory: they stay uninstrumented.
#if defined(__clang__)
#define TF_UNINSTRUMENTED                                           \
    __attribute__((no_sanitize("address", "undefined", "coverage"), \
                   disable_sanitizer_instrumentation))
#else
#define TF_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))
#endif

TF_UNINSTRUMENTED bool processorRuns(Level level) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    switch (level) {
        case Level::kPlain:
        case Level::kSse2:
            return true;
        case Level::kAvx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                   __builtin_cpu_supports("bmi2");
        case Level::kAvx512:
            return processorRuns(Level::kAvx2) && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    }
    return false;
#else
    return level == Level::kPlain || level == Level::kSse2;
#endif
}

// A build pinned to the SSE2 level defines the readers' kernels inline
// (scan_kernels.h): nothing to bind.
#if TF_KERNELS_BOUND_AT_LOAD

namespace {

TF_UNINSTRUMENTED const KernelSet &chosenKernels() {
    if (kPinnedLevel == 0) return kPlainKernels;
    if (kPinnedLevel > 0) return *kVectorKernels[kPinnedLevel > 0 ? kPinnedLevel - 1 : 0];
    for (int k = 2; k > 0; --k)
        if (kVectorKernels[k] != nullptr && processorRuns(kVectorKernels[k]->level))
            return *kVectorKernels[k];
    return *kVectorKernels[0];
}

// The kernels that scan a line (all but the pair and mixed ones) take their
// AVX2 forms on a processor that has AVX-512BW too: lines are a few dozen
// bytes, and there the 64-byte forms measured slower than the 32-byte ones
// (doc/performance.md). A build pinned to a level takes all of that level.
TF_UNINSTRUMENTED const KernelSet &chosenLineKernels() {
    const KernelSet &chosen = chosenKernels();
    if (kPinnedLevel < 0 && chosen.level == Level::kAvx512) return *kVectorKernels[1];
    return chosen;
}

}  // namespace

#if defined(__ELF__) && (defined(__x86_64__) || defined(__i386__))

extern "C" {
TF_UNINSTRUMENTED UnitRunFn tfResolveAsciiRun() {
    return chosenLineKernels().asciiRun;
}
TF_UNINSTRUMENTED UnitRunFn tfResolveThreeByteRun() {
    return chosenLineKernels().threeByteRun;
}
TF_UNINSTRUMENTED UnitRunFn tfResolveUtf16RunLE() {
    return chosenLineKernels().utf16RunLE;
}
TF_UNINSTRUMENTED UnitRunFn tfResolveUtf16RunBE() {
    return chosenLineKernels().utf16RunBE;
}
TF_UNINSTRUMENTED UnitRunFn tfResolveEbcdicRun() {
    return chosenLineKernels().ebcdicRun;
}
TF_UNINSTRUMENTED ByteRunFn tfResolveLineBytesRun() {
    return chosenLineKernels().lineBytesRun;
}
TF_UNINSTRUMENTED SingleByteRunFn tfResolveSingleByteRun() {
    return chosenLineKernels().singleByteRun;
}
TF_UNINSTRUMENTED PairRunFn tfResolvePairRun() {
    return chosenKernels().pairRun;
}
TF_UNINSTRUMENTED MixedRunFn tfResolveMixedRun() {
    return chosenKernels().mixedRun;
}
}

int asciiRun(const uint8_t *, int, uint16_t *) __attribute__((ifunc("tfResolveAsciiRun")));
int threeByteRun(const uint8_t *, int, uint16_t *) __attribute__((ifunc("tfResolveThreeByteRun")));
int utf16RunLE(const uint8_t *, int, uint16_t *) __attribute__((ifunc("tfResolveUtf16RunLE")));
int utf16RunBE(const uint8_t *, int, uint16_t *) __attribute__((ifunc("tfResolveUtf16RunBE")));
int ebcdicRun(const uint8_t *, int, uint16_t *) __attribute__((ifunc("tfResolveEbcdicRun")));
int lineBytesRun(const uint8_t *, int, uint8_t *) __attribute__((ifunc("tfResolveLineBytesRun")));
int singleByteRun(const uint8_t *, int, bool, uint16_t *)
    __attribute__((ifunc("tfResolveSingleByteRun")));
int pairRun(const uint8_t *, int, const PairTest &, uint16_t *)
    __attribute__((ifunc("tfResolvePairRun")));
int mixedRun(const uint8_t *, int, const PairTest &, uint16_t *, int *)
    __attribute__((ifunc("tfResolveMixedRun")));

#else

// Without indirect functions: through the table of the level chosen.
int asciiRun(const uint8_t *s, int n, uint16_t *out) {
    return chosenLineKernels().asciiRun(s, n, out);
}
int threeByteRun(const uint8_t *s, int count, uint16_t *out) {
    return chosenLineKernels().threeByteRun(s, count, out);
}
int utf16RunLE(const uint8_t *s, int n, uint16_t *out) {
    return chosenLineKernels().utf16RunLE(s, n, out);
}
int utf16RunBE(const uint8_t *s, int n, uint16_t *out) {
    return chosenLineKernels().utf16RunBE(s, n, out);
}
int ebcdicRun(const uint8_t *s, int n, uint16_t *out) {
    return chosenLineKernels().ebcdicRun(s, n, out);
}
int lineBytesRun(const uint8_t *s, int n, uint8_t *out) {
    return chosenLineKernels().lineBytesRun(s, n, out);
}
int singleByteRun(const uint8_t *s, int n, bool noLeads, uint16_t *out) {
    return chosenLineKernels().singleByteRun(s, n, noLeads, out);
}
int pairRun(const uint8_t *s, int n, const PairTest &test, uint16_t *out) {
    return chosenKernels().pairRun(s, n, test, out);
}
int mixedRun(const uint8_t *s, int n, const PairTest &test, uint16_t *out, int *units) {
    return chosenKernels().mixedRun(s, n, test, out, units);
}
#endif

#endif  // TF_KERNELS_BOUND_AT_LOAD

}  // namespace kernels
