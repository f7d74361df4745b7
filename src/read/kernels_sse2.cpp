// The scan kernels with sixteen-byte vectors, as entry points and a table.

#include "sse2_scans.h"

namespace kernels {
namespace sse2 {

const Level kLevel = Level::kSse2;
const char *const kLevelName = "sse2";
extern const KernelSet kKernels;

#include "vector_kernel_set.h"

}  // namespace sse2
}  // namespace kernels
