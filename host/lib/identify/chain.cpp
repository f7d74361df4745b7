// The chain of evidence: each step in turn, the first that settles the
// encoding wins; windows-1252 when none does. A new kind of evidence is a
// file beside this one and a line in kSteps. The order was measured on the
// corpus bench/corpus/make-corpus builds: certain evidence first (marks,
// zero bytes, escapes, valid UTF-8), then what the text says of itself,
// then the statistical detectors.

#include "evidence.h"

namespace tfhost {

namespace identify_steps {

bool settle(const char *name, int confidence, const std::string &reason, Detection *found) {
    const Encoding *e = findEncoding(name);
    if (e == nullptr) return false;
    found->encoding = e;
    found->confidence = confidence;
    found->reason = reason;
    return true;
}

namespace {

const Step kSteps[] = {
    byteOrderMark, unicodeUnits,     iso2022Escapes,       hzEscapes,   utf8Validity,
    ebcdicText,    cjkUtf16,         declaredCharset,      damagedUtf8, mixedUtf8,
    johabHangul,   frequencyScoring, statisticalDetectors,
};

}  // namespace

}  // namespace identify_steps

Detection identify(const uint8_t *sample, size_t size) {
    return identify(sample, size, false);
}

Detection identify(const uint8_t *sample, size_t size, bool wholeInput) {
    return identify(sample, size, wholeInput, IdentifyOptions());
}

Detection identify(const uint8_t *sample, size_t size, bool wholeInput,
                   const IdentifyOptions &options) {
    using namespace identify_steps;
    const SampleBytes s{sample, size, wholeInput, options.hints.empty() ? nullptr : &options.hints};
    Detection found;
    bool settled = false;
    for (Step step : kSteps) {
        if (step(s, &found)) {
            settled = true;
            break;
        }
    }
    if (!settled) settle("windows-1252", 0, "no confident guess, falling back", &found);
    if (options.candidates) listCandidates(s, &found);
    // UTF-16 and UTF-32 text holds zero bytes: they are no sign of a binary file.
    std::string name = found.encoding->name;
    if (name.compare(0, 6, "utf-16") != 0 && name.compare(0, 6, "utf-32") != 0)
        found.binary = looksBinary(s, *found.encoding);
    return found;
}

}  // namespace tfhost
