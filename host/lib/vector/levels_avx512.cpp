// The host's kernels with 64-byte vectors, for processors with AVX-512BW.

#include <cstring>

#include "vector/host_kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx2,bmi,bmi2")
#endif

namespace tfhost {
namespace avx512 {

const int kWidest = 64;
const KernelLevel kLevel = KernelLevel::kAvx512;
const char *const kLevelName = "avx512";

#include "vector/vector_kernels.h"
// Its entry points, after the kernels they call.
#include "vector/vector_entry_points.h"

}  // namespace avx512
}  // namespace tfhost

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
