// call_options.h -- the options one Python call gives, as the host library's
// conversion takes them.

#ifndef TFPY_CALL_OPTIONS_H
#define TFPY_CALL_OPTIONS_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion.h"

namespace tfpy {

struct CallOptions {
    const tfhost::Encoding *encoding = nullptr;  // null: identify
    bool bidi = false;
    bool formfeedAsNul = false;
    bool binary = false;  // read what looks binary all the same
    uint32_t bufferKiB = 64;
    bool strict = false;      // errors="strict": damaged input raises DecodeError
    bool emptyFails = false;  // empty="error": an empty input raises EmptyFileError
    tfhost::IdentifyHints hints;
    int minConfidence = 0;  // identified below it: LowConfidenceError, or read in fallback
    const tfhost::Encoding *fallback = nullptr;

    // Throws UnknownEncodingError for a name the host does not know and
    // ValueError for a buffer size the filter does not take.
    static CallOptions make(const std::optional<std::string> &encoding, bool bidi,
                            bool formfeedAsNul, int64_t bufferKiB, bool binary);
    // The hints prefer (encoding names) and lang (ISO 639-1 codes) give, and
    // the minimum confidence with its fallback. Throws UnknownEncodingError
    // and ValueError (a language code, a confidence out of 0 to 100, a
    // fallback without a minimum).
    void identifyWith(const std::vector<std::string> &prefer, const std::vector<std::string> &lang,
                      int minConfidence, const std::optional<std::string> &fallback);

    // The conversion's options, the filter's buffer and text flags among
    // them (set for the conversion's own calls, whatever other threads set).
    tfhost::ConvertOptions convertOptions() const;
    // How much of a file object is read ahead: the identification sample
    // and the filter's first buffer.
    size_t headBytes() const;
};

}  // namespace tfpy

#endif
