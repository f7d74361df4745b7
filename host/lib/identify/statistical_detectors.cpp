// Evidence: the statistical detectors. uchardet, which knows more encodings
// and languages, answers first; ICU's detector is the second opinion that
// gives the answer a confidence and a runner-up, and answers alone when
// uchardet has nothing. Their UTF-16 and UTF-32 answers are not taken: the
// unit evidence before this step decides those, and a detector's guess of
// UTF-16 on a short or odd-length sample is noise.

#include <algorithm>
#include <cstring>
#include <string>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

// How often uchardet's answer is right, alone and where ICU's detector lists
// the same (as measured on the corpus's development part; the confidence
// is the chance of being right).
const int kUchardetAlone = 90;
const int kUchardetAgreed = 96;
// Bytes the detectors look at: enough for their statistics, and few enough
// that identification stays a small part of reading a large file.
const size_t kDetectorBytes = 8 * 1024;
// ASCII kept before a line's first byte above it.
const size_t kAsciiLead = 256;
// ICU alone is trusted from this confidence (0..100) on.
const int kIcuAlone = 10;
// A runner-up is named only when ICU gives it at least this confidence:
// below it, ICU lists pages the text does not read as at all.
const int kRunnerUpConfidence = 20;

// The sample's lines that hold a byte above 0x7F, up to limit bytes, each
// from shortly before its first such byte (a long run of ASCII says
// nothing, and a cut inside ASCII splits no character); the whole sample
// when it is no larger, or has no such line.
std::string linesBeyondAscii(const SampleBytes &s, size_t limit) {
    const char *p = reinterpret_cast<const char *>(s.data);
    if (s.size <= limit) return std::string(p, s.size);
    std::string out;
    size_t start = 0;
    while (start < s.size && out.size() < limit) {
        const void *nl = std::memchr(p + start, '\n', s.size - start);
        size_t end =
            nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - p) + 1 : s.size;
        size_t high = start;
        while (high < end && s.data[high] < 0x80)
            ++high;
        if (high < end) {
            size_t from = high - std::min(high - start, kAsciiLead);
            out.append(p + from, std::min(end - from, limit - out.size()));
        }
        start = end;
    }
    return out.empty() ? std::string(p, limit) : out;
}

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

// The Cyrillic pages, the first two the common ones.
const char *const kCyrillicPages[] = {
    "windows-1251", "koi8-r",         "koi8-u", "iso-8859-5",
    "ibm866",       "x-mac-cyrillic", "ibm855", "cp1125",
};
const size_t kCommonCyrillicPages = 2;

bool isCyrillicPage(const Encoding *e) {
    for (const char *name : kCyrillicPages)
        if (findEncoding(name) == e) return true;
    return false;
}

// Among the related pages of e's script, the one whose reading has the most words.
const Encoding *relatedPageReading(const Encoding *e, const SampleBytes &s) {
    if (isCyrillicPage(e))
        return bestLetterReading(e, kCyrillicPages,
                                 sizeof kCyrillicPages / sizeof kCyrillicPages[0],
                                 kCommonCyrillicPages, s);
    if (!isLatinPage(e)) return e;
    return bestLetterReading(e, kLatinPages, sizeof kLatinPages / sizeof kLatinPages[0],
                             kCommonLatinPages, s);
}

}  // namespace

bool statisticalDetectors(const SampleBytes &whole, Detection *found) {
    // The detectors cost most: they see the lines that hold letters beyond
    // ASCII, up to a bound (supersets still look at the whole sample).
    std::string lines = linesBeyondAscii(whole, kDetectorBytes);
    const SampleBytes s{reinterpret_cast<const uint8_t *>(lines.data()), lines.size()};
    std::string answer = uchardetAnswer(s);
    // "ASCII" for bytes above it is no answer: the lines it saw were ASCII.
    if (answer == "ASCII") answer.clear();
    const Encoding *first = answer.empty() ? nullptr : encodingForLabel(answer.c_str());
    if (first != nullptr) first = preferredSuperset(first, whole);
    std::vector<Match> matches = icuMatches(s);
    std::string refined;
    if (usable(first)) {
        const Encoding *letters = relatedPageReading(first, s);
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
                d.confidence = kUchardetAgreed;
                d.reason += ", ICU agrees";
                break;
            }
    } else if (!bestScoredReading(whole, &d)) {
        // Nothing decodes the whole sample cleanly (damaged text): ICU's guess.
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
        if (d.runnerUp != nullptr) break;
        const Encoding *e = preferredSuperset(m.encoding, s);
        if (usable(e) && e != d.encoding) {
            if (m.confidence >= kRunnerUpConfidence) d.runnerUp = e;
            break;
        }
    }
    // The bytes where siblings differ decide, wherever in the whole sample they are.
    const Encoding *sibling = decisiveSibling(d.encoding, whole);
    if (sibling != d.encoding) {
        d.reason += std::string(", ") + sibling->name + " by the bytes where it differs from " +
                    d.encoding->name;
        d.runnerUp = d.encoding;
        d.encoding = sibling;
    }
    // The host's scoring weighs the reading as text of the languages stored
    // in the page: an answer that reads as none gives way.
    if (scoringOverrules(whole, &d)) {
        sibling = decisiveSibling(d.encoding, whole);
        if (sibling != d.encoding) {
            d.reason += std::string(", ") + sibling->name + " by the bytes where it differs from " +
                        d.encoding->name;
            d.encoding = sibling;
        }
    }
    *found = d;
    return true;
}

}  // namespace identify_steps
}  // namespace tfhost
