// Evidence: the statistical detectors. uchardet, which knows more encodings
// and languages, answers first; ICU's detector is the second opinion that
// gives the answer a confidence and a runner-up, and answers alone when
// uchardet has nothing. Their UTF-16 and UTF-32 answers are not taken: the
// unit evidence before this step decides those, and a detector's guess of
// UTF-16 on a short or odd-length sample is noise.

#include <string>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

// uchardet's answer where ICU does not list it: it is right more often than not.
const int kUchardetAlone = 50;
// ICU alone is trusted from this confidence (0..100) on.
const int kIcuAlone = 10;

bool usable(const Encoding *e) {
    return e != nullptr && e->family != Family::Unicode;
}

// The Latin code pages detectors confuse with each other: Western and
// Central European in their Windows, ISO, DOS and Mac forms, the first
// kCommonLatinPages the common ones.
const char *const kLatinPages[] = {
    "windows-1252",          "iso-8859-1",  "windows-1250", "iso-8859-2", "iso-8859-15",
    "windows-1257",          "iso-8859-13", "ibm850",       "macintosh",  "ibm852",
    "x-mac-centraleurroman", "ibm437",      "iso-8859-3",   "iso-8859-4",
};

const size_t kCommonLatinPages = 7;

bool isLatinPage(const Encoding *e) {
    for (const char *name : kLatinPages)
        if (findEncoding(name) == e) return true;
    return false;
}

// Among the Latin pages, the one whose reading has the most words.
const Encoding *latinReading(const Encoding *e, const SampleBytes &s) {
    if (!isLatinPage(e)) return e;
    return bestLetterReading(e, kLatinPages, sizeof kLatinPages / sizeof kLatinPages[0],
                             kCommonLatinPages, s);
}

}  // namespace

bool statisticalDetectors(const SampleBytes &s, Detection *found) {
    std::string answer = uchardetAnswer(s);
    const Encoding *first = answer.empty() ? nullptr : encodingForLabel(answer.c_str());
    if (first != nullptr) first = preferredSuperset(first, s);
    std::vector<Match> matches = icuMatches(s);
    std::string refined;
    if (usable(first)) {
        const Encoding *letters = latinReading(first, s);
        if (letters != first) refined = std::string(", read as words in ") + letters->name;
        first = letters;
    }

    Detection d;
    if (usable(first)) {
        d.encoding = first;
        d.confidence = kUchardetAlone;
        d.reason = "uchardet: " + answer + refined;
        for (const Match &m : matches)
            if (preferredSuperset(m.encoding, s) == first) {
                d.confidence = m.confidence > kUchardetAlone ? m.confidence : kUchardetAlone;
                d.reason += ", ICU agrees";
                break;
            }
    } else {
        for (const Match &m : matches) {
            if (!usable(m.encoding) || m.confidence < kIcuAlone) continue;
            d.encoding = preferredSuperset(m.encoding, s);
            d.confidence = m.confidence;
            d.reason = std::string("ICU's detector: ") + m.name;
            break;
        }
    }
    if (d.encoding == nullptr) return false;
    for (const Match &m : matches) {
        const Encoding *e = preferredSuperset(m.encoding, s);
        if (usable(e) && e != d.encoding) {
            d.runnerUp = e;
            break;
        }
    }
    d.reason += " (confidence " + std::to_string(d.confidence) + ")";
    *found = d;
    return true;
}

}  // namespace identify_steps
}  // namespace tfhost
