// Evidence that a sample is no text: NUL bytes, or a good share of control
// bytes text never holds (all below 0x20 but tab, line ends, form feed,
// escape and the shifts of ISO-2022-KR).

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

bool isTextControl(uint8_t b) {
    return b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == 0x0B || b == 0x0E ||
           b == 0x0F || b == 0x1A || b == 0x1B;
}

}  // namespace

bool looksBinary(const SampleBytes &s) {
    size_t controls = 0;
    for (size_t i = 0; i < s.size; ++i) {
        uint8_t b = s.data[i];
        if (b == 0) return true;
        if (b < 0x20 && !isTextControl(b)) ++controls;
    }
    return controls * 10 > s.size;
}

}  // namespace identify_steps

bool looksLikeBinary(const uint8_t *sample, size_t size) {
    return identify_steps::looksBinary(identify_steps::SampleBytes{sample, size});
}

}  // namespace tfhost
