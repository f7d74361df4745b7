// Evidence: the sample is plain ASCII or valid UTF-8 (and has no escape
// bytes, which would point to ISO-2022-JP).

#include <cstring>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

const uint8_t kEscape = 0x1B;
// Multi-byte sequences that are valid UTF-8 are rarely anything else.
const int kValidUtf8 = 100;
// Plain ASCII reads the same in UTF-8, but the rest of the file may differ.
const int kPlainAscii = 90;

// The length a lead byte announces; 0 for a byte no sequence starts with.
int sequenceLength(uint8_t b) {
    if (b >= 0xF0 && b <= 0xF4) return 4;
    if (b >= 0xE0 && b < 0xF0) return 3;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    return 0;
}

// Valid UTF-8, allowing a sequence cut by the sample's end.
bool isValidUtf8(const uint8_t *p, size_t n, bool *sawMultibyte) {
    *sawMultibyte = false;
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int len = sequenceLength(b);
        if (len == 0) return false;
        if (i + len > n) return true;
        for (int k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        *sawMultibyte = true;
        i += len;
    }
    return true;
}

}  // namespace

bool utf8Validity(const SampleBytes &sample, Detection *found) {
    if (std::memchr(sample.data, kEscape, sample.size) != nullptr) return false;
    bool multibyte = false;
    if (!isValidUtf8(sample.data, sample.size, &multibyte)) return false;
    *found = multibyte ? detection("utf-8", kValidUtf8, "valid UTF-8")
                       : detection("utf-8", kPlainAscii, "plain ASCII, read as UTF-8");
    return true;
}

}  // namespace identify_steps
}  // namespace tfhost
