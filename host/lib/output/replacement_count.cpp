// Finding U+FFFD in UTF-8 (the count is a kernel of host_kernels.h).

#include "output/replacement_count.h"

namespace tfhost {

namespace {

const unsigned char kLead = 0xEF, kSecond = 0xBF, kThird = 0xBD;

inline bool isReplacementAt(const unsigned char *p) {
    return p[0] == kLead && p[1] == kSecond && p[2] == kThird;
}

}  // namespace

size_t findReplacement(const char *text, size_t size, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i + 3 <= size; ++i)
        if (isReplacementAt(p + i) && n-- == 0) return i;
    return size;
}

}  // namespace tfhost
