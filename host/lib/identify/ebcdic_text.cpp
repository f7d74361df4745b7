// Evidence: EBCDIC text. Its space (0x40) is the commonest byte, letters lie
// at 0x81 and above, and ASCII's space and lower-case letters are rare.

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

const size_t kMinSample = 16;
const int kEbcdicText = 80;

bool looksLikeEbcdic(const uint8_t *p, size_t n) {
    if (n < kMinSample) return false;
    size_t counts[256] = {0};
    for (size_t i = 0; i < n; ++i)
        ++counts[p[i]];
    size_t asciiLetters = 0, ebcdicLetters = 0;
    for (int b = 'a'; b <= 'z'; ++b)
        asciiLetters += counts[b];
    for (int b = 0x81; b <= 0xA9; ++b)
        ebcdicLetters += counts[b];
    for (int b = 0xC1; b <= 0xE9; ++b)
        ebcdicLetters += counts[b];
    return counts[0x40] * 20 >= n && counts[0x20] * 50 < n && ebcdicLetters > asciiLetters * 4;
}

}  // namespace

bool ebcdicText(const SampleBytes &sample, Detection *found) {
    if (!looksLikeEbcdic(sample.data, sample.size)) return false;
    *found = detection("ibm037", kEbcdicText, "EBCDIC letters and spaces");
    return true;
}

}  // namespace identify_steps
}  // namespace tfhost
