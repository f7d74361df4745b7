// ICU's charset detector: its matches for a sample, best first, each with
// its confidence (0..100), mapped onto the host's encodings.

#include <unicode/ucsdet.h>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

// Closes the detector on every way out.
struct DetectorHold {
    UCharsetDetector *detector;
    ~DetectorHold() {
        if (detector != nullptr) ucsdet_close(detector);
    }
};

}  // namespace

std::vector<Match> icuMatches(const SampleBytes &sample) {
    std::vector<Match> out;
    UErrorCode err = U_ZERO_ERROR;
    DetectorHold hold{ucsdet_open(&err)};
    if (U_FAILURE(err)) return out;
    ucsdet_setText(hold.detector, reinterpret_cast<const char *>(sample.data),
                   static_cast<int32_t>(sample.size), &err);
    int32_t count = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(hold.detector, &count, &err);
    if (U_FAILURE(err) || matches == nullptr) return out;
    for (int32_t i = 0; i < count; ++i) {
        err = U_ZERO_ERROR;
        const char *name = ucsdet_getName(matches[i], &err);
        int32_t confidence = ucsdet_getConfidence(matches[i], &err);
        if (U_FAILURE(err)) continue;
        const Encoding *e = encodingForLabel(name);
        if (e != nullptr) out.push_back({e, confidence, name});
    }
    return out;
}

}  // namespace identify_steps
}  // namespace tfhost
