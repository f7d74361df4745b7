// Supersets: where two encodings read the same text the same and one reads
// more, a detector's answer is widened to the one the bytes need.
//   ISO-8859-1 and -9 with bytes in 0x80..0x9F: text holds no C1 controls
//   there, so the bytes are windows-1252 and -1254 letters and punctuation.
//   GB18030 without a four-byte sequence is GBK, which the filter reads.
//   Big5 with lead bytes below 0xA1 is Big5-HKSCS.
//   KOI8-R with bytes that are box-drawing pieces there and Ukrainian
//   letters in KOI8-U (0xA4, 0xA6, 0xA7, 0xAD and 0x10 above each) is KOI8-U.

#include <cstring>
#include <string>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

bool hasC1Bytes(const SampleBytes &s) {
    for (size_t i = 0; i < s.size; ++i)
        if (s.data[i] >= 0x80 && s.data[i] <= 0x9F) return true;
    return false;
}

bool hasGb18030FourByte(const SampleBytes &s) {
    for (size_t i = 0; i + 1 < s.size; ++i) {
        if (s.data[i] < 0x81) continue;
        if (s.data[i + 1] >= 0x30 && s.data[i + 1] <= 0x39) return true;
        ++i;  // a lead and its trail
    }
    return false;
}

bool hasHkscsLead(const SampleBytes &s) {
    for (size_t i = 0; i + 1 < s.size; ++i) {
        if (s.data[i] < 0x81) continue;
        if (s.data[i] <= 0xA0) return true;
        ++i;
    }
    return false;
}

bool hasKoi8uLetter(const SampleBytes &s) {
    for (size_t i = 0; i < s.size; ++i) {
        uint8_t b = s.data[i] & 0xEF;  // 0xB4 as 0xA4, ...
        if (b == 0xA4 || b == 0xA6 || b == 0xA7 || b == 0xAD) return true;
    }
    return false;
}

bool is(const Encoding *e, const char *name) {
    return std::strcmp(e->name, name) == 0;
}

// The encoding named name, when the table has it as an entry of its own.
const Encoding *distinct(const Encoding *from, const char *name) {
    const Encoding *e = findEncoding(name);
    return e != nullptr && e != from ? e : nullptr;
}

}  // namespace

const Encoding *preferredSuperset(const Encoding *e, const SampleBytes &s) {
    const Encoding *wider = nullptr;
    if (is(e, "iso-8859-1") && hasC1Bytes(s))
        wider = distinct(e, "windows-1252");
    else if (is(e, "iso-8859-9") && hasC1Bytes(s))
        wider = distinct(e, "windows-1254");
    else if (is(e, "gb18030") && !hasGb18030FourByte(s))
        wider = distinct(e, "gbk");
    else if (is(e, "big5") && hasHkscsLead(s))
        wider = distinct(e, "big5-hkscs");
    else if (is(e, "koi8-r") && hasKoi8uLetter(s))
        wider = distinct(e, "koi8-u");
    else if (is(e, "euc-kr"))
        wider = distinct(e, "windows-949");
    return wider != nullptr ? wider : e;
}

}  // namespace identify_steps
}  // namespace tfhost
