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

// UTF-32's marks first: the little-endian one begins with UTF-16's.
const Mark kMarks[] = {
    {"\xFF\xFE\x00\x00", 4, "utf-32le", "UTF-32 little-endian byte-order mark"},
    {"\x00\x00\xFE\xFF", 4, "utf-32be", "UTF-32 big-endian byte-order mark"},
    {"\xEF\xBB\xBF", 3, "utf-8", "UTF-8 byte-order mark"},
    {"\xFF\xFE", 2, "utf-16le", "UTF-16 little-endian byte-order mark"},
    {"\xFE\xFF", 2, "utf-16be", "UTF-16 big-endian byte-order mark"},
};

}  // namespace

bool byteOrderMark(const SampleBytes &sample, Detection *found) {
    for (const Mark &m : kMarks)
        if (sample.size >= m.size && std::memcmp(sample.data, m.bytes, m.size) == 0 &&
            settle(m.encoding, kMarked, m.reason, found))
            return true;
    return false;
}

}  // namespace identify_steps

const Encoding *filterUnicodeRule(const uint8_t *start, size_t size) {
    // The filter looks at the first two bytes for a mark, then at the first
    // sixteen for zeros on one side.
    if (size < 2) return nullptr;
    if (start[0] == 0xFE && start[1] == 0xFF) return findEncoding("utf-16be");
    if (start[0] == 0xFF && start[1] == 0xFE) return findEncoding("utf-16le");
    if (size >= 3 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) return findEncoding("utf-8");
    bool evenZero = true, oddZero = true;
    for (size_t i = 0; i < size && i < 16; ++i) {
        if (start[i] == 0) continue;
        if (i % 2 == 0)
            evenZero = false;
        else
            oddZero = false;
    }
    if (evenZero && !oddZero) return findEncoding("utf-16be");
    if (oddZero && !evenZero) return findEncoding("utf-16le");
    return nullptr;
}

}  // namespace tfhost
