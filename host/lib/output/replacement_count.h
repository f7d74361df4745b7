// replacement_count.h -- finding U+FFFD (EF BF BD) in UTF-8 the writers have
// just written, sixteen bytes at a time, and its plain twin.

#ifndef TFHOST_REPLACEMENT_COUNT_H
#define TFHOST_REPLACEMENT_COUNT_H

#include <cstddef>

namespace tfhost {

// How many U+FFFD the size bytes of UTF-8 at text hold.
size_t countReplacements(const char *text, size_t size);
// The same, a byte at a time: the twin the fast form is tested against.
size_t countReplacementsPlain(const char *text, size_t size);

// Where the U+FFFD after the first n of them begins (size when there is none).
size_t findReplacement(const char *text, size_t size, size_t n);

}  // namespace tfhost

#endif
