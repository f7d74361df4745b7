// Evidence: a byte-order mark at the start.

#include <cstring>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

const int kMarked = 100;

struct Mark {
    const char *bytes;
    size_t size;
    const char *encoding;
    const char *reason;
};

const Mark kMarks[] = {
    {"\xEF\xBB\xBF", 3, "utf-8", "UTF-8 byte-order mark"},
    {"\xFF\xFE", 2, "utf-16le", "UTF-16 little-endian byte-order mark"},
    {"\xFE\xFF", 2, "utf-16be", "UTF-16 big-endian byte-order mark"},
};

}  // namespace

bool byteOrderMark(const SampleBytes &sample, Detection *found) {
    for (const Mark &m : kMarks) {
        if (sample.size >= m.size && std::memcmp(sample.data, m.bytes, m.size) == 0) {
            *found = detection(m.encoding, kMarked, m.reason);
            return true;
        }
    }
    return false;
}

}  // namespace identify_steps
}  // namespace tfhost
