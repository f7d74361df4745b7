// Per-call options, and the calling thread's own copy of the filter's ones.

#include "call_options.h"

#include <algorithm>

#include "errors.h"
#include "python_codecs.h"
#include "textfilter.h"

namespace tfpy {

// Turns a Python call's arguments into checked options and then splits them: convertOptions()
// carries the host's share, ThreadOptions the filter's buffer size and flags. make() leaves strict
// and emptyFails false, so a caller that wants them sets them on the result.
CallOptions CallOptions::make(const std::optional<std::string> &encoding, bool bidi,
                              bool formfeedAsNul, int64_t bufferKiB, bool binary) {
    CallOptions o;
    if (encoding) {
        o.encoding = tfhost::findEncoding(*encoding);
        if (o.encoding == nullptr) o.encoding = findPythonCodecName(*encoding);
        if (o.encoding == nullptr) raiseUnknownEncoding(*encoding);
    }
    // Checked while still an int64_t: a negative or huge number is refused here instead of
    // wrapping in the cast to uint32_t below.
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

tfhost::ConvertOptions CallOptions::convertOptions() const {
    tfhost::ConvertOptions c;
    c.encoding = encoding;
    c.bidi = bidi;
    c.binary = binary;
    c.strict = strict;
    c.emptyFails = emptyFails;
    return c;
}

size_t CallOptions::headBytes() const {
    // At the default 64 KiB this gives 65536 or kSampleBytes, whichever is larger.
    return std::max<size_t>(tfhost::kSampleBytes, size_t{bufferKiB} * 1024);
}

ThreadOptions::ThreadOptions(const CallOptions &options)
    : filter_(options.bufferKiB, options.formfeedAsNul ? TF_FORMFEED_AS_NUL : 0) {}

}  // namespace tfpy
