// Evidence: the escape sequences of the 7-bit ISO-2022 encodings. Each
// designates a character set only its own encoding uses, so one is enough;
// bytes above 0x7F, which none of them has, make it less sure. The Japanese
// ones build on each other: the designation of the latest edition seen
// decides.

#include <cstring>
#include <string>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

const uint8_t kEscape = 0x1B;
const int kSevenBit = 95;
const int kWithHighBytes = 60;

struct Designation {
    const char *sequence;  // after ESC
    const char *encoding;
    const char *what;
    int edition;  // of the Japanese encodings: a later one reads the earlier's text
};

const Designation kDesignations[] = {
    {"$B", "iso-2022-jp", "JIS X 0208", 0},
    {"$@", "iso-2022-jp", "JIS C 6226", 0},
    {"$(D", "iso-2022-jp", "JIS X 0212", 0},
    {"(J", "iso-2022-jp", "JIS X 0201 Roman", 0},
    {"(I", "iso-2022-jp", "JIS X 0201 katakana", 0},
    {"$A", "iso-2022-jp-2", "GB 2312", 1},
    {"$(C", "iso-2022-jp-2", "KS X 1001", 1},
    {".A", "iso-2022-jp-2", "ISO 8859-1", 1},
    {".F", "iso-2022-jp-2", "ISO 8859-7", 1},
    {"$(O", "iso-2022-jp-3", "JIS X 0213 plane 1", 2},
    {"$(P", "iso-2022-jp-3", "JIS X 0213 plane 2", 2},
    {"$(Q", "iso-2022-jp-2004", "JIS X 0213:2004 plane 1", 3},
    {"$)C", "iso-2022-kr", "KS X 1001", 0},
    {"$)A", "iso-2022-cn", "GB 2312", 0},
    {"$)G", "iso-2022-cn", "CNS 11643 plane 1", 0},
    {"$*H", "iso-2022-cn", "CNS 11643 plane 2", 0},
};

const Designation *designationAt(const uint8_t *p, size_t left) {
    for (const Designation &d : kDesignations) {
        size_t n = std::strlen(d.sequence);
        if (n <= left && std::memcmp(p, d.sequence, n) == 0) return &d;
    }
    return nullptr;
}

}  // namespace

bool iso2022Escapes(const SampleBytes &s, Detection *found) {
    const Designation *seen = nullptr;
    for (size_t i = 0; i < s.size; ++i) {
        if (s.data[i] != kEscape) continue;
        const Designation *d = designationAt(s.data + i + 1, s.size - i - 1);
        if (d != nullptr && (seen == nullptr || d->edition > seen->edition)) seen = d;
    }
    if (seen == nullptr) return false;
    size_t high = 0;
    for (size_t i = 0; i < s.size; ++i)
        high += s.data[i] >= 0x80;
    // Text in an 8-bit encoding that merely quotes an escape is not ISO-2022.
    if (high * 100 > s.size) return false;
    return settle(seen->encoding, high == 0 ? kSevenBit : kWithHighBytes,
                  std::string("ISO-2022 escape designating ") + seen->what, found);
}

}  // namespace identify_steps
}  // namespace tfhost
