// The kernels the readers call, bound when the library is loaded. Each is a
// GNU indirect function: the loader calls its resolver once, while it
// relocates the library, and binds the name to what it answers, the kernel of
// the widest level the processor reports (or of the level the build was
// pinned to). The resolvers read only what the processor reports and keep
// nothing.

#include "bound_kernels.h"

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
    Level::kPlain,
    "plain",
#define TF_SCAN_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm, lineLength) plainTwin,
#include "scan_kernels.def"
#undef TF_SCAN_KERNEL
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
// (bound_kernels.h): nothing to bind.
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

// A kernel's level: the line kernels' where it scans within a line.
TF_UNINSTRUMENTED const KernelSet &kernelsFor(bool lineLength) {
    return lineLength ? chosenLineKernels() : chosenKernels();
}

}  // namespace

#if defined(__ELF__) && (defined(__x86_64__) || defined(__i386__))

// A resolver for each kernel, tfResolve followed by its name, and the name
// bound to what it answers.
extern "C" {
#define TF_SCAN_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm, lineLength) \
    TF_UNINSTRUMENTED Fn tfResolve_##kernel() {                                     \
        return kernelsFor(lineLength).kernel;                                       \
    }
#include "scan_kernels.def"
#undef TF_SCAN_KERNEL
}

#define TF_SCAN_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm, lineLength) \
    int kernel params __attribute__((ifunc("tfResolve_" #kernel)));
#include "scan_kernels.def"
#undef TF_SCAN_KERNEL

#else

// Without indirect functions: through the table of the level chosen.
#define TF_SCAN_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm, lineLength) \
    int kernel params {                                                             \
        return kernelsFor(lineLength).kernel args;                                  \
    }
#include "scan_kernels.def"
#undef TF_SCAN_KERNEL

#endif

#endif  // TF_KERNELS_BOUND_AT_LOAD

}  // namespace kernels
