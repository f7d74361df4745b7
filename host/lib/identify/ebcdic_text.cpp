// Evidence: EBCDIC text. Its white space (space 0x40, tab 0x05, new line
// 0x15, line feed 0x25) is common, letters lie at 0x81 and above, and
// ASCII's space and lower-case letters are rare.

#include <string>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

const size_t kMinSample = 16;
// Right this often on the corpus's development part (EBCDIC pages differ in
// punctuation only).
const int kEbcdicText = 62;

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
    size_t spaces = counts[0x40] + counts[0x05] + counts[0x15] + counts[0x25];
    return spaces * 20 >= n && counts[0x20] * 50 < n && ebcdicLetters > asciiLetters * 4;
}

// The EBCDIC pages differ in their national letters; the one that reads
// the sample as words is chosen.
const char *const kEbcdicPages[] = {
    "ibm037", "ibm273", "ibm277", "ibm278", "ibm280", "ibm284",
    "ibm285", "ibm297", "ibm500", "ibm870", "ibm871", "ibm1026",
};

}  // namespace

bool ebcdicText(const SampleBytes &sample, Detection *found) {
    if (!looksLikeEbcdic(sample.data, sample.size)) return false;
    const Encoding *base = findEncoding("ibm037");
    if (base == nullptr) return false;
    const Encoding *e = bestLetterReading(base, kEbcdicPages,
                                          sizeof kEbcdicPages / sizeof kEbcdicPages[0], 1, sample);
    return settle(e->name, kEbcdicText,
                  std::string("EBCDIC letters and spaces, read as words in ") + e->name, found);
}

}  // namespace identify_steps
}  // namespace tfhost
