// handles.h -- what the C interface's opaque handles hold, and the helpers
// every entry point shares: the result codes of the host library's statuses,
// and the guard that keeps C++ exceptions from crossing into C.

#ifndef TFH_HANDLES_H
#define TFH_HANDLES_H

#include <cstdint>
#include <new>
#include <string>

#include "convert.h"
#include "textfilter_host.h"

struct tfh_options {
    const tfhost::Encoding *encoding = nullptr;  // null: identify
    uint32_t bufferKiB = 64;
    bool bidi = false;
    bool binary = false;
    bool strict = false;
    tfhost::IdentifyOptions identify;  // hints, and whether to list the candidates
    int minConfidence = 0;
    const tfhost::Encoding *fallback = nullptr;

    tfhost::ConvertOptions convertOptions() const;
};

struct tfh_result {
    tfhost::ConvertResult outcome;
    std::string encoding, reason, runnerUp, json;  // what the getters hand out
};

namespace tfcapi {

// A path as a source: "-" names a file, not standard input.
inline tfhost::Source pathSource(const char *path) {
    tfhost::Source s;
    s.filePath = path;
    return s;
}

// The options a call uses: the caller's, or the defaults for NULL.
const tfh_options &optionsOf(const tfh_options *options);

// The result code of a host library status.
int codeOf(tfhost::Status status);

// A new result for outcome, stored in *out when out is not null; the code of
// its status.
int deliver(const tfhost::ConvertResult &outcome, tfh_result **out);

// Run body, a callable returning a result code; an allocation that fails
// inside it becomes TFH_E_NO_MEMORY, and no exception leaves.
template <typename Body>
int guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return TFH_E_NO_MEMORY;
    } catch (...) {
        return TFH_E_NO_MEMORY;
    }
}

}  // namespace tfcapi

#endif
