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

// The conversion's options as the caller set them; the filter's buffer
// defaults to 64 KiB here, where a conversion's own default leaves it as the
// process set it.
struct tfh_options {
    tfh_options() { convert.filter.bufferKiB = 64; }
    tfhost::ConvertOptions convert;

    const tfhost::ConvertOptions &convertOptions() const { return convert; }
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
