// Options by name, and applying the filter's share of them to one thread.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "handles.h"

namespace {

// Matches exactly and by case: "TRUE" or "yes" returns false and leaves *flag as it was.
bool parseFlag(const char *value, bool *flag) {
    if (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0) {
        *flag = true;
        return true;
    }
    if (std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0) {
        *flag = false;
        return true;
    }
    return false;
}

// Accepts a whole decimal number from 1 to kMaxBufferKiB; "64k" is refused because parsing stops
// at the k. The option changes only after every check has passed.
int setBufferKiB(tfh_options *options, const char *value) {
    char *end = nullptr;
    // strtoul reports overflow through errno but does not clear it on success, so an old error
    // would look like a bad value.
    errno = 0;
    unsigned long kib = std::strtoul(value, &end, 10);
    // strtoul accepts a minus sign and wraps the number round: where long has 64 bits,
    // "-18446744073709551615" would come out as 1, hence the look at the first character.
    if (errno != 0 || end == value || *end != '\0' || value[0] == '-' || kib < 1 ||
        kib > tfhost::kMaxBufferKiB)
        return TFH_E_BAD_VALUE;
    options->bufferKiB = static_cast<uint32_t>(kib);
    return TFH_OK;
}

// An empty value goes back to null, which for "encoding" means identify and for "fallback" means
// there is none.
int setEncodingOrNone(const tfhost::Encoding **e, const char *value) {
    if (value[0] == '\0') {
        *e = nullptr;
        return TFH_OK;
    }
    *e = tfhost::findEncoding(value);
    return *e != nullptr ? TFH_OK : TFH_E_UNKNOWN_ENCODING;
}

// A comma-separated list of hints, in place of the ones set before.
int setPreferred(tfh_options *options, const char *value) {
    // The list is parsed into a copy, so one unknown name rejects all of it and the earlier hints
    // stay. Only prefer is replaced; the languages are carried over.
    tfhost::IdentifyHints hints = options->identify.hints;
    hints.prefer.clear();
    std::string bad;
    if (!tfhost::addPreferredEncodings(value, &hints, &bad)) return TFH_E_UNKNOWN_ENCODING;
    options->identify.hints = hints;
    return TFH_OK;
}

// Works on a copy as setPreferred() does, keeping the preferred encodings, but a bad item is
// reported as a bad value.
int setLanguages(tfh_options *options, const char *value) {
    tfhost::IdentifyHints hints = options->identify.hints;
    hints.languages.clear();
    std::string bad;
    if (!tfhost::addLanguages(value, &hints, &bad)) return TFH_E_BAD_VALUE;
    options->identify.hints = hints;
    return TFH_OK;
}

int setMinConfidence(tfh_options *options, const char *value) {
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(value, &end, 10);
    // Both ends of 0 to 100 are allowed. An empty string fails because nothing was parsed, and
    // "85%" because text is left over.
    if (errno != 0 || end == value || *end != '\0' || n < 0 || n > 100) return TFH_E_BAD_VALUE;
    options->minConfidence = static_cast<int>(n);
    return TFH_OK;
}

int setFlag(bool *flag, const char *value) {
    return parseFlag(value, flag) ? TFH_OK : TFH_E_BAD_VALUE;
}

}  // namespace

// The buffer size is left out because it reaches the filter through ThreadFilterOptions. A new
// conversion option has to be copied here to take effect.
tfhost::ConvertOptions tfh_options::convertOptions() const {
    tfhost::ConvertOptions c;
    c.encoding = encoding;
    c.bidi = bidi;
    c.binary = binary;
    c.strict = strict;
    c.identify = identify;
    c.minConfidence = minConfidence;
    c.fallback = fallback;
    return c;
}

namespace tfcapi {

const tfh_options &optionsOf(const tfh_options *options) {
    // Built on the first call and then shared by all callers that pass NULL, which is why it is
    // const.
    static const tfh_options defaults;
    return options != nullptr ? *options : defaults;
}

}  // namespace tfcapi

extern "C" {

tfh_options *tfh_options_new(void) {
    // With nothrow, a failed allocation of the object gives the C caller null rather than an
    // exception.
    return new (std::nothrow) tfh_options();
}

void tfh_options_free(tfh_options *options) {
    delete options;
}

int tfh_options_set(tfh_options *options, const char *name, const char *value) {
    if (options == nullptr || name == nullptr || value == nullptr) return TFH_E_ARGUMENT;
    // The setters copy hints and build strings, which can throw, so they run under the guard.
    // Names are compared exactly, and value is known not to be null by now.
    return tfcapi::guarded([&] {
        if (std::strcmp(name, "encoding") == 0) return setEncodingOrNone(&options->encoding, value);
        if (std::strcmp(name, "buffer-kb") == 0) return setBufferKiB(options, value);
        if (std::strcmp(name, "bidi") == 0) return setFlag(&options->bidi, value);
        if (std::strcmp(name, "binary") == 0) return setFlag(&options->binary, value);
        if (std::strcmp(name, "strict") == 0) return setFlag(&options->strict, value);
        if (std::strcmp(name, "prefer") == 0) return setPreferred(options, value);
        if (std::strcmp(name, "lang") == 0) return setLanguages(options, value);
        if (std::strcmp(name, "candidates") == 0)
            return setFlag(&options->identify.candidates, value);
        if (std::strcmp(name, "min-confidence") == 0) return setMinConfidence(options, value);
        if (std::strcmp(name, "fallback") == 0) return setEncodingOrNone(&options->fallback, value);
        return TFH_E_UNKNOWN_OPTION;
    });
}

}  // extern "C"
