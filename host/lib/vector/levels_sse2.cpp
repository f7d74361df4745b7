// The host's kernels with sixteen-byte vectors: SSE2 on x86-64, which every
// such processor has, and the compiler's vector code elsewhere.

#include <cstring>

#include "vector/host_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>  // named by the wider levels' branches, never taken here
#elif defined(__SSE2__)
#include <emmintrin.h>  // a machine that translates SSE2 (WebAssembly's SIMD128)
#endif

namespace tfhost {
namespace sse2 {

const int kWidest = 16;
const KernelLevel kLevel = KernelLevel::kSse2;
const char *const kLevelName = "sse2";

#include "vector/vector_kernels.h"
// Its entry points, after the kernels they call.
#include "vector/vector_entry_points.h"

}  // namespace sse2
}  // namespace tfhost
