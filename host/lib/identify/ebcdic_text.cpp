// Evidence: EBCDIC text. Its white space (space 0x40, tab 0x05, new line
// 0x15, line feed 0x25) is common, letters lie at 0x81 and above, and
// ASCII's space and lower-case letters are rare.

#include <string>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

const size_t kMinSample = 16;
// Right this often on the corpus's development part (the Latin EBCDIC pages
// differ in a few national letters and marks).
const int kEbcdicText = 82;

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
// The pages with the euro sign read as their elders but for it, and IBM-1047
// as IBM-037 but for brackets and the like, so those win only where their
// bytes read better.
const char *const kEbcdicPages[] = {
    "ibm037",  "ibm273",  "ibm277",  "ibm278",  "ibm280",  "ibm284",  "ibm285",  "ibm297",
    "ibm500",  "ibm870",  "ibm871",  "ibm1026", "ibm1047", "ibm1140", "ibm1141", "ibm1142",
    "ibm1143", "ibm1144", "ibm1145", "ibm1146", "ibm1147", "ibm1148", "ibm1149",
};

// Each page and its twin with the euro sign at 0x9F (where the elder has ¤).
const char *const kEuroTwins[][2] = {
    {"ibm037", "ibm1140"}, {"ibm273", "ibm1141"}, {"ibm277", "ibm1142"}, {"ibm278", "ibm1143"},
    {"ibm280", "ibm1144"}, {"ibm284", "ibm1145"}, {"ibm285", "ibm1146"}, {"ibm297", "ibm1147"},
    {"ibm500", "ibm1148"}, {"ibm871", "ibm1149"},
};
const uint8_t kEuroByte = 0x9F;
// IBM-1047's brackets, where IBM-037 has Ý and ¨, and IBM-037's, where
// IBM-1047 has [ and ] too but other letters, so text with brackets tells.
const uint8_t kBrackets1047[] = {0xAD, 0xBD};
const uint8_t kBrackets037[] = {0xBA, 0xBB};

// Between pages the letters read alike in, the bytes where they differ:
// the euro sign (a currency sign far likelier than ¤) and the brackets.
const Encoding *bySymbols(const Encoding *e, const SampleBytes &s) {
    size_t counts[256] = {0};
    for (size_t i = 0; i < s.size; ++i)
        ++counts[s.data[i]];
    if (e == findEncoding("ibm037") && counts[kBrackets1047[0]] + counts[kBrackets1047[1]] > 0 &&
        counts[kBrackets037[0]] + counts[kBrackets037[1]] == 0)
        return findEncoding("ibm1047");
    if (counts[kEuroByte] == 0) return e;
    for (const auto &twin : kEuroTwins)
        if (findEncoding(twin[0]) == e) return findEncoding(twin[1]);
    return e;
}

const size_t kMinGreekLetters = 4;
// Greek EBCDIC holds the Latin letters too: it is the page when its reading
// has more Greek letters than Latin ones.
bool readsAsGreek(const SampleBytes &s) {
    const Encoding *greek = findEncoding("ibm875");
    Decoded d;
    if (greek == nullptr || !decodeSample(greek, s, s.size, false, &d)) return false;
    size_t greekLetters = 0, latinLetters = 0;
    for (char16_t c : d.text) {
        if (c >= 0x0386 && c <= 0x03CE) ++greekLetters;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ++latinLetters;
    }
    return greekLetters >= kMinGreekLetters && greekLetters * 3 > latinLetters;
}

}  // namespace

bool ebcdicText(const SampleBytes &sample, Detection *found) {
    if (!looksLikeEbcdic(sample.data, sample.size)) return false;
    const Encoding *base = findEncoding("ibm037");
    if (base == nullptr) return false;
    const Encoding *e = bestLetterReading(base, kEbcdicPages,
                                          sizeof kEbcdicPages / sizeof kEbcdicPages[0], 1, sample);
    e = readsAsGreek(sample) ? findEncoding("ibm875") : bySymbols(e, sample);
    return settle(e->name, kEbcdicText,
                  std::string("EBCDIC letters and spaces, read as words in ") + e->name, found);
}

}  // namespace identify_steps
}  // namespace tfhost
