// Per-call options, checked and named as the conversion takes them.

#include "call_options.h"

#include <algorithm>

#include "errors.h"
#include "python_codecs.h"
#include "textfilter.h"

namespace tfpy {

namespace {

// An encoding by any name the package takes: its own names and Python's.
const tfhost::Encoding *encodingNamed(const std::string &name) {
    const tfhost::Encoding *e = tfhost::findEncoding(name);
    // The host's own table is asked first, so a name known to both keeps the host's meaning and
    // Python's codec names only fill the gaps.
    if (e == nullptr) e = findPythonCodecName(name);
    if (e == nullptr) raiseUnknownEncoding(name);
    return e;
}

[[noreturn]] void raiseValueError(const char *message) {
    PyErr_SetString(PyExc_ValueError, message);
    throw pybind11::error_already_set();
}

}  // namespace

CallOptions CallOptions::make(const std::optional<std::string> &encoding, bool bidi,
                              bool formfeedAsNul, int64_t bufferKiB, bool binary) {
    CallOptions o;
    if (encoding) o.encoding = encodingNamed(*encoding);
    // Checked while the value is still 64 bits wide and signed: the cast to uint32_t below would
    // turn 4294967360 into an acceptable-looking 64.
    if (bufferKiB < 1 || bufferKiB > tfhost::kMaxBufferKiB) {
        PyErr_Format(PyExc_ValueError, "buffer_kb must be 1 to %u", tfhost::kMaxBufferKiB);
        throw pybind11::error_already_set();
    }
    o.bidi = bidi;
    o.formfeedAsNul = formfeedAsNul;
    o.binary = binary;
    o.bufferKiB = static_cast<uint32_t>(bufferKiB);
    return o;
}

void CallOptions::identifyWith(const std::vector<std::string> &prefer,
                               const std::vector<std::string> &lang, int minimum,
                               const std::optional<std::string> &fallbackName) {
    // Names and codes are appended, so a second call adds to the hints of the first. A bad entry
    // throws with the earlier ones already stored.
    for (const std::string &name : prefer)
        hints.prefer.push_back(encodingNamed(name));
    for (const std::string &code : lang) {
        if (!tfhost::isLanguageCode(code))
            raiseValueError("lang takes ISO 639-1 codes, such as 'ru'");
        hints.languages.push_back(code);
    }
    if (minimum < 0 || minimum > 100) raiseValueError("min_confidence must be 0 to 100");
    // A fallback is read only below the minimum: alone it would do nothing.
    if (fallbackName && minimum == 0)
        raiseValueError("fallback is read below min_confidence: give min_confidence too");
    minConfidence = minimum;
    if (fallbackName) fallback = encodingNamed(*fallbackName);
}

// The hints are copied, while encoding and fallback stay plain pointers to entries this object
// does not own.
tfhost::ConvertOptions CallOptions::convertOptions() const {
    tfhost::ConvertOptions c;
    c.encoding = encoding;
    c.bidi = bidi;
    c.binary = binary;
    c.strict = strict;
    c.emptyFails = emptyFails;
    c.identify.hints = hints;
    c.minConfidence = minConfidence;
    c.fallback = fallback;
    c.filter.bufferKiB = bufferKiB;
    c.filter.textFlags = formfeedAsNul ? TF_FORMFEED_AS_NUL : 0;
    return c;
}

size_t CallOptions::headBytes() const {
    // The larger of the two wins, so neither the identification nor the first buffer runs short:
    // 64 KiB counts as 65536 bytes against kSampleBytes. Widening to size_t comes before the
    // multiplication, which could wrap in 32 bits.
    return std::max<size_t>(tfhost::kSampleBytes, size_t{bufferKiB} * 1024);
}

}  // namespace tfpy
