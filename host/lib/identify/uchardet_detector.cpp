// uchardet, the statistical detector made for this job: its answer for a
// sample ("" when it has none).

#include <uchardet/uchardet.h>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

struct DetectorHold {
    uchardet_t detector;
    ~DetectorHold() {
        if (detector != nullptr) uchardet_delete(detector);
    }
};

}  // namespace

std::string uchardetAnswer(const SampleBytes &sample) {
    DetectorHold hold{uchardet_new()};
    if (hold.detector == nullptr) return "";
    if (uchardet_handle_data(hold.detector, reinterpret_cast<const char *>(sample.data),
                             sample.size) != 0)
        return "";
    uchardet_data_end(hold.detector);
    const char *name = uchardet_get_charset(hold.detector);
    return name != nullptr ? name : "";
}

}  // namespace identify_steps
}  // namespace tfhost
