// The scan kernels the readers call, by their plain names (asciiRun, ...).
// The loader binds each name once, when it loads the library, to the kernel of
// the widest level the processor runs, or of the level a build was pinned to
// with TF_SIMD_LEVEL (kernel_dispatch.cpp): nothing is chosen while reading. A
// build pinned to the SSE2 level, the x86-64 baseline, instead defines the
// names as that level's kernels inline, so a line costs no call.

#ifndef TEXTFILTER_BOUND_KERNELS_H
#define TEXTFILTER_BOUND_KERNELS_H

#include "scan_kernels.h"

#if defined(TF_SIMD_LEVEL) && TF_SIMD_LEVEL == 1
#define TF_KERNELS_BOUND_AT_LOAD 0
#else
#define TF_KERNELS_BOUND_AT_LOAD 1
#endif

#if TF_KERNELS_BOUND_AT_LOAD

namespace kernels {
#define TF_SCAN_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm, lineLength) \
    int kernel params;
#include "scan_kernels.def"
#undef TF_SCAN_KERNEL
}  // namespace kernels

#else

#include "sse2_scans.h"

namespace kernels {
namespace sse2 {
namespace inlined {
#define TF_SCAN_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm, lineLength) \
    inline int kernel params {                                                      \
        return vectorForm args;                                                     \
    }
#include "scan_kernels.def"
#undef TF_SCAN_KERNEL
}  // namespace inlined
}  // namespace sse2

#define TF_SCAN_KERNEL(kernel, Fn, params, args, plainTwin, vectorForm, lineLength) \
    inline int kernel params {                                                      \
        return sse2::inlined::kernel args;                                          \
    }
#include "scan_kernels.def"
#undef TF_SCAN_KERNEL
}  // namespace kernels

#endif

namespace kernels {

template <bool kBigEndian>
inline int utf16Run(const uint8_t *s, int n, uint16_t *out) {
    return kBigEndian ? utf16RunBE(s, n, out) : utf16RunLE(s, n, out);
}

}  // namespace kernels

#endif
