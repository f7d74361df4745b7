// The chain of evidence: each step in turn, the first that settles the
// encoding wins; windows-1252 when none does. A new kind of evidence is a
// file beside this one and a line in kSteps.

#include "evidence.h"

namespace tfhost {

namespace identify_steps {

Detection detection(const char *name, int confidence, const char *reason) {
    Detection d;
    d.encoding = findEncoding(name);
    d.confidence = confidence;
    d.reason = reason;
    return d;
}

namespace {

const Step kSteps[] = {
    byteOrderMark,
    utf8Validity,
    ebcdicText,
    icuDetector,
};

}  // namespace

}  // namespace identify_steps

Detection identify(const uint8_t *sample, size_t size) {
    using namespace identify_steps;
    const SampleBytes s{sample, size};
    for (Step step : kSteps) {
        Detection found;
        if (step(s, &found)) return found;
    }
    return detection("windows-1252", 0, "no confident guess, falling back");
}

}  // namespace tfhost
