// Choosing and writing line ends.

#include "output/line_ends.h"

#include <cstdint>
#include <cstring>

namespace tfhost {

// Finds which line end the opening bytes of a text use most, tells whether those bytes start with
// the encoding's byte order mark, and rewrites LF to a chosen line end on the way to another sink.
// Counting first derives the unit width and byte order from the encoding's name, then compares
// decoded units, so UTF-16, UTF-32 and EBCDIC share one loop. The sink works on single bytes
// instead and keeps nothing between writes.
const char kUtf8Mark[] = "\xEF\xBB\xBF";

namespace {

const uint32_t kCr = 0x0D, kLf = 0x0A;
// EBCDIC's line ends: LF and NL, which the filter reads alike, and CR.
const uint8_t kEbcdicLf = 0x25, kEbcdicNl = 0x15, kEbcdicCr = 0x0D;

// How e's units are laid in bytes.
struct UnitForm {
    size_t width = 1;
    bool bigEndian = false;
    bool ebcdic = false;
};

bool named(const Encoding &e, const char *name) {
    return std::strcmp(e.name, name) == 0;
}

UnitForm unitFormOf(const Encoding &e, const std::string &head) {
    UnitForm form;
    form.ebcdic = e.family == Family::Ebcdic;
    if (named(e, "utf-16le") || named(e, "utf-16be") || named(e, "utf-16")) {
        form.width = 2;
        // Plain "utf-16" is read as little-endian unless the head opens with FE FF; "utf-32" below
        // follows the same rule.
        form.bigEndian =
            named(e, "utf-16be") || (named(e, "utf-16") && head.compare(0, 2, "\xFE\xFF") == 0);
    } else if (named(e, "utf-32le") || named(e, "utf-32be") || named(e, "utf-32")) {
        form.width = 4;
        form.bigEndian =
            named(e, "utf-32be") ||
            (named(e, "utf-32") && head.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0);
    }
    return form;
}

// The unit at byte i, with EBCDIC's line ends read as CR and LF.
uint32_t unitAt(const std::string &head, size_t i, const UnitForm &form) {
    uint32_t unit = 0;
    for (size_t k = 0; k < form.width; ++k) {
        // Takes the most significant byte first in either order: little-endian 0D 00 reads head[i
        // + 1], then head[i], giving 0x000D. The caller must keep i + width within head.
        uint8_t b = static_cast<uint8_t>(head[i + (form.bigEndian ? k : form.width - 1 - k)]);
        unit = unit << 8 | b;
    }
    if (!form.ebcdic) return unit;
    if (unit == kEbcdicLf || unit == kEbcdicNl) return kLf;
    if (unit == kEbcdicCr) return kCr;
    return unit == kLf || unit == kCr ? 0 : unit;  // 0x0A and 0x0D are no line ends there
}

}  // namespace

LineEnd mostUsedLineEnd(const std::string &head, const Encoding &e) {
    UnitForm form = unitFormOf(e, head);
    // A unit cut off at the end of head is not counted.
    size_t units = head.size() / form.width;
    size_t lf = 0, crlf = 0, cr = 0;
    // Reads past the last unit give 0, which is no line end, so the loop can look two units ahead.
    auto at = [&](size_t u) { return u < units ? unitAt(head, u * form.width, form) : 0u; };
    for (size_t u = 0; u < units;) {
        uint32_t first = at(u);
        if (first != kCr && first != kLf) {
            ++u;
            continue;
        }
        uint32_t other = first == kCr ? kLf : kCr;
        if (at(u + 1) == other) {
            // LF CR counts here too, and CR CR LF below counts as one CRLF rather than a CR and a
            // CRLF.
            ++crlf;
            u += 2;
        } else if (at(u + 1) == first && at(u + 2) == other) {
            ++crlf;
            u += 3;
        } else {
            ++(first == kCr ? cr : lf);
            ++u;
        }
    }
    // LF wins a tie with either, and CRLF wins one with CR; a head without line ends gives LF.
    if (crlf > lf && crlf >= cr) return LineEnd::CrLf;
    if (cr > lf && cr > crlf) return LineEnd::Cr;
    return LineEnd::Lf;
}

bool opensWithByteOrderMark(const std::string &head, const Encoding &e) {
    auto opens = [&head](const char *mark, size_t size) {
        // The explicit size keeps the NULs in the UTF-32 marks; a head shorter than the mark does
        // not match.
        return head.compare(0, size, std::string(mark, size)) == 0;
    };
    bool utf16le = opens("\xFF\xFE", 2), utf16be = opens("\xFE\xFF", 2);
    // FF FE 00 00 also matches the UTF-16LE mark, so the encoding's name decides which result
    // counts.
    bool utf32le = opens("\xFF\xFE\0\0", 4), utf32be = opens("\0\0\xFE\xFF", 4);
    if (named(e, "utf-8")) return opens(kUtf8Mark, 3);
    if (named(e, "utf-16le")) return utf16le;
    if (named(e, "utf-16be")) return utf16be;
    if (named(e, "utf-16")) return utf16le || utf16be;
    if (named(e, "utf-32le")) return utf32le;
    if (named(e, "utf-32be")) return utf32be;
    if (named(e, "utf-32")) return utf32le || utf32be;
    return false;
}

bool LineEndSink::write(const char *data, size_t size) {
    std::string out;
    out.reserve(size + size / 16);
    const char *end = data + size;
    const char *replacement = end_ == LineEnd::CrLf ? "\r\n" : end_ == LineEnd::Cr ? "\r" : "\n";
    for (const char *at = data; at < end;) {
        const char *lf = static_cast<const char *>(std::memchr(at, '\n', end - at));
        if (lf == nullptr) lf = end;
        // Only LF bytes are replaced; a CR already in data passes through, so CR LF becomes CR CR
        // LF under CrLf.
        out.append(at, lf);
        if (lf < end) out += replacement;
        at = lf + 1;
    }
    return to_.write(out.data(), out.size());
}

}  // namespace tfhost
