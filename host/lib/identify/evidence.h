// evidence.h -- the kinds of evidence identification weighs, one file each.
// Each looks at the sample and either settles the encoding (true, with
// *found filled in) or leaves it open for the next. The chain (chain.cpp)
// asks them in order.

#ifndef TFHOST_IDENTIFY_EVIDENCE_H
#define TFHOST_IDENTIFY_EVIDENCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "identify.h"

namespace tfhost {
namespace identify_steps {

// The bytes identification looks at.
struct SampleBytes {
    const uint8_t *data;
    size_t size;
    // The sample is the whole input: a sequence cut by its end is an error,
    // not the edge of a sample.
    bool whole = false;
    const IdentifyHints *hints = nullptr;  // null: none
};

using Step = bool (*)(const SampleBytes &sample, Detection *found);

// A UTF-8, UTF-16 or UTF-32 byte-order mark.
bool byteOrderMark(const SampleBytes &sample, Detection *found);
// UTF-32 or UTF-16 without a mark, and the filter's zero-byte rule.
bool unicodeUnits(const SampleBytes &sample, Detection *found);
// UTF-16 of CJK text, which has no zero bytes.
bool cjkUtf16(const SampleBytes &sample, Detection *found);
// ISO-2022-JP, -KR or -CN escape sequences.
bool iso2022Escapes(const SampleBytes &sample, Detection *found);
// HZ: GB2312 between ~{ and ~} in ASCII.
bool hzEscapes(const SampleBytes &sample, Detection *found);
// Plain ASCII or strictly valid UTF-8.
bool utf8Validity(const SampleBytes &sample, Detection *found);
// EBCDIC letters and spaces.
bool ebcdicText(const SampleBytes &sample, Detection *found);
// A charset the markup declares, when the bytes decode cleanly under it.
bool declaredCharset(const SampleBytes &sample, Detection *found);
// UTF-8 whose valid sequences far outnumber a few damaged ones.
bool damagedUtf8(const SampleBytes &sample, Detection *found);
// Valid UTF-8 and many bytes of a legacy encoding, in pieces.
bool mixedUtf8(const SampleBytes &sample, Detection *found);
// Korean in Johab, which the statistical detectors do not know.
bool johabHangul(const SampleBytes &sample, Detection *found);
// The host's own scoring of the candidates, on short samples.
bool frequencyScoring(const SampleBytes &sample, Detection *found);
// uchardet's answer, weighed with ICU's detector.
bool statisticalDetectors(const SampleBytes &sample, Detection *found);

// Bytes no text in e holds: NULs, or many control bytes.
bool looksBinary(const SampleBytes &sample, const Encoding &e);

// ---- Shared by the steps ------------------------------------------------------------

// The encoding named name, with a confidence and a reason; false (and
// *found untouched) when the host's table lacks it.
bool settle(const char *name, int confidence, const std::string &reason, Detection *found);

// The host's encoding for a name a detector or a document uses, mapped to
// the nearest one the host reads where its table lacks the exact one; null
// when there is none.
const Encoding *encodingForLabel(const char *label);

// Where a superset reads the same bytes as better text (windows-1252 for
// ISO-8859-1 with C1 bytes, ...), the superset.
const Encoding *preferredSuperset(const Encoding *e, const SampleBytes &sample);

// Of answer's siblings (pages of one script that read a few bytes
// differently, double-byte encodings that share most pairs), the one the
// bytes where they differ read as better text, anywhere in sample; answer
// when none does clearly.
const Encoding *decisiveSibling(const Encoding *answer, const SampleBytes &sample);

// A sample's text under an encoding, and whether every byte mapped.
struct Decoded {
    std::u16string text;
    bool clean = true;
    size_t pending = 0;  // bytes at the end held as the start of a cut sequence
};
// Decode up to maxBytes of sample under e, stopping at the first byte it
// cannot map when stopAtError, else putting U+FFFD for it; false when e has
// no converter of its own (Unicode).
bool decodeSample(const Encoding *e, const SampleBytes &sample, size_t maxBytes, bool stopAtError,
                  Decoded *out);

// True when sample decodes under e without a byte e cannot map (a sequence
// cut by the sample's end excepted). C1 control bytes count as unmappable
// in a single-byte encoding: text does not hold them.
bool decodesCleanly(const Encoding *e, const SampleBytes &sample);

// ICU's detector's matches, best first: the host's encoding and the confidence.
struct Match {
    const Encoding *encoding;
    int confidence;
    const char *name;  // ICU's name for it
};
std::vector<Match> icuMatches(const SampleBytes &sample);

// Of answer and the candidates (names in the host's table, the first common
// of them the common pages), the encoding under which the sample reads most
// as words: answer unless another is clearly better, or, where answer is not
// a common page, a common page reads as well.
const Encoding *bestLetterReading(const Encoding *answer, const char *const *candidates,
                                  size_t count, size_t common, const SampleBytes &sample);

// How far the Latin letters beyond ASCII of a reading belong to one language
// written in Latin letters: 0 when all do, less by 2 for each letter outside
// the best language's set (a wrong page mixes the letters of several). The
// letters of other scripts are no matter of it: the Greek pages' capitals
// with tonos are letters that one page gives and its sibling does not.
long languageCoherence(const std::u16string &text);

// The encodings that decode sample cleanly, each with the language whose
// text it reads most like and the cost of that reading per byte beyond
// ASCII, cheapest first; none when sample is ASCII.
struct Scored {
    const Encoding *encoding;
    const char *language;  // ISO 639-1
    double cost;           // per byte beyond ASCII
    double total;          // of the whole reading
    int confidence;        // 0..100, the reading's chance (0 for a repeat of an earlier reading)
    std::u16string text;   // the reading
    bool hinted = false;   // the encoding holds a language the hints name
};
std::vector<Scored> scoreCandidates(const SampleBytes &sample);
// The cheapest of them as a detection; false when none decodes sample.
bool bestScoredReading(const SampleBytes &sample, Detection *found);
// Where another reading of other text costs at most this much more per byte
// beyond ASCII than the chosen one, the confidence is at most kCloseConfidence:
// on the development part such answers are right about that often.
extern const double kCloseCost;
const int kCloseConfidence = 80;
// The first of scored (cheapest first) whose text differs from text and whose
// encoding is not e; null when none.
const Scored *rivalReading(const std::vector<Scored> &scored, const Encoding *e,
                           const std::u16string &text);
// What text costs per character beyond ASCII as the language it reads
// most like (the scoring's units); a large figure when it has none.
double textCost(const std::u16string &text);
// Where a detector's answer d reads the sample as far dearer text than the
// best reading of other text (Hebrew read as Cyrillic), the best reading in
// its place (true); otherwise d's confidence at most kCloseConfidence when a
// reading of other text costs nearly as little.
bool scoringOverrules(const SampleBytes &sample, Detection *d);
// Fill d->candidates: d's own encoding first, its runner-up, then the other
// clean readings of other text, cheapest first, at most kMaxCandidates in all.
void listCandidates(const SampleBytes &sample, Detection *d);

// uchardet's answer for sample: a charset name, or "" when it has none.
std::string uchardetAnswer(const SampleBytes &sample);

}  // namespace identify_steps
}  // namespace tfhost

#endif
