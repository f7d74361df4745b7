// The scan kernels with 64-byte vectors, for processors with AVX-512BW (with
// AVX-512F and VL beside it, and BMI1 and BMI2).

#include "scan_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2")
#endif

namespace kernels {
namespace avx512 {

const int kWidest = 64;
const Level kLevel = Level::kAvx512;
const char *const kLevelName = "avx512";
extern const KernelSet kKernels;

#include "vector_scans.h"
#include "vector_kernel_set.h"

}  // namespace avx512
}  // namespace kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
