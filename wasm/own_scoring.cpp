// The WebAssembly build identifies by the host's own scoring alone: it has
// neither uchardet nor ICU's detector, so their evidence steps find nothing
// and the steps after them decide.

#include "identify/evidence.h"

namespace tfhost {
namespace identify_steps {

std::string uchardetAnswer(const SampleBytes &) {
    return "";
}

std::vector<Match> icuMatches(const SampleBytes &) {
    return {};
}

}  // namespace identify_steps
}  // namespace tfhost
