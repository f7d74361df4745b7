// The scan kernels with 32-byte vectors, for processors with AVX2 (and the
// BMI1 and BMI2 that come with it).

#include "scan_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#endif

namespace kernels {
namespace avx2 {

const int kWidest = 32;
const Level kLevel = Level::kAvx2;
const char *const kLevelName = "avx2";
extern const KernelSet kKernels;

#include "vector_scans.h"
#include "vector_kernel_set.h"

}  // namespace avx2
}  // namespace kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
