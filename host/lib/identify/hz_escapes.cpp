// Evidence: HZ, Chinese in 7-bit bytes. GB2312 characters stand between
// "~{" and "~}" as pairs of printable bytes (row and cell, 0x21..0x7E); "~~"
// is a tilde and "~" before a line end joins lines. A sample of ASCII whose
// every "~{" opens such pairs, at least a few of them, is HZ: a tilde and a
// brace rarely start pairs of letters in ASCII text, and never runs that
// all decode.

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

const int kHz = 95;
// Characters between the braces, over the whole sample, before it counts.
const size_t kMinCharacters = 2;

bool isGb2312Row(uint8_t b) {
    return b >= 0x21 && b <= 0x77;
}

bool isGb2312Cell(uint8_t b) {
    return b >= 0x21 && b <= 0x7E;
}

// The characters in HZ runs, or -1 when the sample is not HZ: a byte above
// ASCII, a tilde that escapes nothing, or a run of other than pairs or left
// open at a line end.
long hzCharacters(const SampleBytes &s) {
    long characters = 0;
    bool inGb = false;
    for (size_t i = 0; i < s.size; ++i) {
        uint8_t b = s.data[i];
        if (b >= 0x80) return -1;
        if (inGb) {
            if (b == '~' && i + 1 < s.size && s.data[i + 1] == '}') {
                inGb = false;
                ++i;
            } else if (b == '\n' || b == '\r') {
                return -1;  // HZ closes its runs before each line end
            } else if (i + 1 < s.size) {
                if (!isGb2312Row(b) || !isGb2312Cell(s.data[i + 1])) return -1;
                ++characters;
                ++i;
            }
            continue;
        }
        if (b != '~' || i + 1 >= s.size) continue;
        uint8_t next = s.data[i + 1];
        if (next == '{')
            inGb = true;
        else if (next != '~' && next != '\n' && next != '\r')
            return -1;
        ++i;
    }
    return characters;
}

}  // namespace

bool hzEscapes(const SampleBytes &s, Detection *found) {
    long characters = hzCharacters(s);
    if (characters < static_cast<long>(kMinCharacters)) return false;
    Decoded d;
    const Encoding *hz = findEncoding("hz-gb-2312");
    if (hz == nullptr || !decodeSample(hz, s, s.size, true, &d) || !d.clean) return false;
    return settle("hz-gb-2312", kHz, "HZ escapes around GB2312", found);
}

}  // namespace identify_steps
}  // namespace tfhost
