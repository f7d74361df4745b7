// Evidence: ICU's charset detector, trusted when it is confident enough and
// names an encoding the host knows.

#include <unicode/ucsdet.h>

#include <string>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

// ICU's detector is trusted from this confidence (0..100) on.
const int32_t kMinConfidence = 10;

// Closes the detector on every way out.
struct DetectorHold {
    UCharsetDetector *detector;
    ~DetectorHold() {
        if (detector != nullptr) ucsdet_close(detector);
    }
};

const Encoding *encodingOf(const UCharsetMatch *match, int32_t *confidence) {
    UErrorCode err = U_ZERO_ERROR;
    const char *name = ucsdet_getName(match, &err);
    *confidence = ucsdet_getConfidence(match, &err);
    return U_SUCCESS(err) ? findEncoding(name) : nullptr;
}

}  // namespace

bool icuDetector(const SampleBytes &sample, Detection *found) {
    UErrorCode err = U_ZERO_ERROR;
    DetectorHold hold{ucsdet_open(&err)};
    if (U_FAILURE(err)) return false;
    ucsdet_setText(hold.detector, reinterpret_cast<const char *>(sample.data),
                   static_cast<int32_t>(sample.size), &err);
    int32_t count = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(hold.detector, &count, &err);
    if (U_FAILURE(err) || matches == nullptr || count == 0) return false;
    int32_t confidence = 0;
    const Encoding *best = encodingOf(matches[0], &confidence);
    if (best == nullptr || confidence < kMinConfidence) return false;
    found->encoding = best;
    found->confidence = confidence;
    found->reason = std::string("detected as ") + ucsdet_getName(matches[0], &err) +
                    " (confidence " + std::to_string(confidence) + ")";
    for (int32_t i = 1; i < count && found->runnerUp == nullptr; ++i) {
        int32_t next = 0;
        const Encoding *e = encodingOf(matches[i], &next);
        if (e != nullptr && e != best) found->runnerUp = e;
    }
    return true;
}

}  // namespace identify_steps
}  // namespace tfhost
