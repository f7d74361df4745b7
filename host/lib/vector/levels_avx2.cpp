// The host's kernels with 32-byte vectors, for processors with AVX2.

#include <cstring>

#include "vector/host_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#endif

namespace tfhost {
namespace avx2 {

const int kWidest = 32;
const KernelLevel kLevel = KernelLevel::kAvx2;
const char *const kLevelName = "avx2";

#include "vector/vector_kernels.h"
// Its entry points, after the kernels they call.
#include "vector/vector_entry_points.h"

}  // namespace avx2
}  // namespace tfhost

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
