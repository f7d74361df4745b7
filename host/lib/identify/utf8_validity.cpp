// Evidence: the sample is plain ASCII or strictly valid UTF-8: no overlong
// forms, surrogates or code points above U+10FFFF. A sequence cut by the end
// of the sample is no error. (ISO-2022 text is ASCII too: its escapes are
// asked for first.)
// Also: UTF-8 with a few damaged sequences among many valid ones, which text
// in another encoding does not give.

#include <string>
#include <vector>

#include "encodings/utf8_sequence.h"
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
// Mixed: at least this many lines of each kind, each with at least this many
// multibyte sequences, or bytes that start none (fewer is damage, or chance).
const size_t kMixedLines = 3;
const size_t kSequencesPerLine = 3;
const int kMixed = 80;

struct Utf8Counts {
    size_t valid = 0;    // multi-byte sequences
    size_t invalid = 0;  // bytes that start no valid sequence
};

// The length of the valid sequence at p (left bytes remain), 0 when there is
// none; a sequence cut by the end counts as valid.
size_t validSequence(const uint8_t *p, size_t left) {
    long len = utf8SequenceAt(p, left);
    return len < 0 ? left : static_cast<size_t>(len);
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

namespace {

// A line of the sample: where it starts and ends (after its line end), its
// multibyte sequences and the bytes that start none.
struct Line {
    size_t start, end;
    size_t valid = 0, invalid = 0;
};

std::vector<Line> linesOf(const SampleBytes &s) {
    std::vector<Line> lines;
    Line line{0, 0};
    size_t i = 0;
    while (i < s.size) {
        uint8_t b = s.data[i];
        size_t len = b < 0x80 ? 1 : validSequence(s.data + i, s.size - i);
        if (len == 0) {
            ++line.invalid;
            len = 1;
        } else if (b >= 0x80) {
            ++line.valid;
        }
        i += len;
        if (b == '\n' || i >= s.size) {
            line.end = i;
            lines.push_back(line);
            line = Line{i, i};
        }
    }
    return lines;
}

// Whole lines of UTF-8 (a few multibyte sequences each, no byte that starts
// none) and whole lines of something else, at least kMixedLines of each:
// text in a legacy encoding gives valid sequences now and then, not lines
// of them.
bool isUtf8Line(const Line &l) {
    return l.invalid == 0 && l.valid >= kSequencesPerLine;
}
bool isLegacyLine(const Line &l) {
    return l.invalid >= kSequencesPerLine;
}

// The lines that hold a byte starting no sequence, whole: the legacy part
// of a mixed sample, identified as any sample is.
std::string legacyLines(const SampleBytes &s, const std::vector<Line> &lines) {
    std::string out;
    for (const Line &l : lines)
        if (l.invalid > 0)
            out.append(reinterpret_cast<const char *>(s.data) + l.start, l.end - l.start);
    return out;
}

// A line of valid UTF-8 that reads as well in the legacy encoding (a short
// line of GBK whose pairs happen to form UTF-8) is no evidence of UTF-8.
bool readsAsWellIn(const Encoding *legacy, const SampleBytes &s, const Line &l) {
    const SampleBytes line{s.data + l.start, l.end - l.start};
    Decoded asLegacy, asUtf8;
    if (!decodeSample(legacy, line, line.size, true, &asLegacy) || !asLegacy.clean) return false;
    std::u16string text;
    for (size_t i = 0; i < line.size;) {
        long len = utf8SequenceAt(line.data + i, line.size - i);
        uint32_t cp = line.data[i];
        if (len > 1) {
            cp = line.data[i] & (0x7F >> len);
            for (long k = 1; k < len; ++k)
                cp = cp << 6 | (line.data[i + k] & 0x3F);
        }
        if (cp >= 0x10000) cp = 0xFFFD;
        text += static_cast<char16_t>(cp);
        i += len > 0 ? static_cast<size_t>(len) : 1;
    }
    return textCost(asLegacy.text) <= textCost(text);
}

}  // namespace

bool mixedUtf8(const SampleBytes &s, Detection *found) {
    std::vector<Line> lines = linesOf(s);
    size_t utf8Lines = 0, otherLines = 0;
    for (const Line &l : lines) {
        utf8Lines += isUtf8Line(l);
        otherLines += isLegacyLine(l);
    }
    if (utf8Lines < kMixedLines || otherLines < kMixedLines) return false;
    std::string rest = legacyLines(s, lines);
    Detection legacy = identify(reinterpret_cast<const uint8_t *>(rest.data()), rest.size(), false);
    const Encoding *e = legacy.encoding;
    if (e == nullptr || (e->family != Family::SingleByte && e->family != Family::DoubleByte))
        return false;
    // Only the UTF-8 lines the legacy encoding reads worse count.
    size_t utf8Only = 0;
    for (const Line &l : lines)
        if (isUtf8Line(l) && !readsAsWellIn(e, s, l) && ++utf8Only >= kMixedLines) break;
    if (utf8Only < kMixedLines) return false;
    if (!settle("utf-8", kMixed,
                "mixed: valid UTF-8 and " + std::string(e->name) + " (" + legacy.reason + ")",
                found))
        return false;
    found->mixedWith = e;
    found->language = legacy.language;
    return true;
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
