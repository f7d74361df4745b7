// evidence.h -- the kinds of evidence identification weighs, one file each.
// Each looks at the sample and either settles the encoding (true, with
// *found filled in) or leaves it open for the next. The chain (chain.cpp)
// asks them in order.

#ifndef TFHOST_IDENTIFY_EVIDENCE_H
#define TFHOST_IDENTIFY_EVIDENCE_H

#include <cstddef>
#include <cstdint>

#include "identify.h"

namespace tfhost {
namespace identify_steps {

// The bytes identification looks at.
struct SampleBytes {
    const uint8_t *data;
    size_t size;
};

using Step = bool (*)(const SampleBytes &sample, Detection *found);

// A UTF-8 or UTF-16 byte-order mark.
bool byteOrderMark(const SampleBytes &sample, Detection *found);
// Plain ASCII or valid UTF-8, with no escape bytes.
bool utf8Validity(const SampleBytes &sample, Detection *found);
// EBCDIC letters and spaces.
bool ebcdicText(const SampleBytes &sample, Detection *found);
// ICU's charset detector, when it is confident and names an encoding the host knows.
bool icuDetector(const SampleBytes &sample, Detection *found);

// The encoding named name, with a confidence and a reason.
Detection detection(const char *name, int confidence, const char *reason);

}  // namespace identify_steps
}  // namespace tfhost

#endif
