// The sinks over a descriptor and over memory.

#include <unistd.h>

#include <cerrno>

#include "output/sink.h"

namespace tfhost {

bool FdSink::write(const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A zero return leaves errno unset, so EIO stands in; treating it as failure also keeps
        // the loop from spinning.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool StringSink::write(const char *data, size_t size) {
    // Appends by length, so zero bytes inside data are kept.
    text.append(data, size);
    return true;
}

}  // namespace tfhost
