// The vector kernels with sixteen-byte vectors, as inline templates in
// namespace kernels::sse2: SSE2 on x86-64 (every such processor has it, so
// any code may call them), whatever the compiler makes of the vector
// extensions elsewhere. kernels_sse2.cpp makes the level's entry points of
// them; a build pinned to this level calls them from the readers directly
// (bound_kernels.h).

#ifndef TEXTFILTER_SSE2_SCANS_H
#define TEXTFILTER_SSE2_SCANS_H

#include "scan_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>  // named by the wider levels' branches, never taken here
#endif

namespace kernels {
namespace sse2 {

const int kWidest = 16;

#include "vector_scans.h"

}  // namespace sse2
}  // namespace kernels

#endif
