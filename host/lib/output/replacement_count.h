// replacement_count.h -- finding U+FFFD (EF BF BD) in UTF-8 the writers have
// just written, by the vector kernel of the processor's level.

#ifndef TFHOST_REPLACEMENT_COUNT_H
#define TFHOST_REPLACEMENT_COUNT_H

#include <cstddef>

#include "vector/host_kernels.h"

namespace tfhost {

// How many U+FFFD the size bytes of UTF-8 at text hold (its plain twin,
// countReplacementsPlain, is in host_kernels.h).
inline size_t countReplacements(const char *text, size_t size) {
    return hostKernels().countReplacements(text, size);
}

// Where the U+FFFD after the first n of them begins (size when there is none).
size_t findReplacement(const char *text, size_t size, size_t n);

}  // namespace tfhost

#endif
