// Evidence that a sample is no text: NUL bytes, or a good share of control
// bytes text never holds (all below 0x20 but the encoding's tab, line ends,
// form feed and shifts, and in ASCII-based encodings escape and DOS's end of
// file).

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

bool isTextControl(uint8_t b) {
    return b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == 0x0B || b == 0x0E ||
           b == 0x0F || b == 0x1A || b == 0x1B;
}

// EBCDIC's: tab (0x05), vertical tab, form feed, carriage return, the
// shifts, and new line (0x15), the usual line end of mainframe text.
bool isEbcdicTextControl(uint8_t b) {
    return b == 0x05 || (b >= 0x0B && b <= 0x0F) || b == 0x15;
}

}  // namespace

bool looksBinary(const SampleBytes &s, const Encoding &e) {
    bool ebcdic = e.family == Family::Ebcdic;
    size_t controls = 0;
    for (size_t i = 0; i < s.size; ++i) {
        uint8_t b = s.data[i];
        if (b == 0) return true;
        if (b < 0x20 && !(ebcdic ? isEbcdicTextControl(b) : isTextControl(b))) ++controls;
    }
    return controls * 10 > s.size;
}

}  // namespace identify_steps

bool looksLikeBinary(const uint8_t *sample, size_t size, const Encoding &e) {
    return identify_steps::looksBinary(identify_steps::SampleBytes{sample, size}, e);
}

}  // namespace tfhost
