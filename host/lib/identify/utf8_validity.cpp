// Evidence: the sample is plain ASCII or strictly valid UTF-8: no overlong
// forms, surrogates or code points above U+10FFFF. A sequence cut by the end
// of the sample is no error. (ISO-2022 text is ASCII too: its escapes are
// asked for first.)
// Also: UTF-8 with a few damaged sequences among many valid ones, which text
// in another encoding does not give.

#include <string>

#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

// Multi-byte sequences that are valid UTF-8 are rarely anything else.
const int kValidUtf8 = 100;
// One or two sequences could be chance, but seldom are (right this often on
// the corpus's development part).
const int kFewSequences = 96;
// Plain ASCII reads the same in UTF-8, but the rest of the file may differ.
const int kPlainAscii = 99;
const int kDamaged = 85;
// Damaged UTF-8: at least this many valid sequences, and at least two for
// each damaged byte. Text in another encoding has far more bytes that start
// no valid sequence than bytes that start one.
const size_t kMinValidWhenDamaged = 3;
const size_t kValidPerDamaged = 2;

struct Utf8Counts {
    size_t valid = 0;    // multi-byte sequences
    size_t invalid = 0;  // bytes that start no valid sequence
};

// The length of the valid sequence at p (left bytes remain), 0 when there is
// none; a sequence cut by the end counts as valid.
size_t validSequence(const uint8_t *p, size_t left) {
    uint8_t b = p[0];
    size_t len;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        if (k >= left) return left;
        uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (p[k] < lo || p[k] > hi) return 0;
    }
    return len;
}

// The length a sequence starting with lead byte b has.
size_t sequenceLength(uint8_t b) {
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
}

Utf8Counts countUtf8(const SampleBytes &s) {
    Utf8Counts c;
    size_t i = 0;
    while (i < s.size) {
        if (s.data[i] < 0x80) {
            ++i;
            continue;
        }
        size_t len = validSequence(s.data + i, s.size - i);
        // The end of the whole input cuts no sequence: a short one is damage.
        if (s.whole && i + len == s.size && len > 0 && len < sequenceLength(s.data[i])) len = 0;
        if (len == 0) {
            ++c.invalid;
            ++i;
        } else {
            ++c.valid;
            i += len;
        }
    }
    return c;
}

}  // namespace

bool utf8Validity(const SampleBytes &s, Detection *found) {
    Utf8Counts c = countUtf8(s);
    if (c.invalid != 0) return false;
    if (c.valid == 0) return settle("utf-8", kPlainAscii, "plain ASCII, read as UTF-8", found);
    return settle("utf-8", c.valid > 2 ? kValidUtf8 : kFewSequences, "valid UTF-8", found);
}

bool damagedUtf8(const SampleBytes &s, Detection *found) {
    Utf8Counts c = countUtf8(s);
    if (c.valid < kMinValidWhenDamaged || c.invalid * kValidPerDamaged > c.valid) return false;
    return settle(
        "utf-8", kDamaged,
        "UTF-8 with " + std::to_string(c.invalid) + " damaged byte" + (c.invalid == 1 ? "" : "s"),
        found);
}

}  // namespace identify_steps
}  // namespace tfhost
