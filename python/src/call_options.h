// call_options.h -- the options one Python call gives, and applying the
// filter's share of them to the calling thread only.

#ifndef TFPY_CALL_OPTIONS_H
#define TFPY_CALL_OPTIONS_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "convert.h"
#include "thread_options.h"

namespace tfpy {

struct CallOptions {
    const tfhost::Encoding *encoding = nullptr;  // null: identify
    bool bidi = false;
    bool formfeedAsNul = false;
    bool binary = false;  // read what looks binary all the same
    uint32_t bufferKiB = 64;
    bool strict = false;      // errors="strict": damaged input raises DecodeError
    bool emptyFails = false;  // empty="error": an empty input raises EmptyFileError

    // Throws UnknownEncodingError for a name the host does not know and
    // ValueError for a buffer size the filter does not take.
    static CallOptions make(const std::optional<std::string> &encoding, bool bidi,
                            bool formfeedAsNul, int64_t bufferKiB, bool binary);

    tfhost::ConvertOptions convertOptions() const;
    // How much of a file object is read ahead: the identification sample
    // and the filter's first buffer.
    size_t headBytes() const;
};

// For its lifetime the calling thread reads the call's buffer size and text
// flags, whatever other threads or the process have set.
class ThreadOptions {
  public:
    explicit ThreadOptions(const CallOptions &options);

  private:
    tfhost::ThreadFilterOptions filter_;
};

}  // namespace tfpy

#endif
