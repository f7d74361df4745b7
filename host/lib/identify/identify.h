// identify.h -- settling a file's encoding from samples of its bytes, when
// the caller names none.

#ifndef TFHOST_IDENTIFY_H
#define TFHOST_IDENTIFY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "encodings/encodings.h"

namespace tfhost {

class InputFile;

// An encoding that reads the sample, with its chance and the language its
// reading looks like (ISO 639-1; null where the evidence gives none).
struct Candidate {
    const Encoding *encoding;
    int confidence;
    const char *language;
};

// What a caller knows beforehand, as a browser knows a page's domain: the
// named encodings, and the encodings of the named languages, are likelier.
// Hints weigh only among readings the bytes allow: a byte-order mark, valid
// UTF-8 beyond ASCII and every other certain evidence come first, and an
// encoding the bytes rule out stays out.
struct IdentifyHints {
    std::vector<const Encoding *> prefer;
    std::vector<std::string> languages;  // ISO 639-1
    bool empty() const { return prefer.empty() && languages.empty(); }
};

// A two-letter ISO 639-1 code, in lowercase ("ru").
bool isLanguageCode(const std::string &code);
// Add the encodings a comma-separated list names to hints->prefer, or the
// language codes it holds to hints->languages; false with *bad the first item
// that is no known encoding or no language code (what came before it is added).
bool addPreferredEncodings(const std::string &list, IdentifyHints *hints, std::string *bad);
bool addLanguages(const std::string &list, IdentifyHints *hints, std::string *bad);

// Bytes looked at to identify a file's encoding.
const size_t kSampleBytes = 64 * 1024;

const size_t kStreamReadAhead = 16 * 1024 * 1024;
const int kStreamPauseMs = 1000;

struct IdentifyOptions {
    IdentifyHints hints;
    bool candidates = false;  // fill Detection::candidates
    // A stream whose sample is ASCII throughout is read further before the
    // decision, up to this many bytes, kept for the filter (0: not at all),
    // and until it pauses for streamPauseMs.
    size_t streamReadAhead = kStreamReadAhead;
    int streamPauseMs = kStreamPauseMs;
};

struct Detection {
    const Encoding *encoding = nullptr;
    int confidence = 0;                  // 0..100: 100 is certain, 0 a fallback
    std::string reason;                  // why, for people ("valid UTF-8")
    const Encoding *runnerUp = nullptr;  // the next likeliest, when the evidence had one
    bool binary = false;                 // the bytes are not text in any encoding
    // Where the filter's own rule (a byte-order mark, zero bytes on one side)
    // reads another encoding than the host chose: the host's choice.
    const Encoding *overridden = nullptr;
    const char *language = nullptr;  // ISO 639-1, where the evidence gives it
    // The text is mixed: valid UTF-8 (encoding) and bytes in this legacy
    // encoding between its sequences, read each as what it is.
    const Encoding *mixedWith = nullptr;
    // Identification was below the caller's minimum confidence: the input is
    // read in the caller's fallback (encoding) or, without one, not at all.
    bool belowMinimum = false;
    // Where the fallback was taken: the guess that fell short and its
    // confidence (encoding is then the fallback, confidence still the guess's).
    const Encoding *shortGuess = nullptr;
    int shortGuessConfidence = 0;
    // When asked for: the encodings within reach of the best, best first, at
    // most kMaxCandidates.
    std::vector<Candidate> candidates;
};

const size_t kMaxCandidates = 10;

// Identify the encoding of sample. The evidence, asked in this order, the
// first that settles it winning:
//   byte-order marks (UTF-8, UTF-16, UTF-32);
//   UTF-32 and UTF-16 without a mark (zero bytes, and for CJK text without
//     zero bytes, the units' scripts), and the filter's own zero-byte rule;
//   ISO-2022 escape sequences (Japanese, Korean, Chinese);
//   strict UTF-8 (a sequence cut by the end of the sample is no error);
//   EBCDIC letters and spaces;
//   a charset the text declares (<meta charset>, http-equiv, <?xml encoding?>),
//     when the bytes decode cleanly under it;
//   UTF-8 with a few damaged sequences;
//   the statistical detectors, uchardet with ICU's as second opinion;
//   windows-1252.
// Never null. binary is set when the bytes look like no text at all.
Detection identify(const uint8_t *sample, size_t size);
// The same where the caller knows whether sample is the whole input (wholeInput):
// then a multibyte sequence cut by its end is an error, as it is in the file.
Detection identify(const uint8_t *sample, size_t size, bool wholeInput);
// The same, weighing hints and listing candidates as options ask.
Detection identify(const uint8_t *sample, size_t size, bool wholeInput,
                   const IdentifyOptions &options);

// The bytes of input identification looks at: its start and, for a large
// regular file, pieces from further in (a file may be ASCII for its first
// megabyte). The filter's position does not move.
std::string identificationSample(InputFile &input);

// Identify input from identificationSample().
Detection identifyInput(InputFile &input, const IdentifyOptions &options = IdentifyOptions());

// True when sample looks like no text in e: NUL bytes (e is not UTF-16 or
// UTF-32), or a good share of control bytes e's text never holds.
bool looksLikeBinary(const uint8_t *sample, size_t size, const Encoding &e);

// The encoding the filter itself settles on from the first bytes of a file,
// whatever the host asks: a byte-order mark, or UTF-16 when the first 16
// bytes have zeros on one side only. Null when its rule does not apply.
const Encoding *filterUnicodeRule(const uint8_t *start, size_t size);

}  // namespace tfhost

#endif
