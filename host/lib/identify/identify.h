// identify.h -- settling a file's encoding from a sample of its first bytes,
// when the caller names none.

#ifndef TFHOST_IDENTIFY_H
#define TFHOST_IDENTIFY_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "encodings.h"

namespace tfhost {

struct Detection {
    const Encoding *encoding = nullptr;
    int confidence = 0;                  // 0..100: 100 is certain, 0 a fallback
    std::string reason;                  // why, for people ("valid UTF-8")
    const Encoding *runnerUp = nullptr;  // the next likeliest, when the evidence had one
};

// Identify the encoding of sample: a byte-order mark, plain ASCII or valid
// UTF-8, EBCDIC text, ICU's charset detector, then windows-1252. Never null.
Detection identify(const uint8_t *sample, size_t size);

}  // namespace tfhost

#endif
