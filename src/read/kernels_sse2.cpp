// The scan kernels with sixteen-byte vectors: SSE2 on x86-64, whatever the
// compiler makes of the vector extensions elsewhere.

#include "scan_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>  // named by the wider levels' branches, never taken here
#endif

namespace kernels {
namespace sse2 {

const int kWidest = 16;
const Level kLevel = Level::kSse2;
const char *const kLevelName = "sse2";
extern const KernelSet kKernels;

#include "vector_scans.h"

}  // namespace sse2
}  // namespace kernels
