// Writing LF as CR LF.

#include "line_ends.h"

#include <cstring>
#include <string>

// Adds a CR before each LF and hands the result on in one write: "a\nb" becomes "a\r\nb". Text
// after the last LF gets no line end.
bool CrlfSink::write(const char *data, size_t size) {
    std::string out;
    out.reserve(size + size / 16);
    const char *end = data + size;
    for (const char *at = data; at < end;) {
        const char *lf = static_cast<const char *>(std::memchr(at, '\n', end - at));
        if (lf == nullptr) lf = end;
        out.append(at, lf);
        if (lf < end) out += "\r\n";
        at = lf + 1;
    }
    return to_.write(out.data(), out.size());
}
