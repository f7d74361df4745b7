// Guessing a file's encoding when the user names none. The filter itself
// recognises byte-order marks and unmarked UTF-16; this decides the rest.

#include <unicode/ucsdet.h>

#include <cstring>

#include "tfhost.h"

namespace tfhost {

namespace {

// ICU's detector is trusted from this confidence (0..100) on.
const int32_t kMinConfidence = 10;

// Walks the sample one sequence at a time, stepping over ASCII bytes singly. An empty or all-ASCII
// sample is valid and leaves sawMultibyte false, which guessEncoding uses to word its reason.
bool isValidUtf8(const uint8_t *p, size_t n, bool *sawMultibyte) {
    *sawMultibyte = false;
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Continuation bytes 0x80 to 0xBF and the leads 0xC0 and 0xC1 get length 0. Bytes above
        // 0xF4 land in the three-byte case, so the next line must reject them by value.
        int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
        if (len == 0 || b > 0xF4) return false;
        if (i + len > n) return true;  // cut by the sample's end
        for (int k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        *sawMultibyte = true;
        i += len;
    }
    return true;
}

// EBCDIC text: its space (0x40) is the commonest byte, letters lie at 0x81
// and above, and ASCII's space and lower-case letters are rare.
bool looksLikeEbcdic(const uint8_t *p, size_t n) {
    // Too few bytes for the proportions below to mean anything.
    if (n < 16) return false;
    size_t counts[256] = {0};
    for (size_t i = 0; i < n; ++i)
        ++counts[p[i]];
    size_t asciiLetters = 0, ebcdicLetters = 0;
    for (int b = 'a'; b <= 'z'; ++b)
        asciiLetters += counts[b];
    for (int b = 0x81; b <= 0xA9; ++b)
        ebcdicLetters += counts[b];
    for (int b = 0xC1; b <= 0xE9; ++b)
        ebcdicLetters += counts[b];
    // Integer forms of shares: 0x40 makes up at least 5% of the sample and 0x20 less than 2%. In
    // 1000 bytes that is 50 or more of the first and at most 19 of the second.
    return counts[0x40] * 20 >= n && counts[0x20] * 50 < n && ebcdicLetters > asciiLetters * 4;
}

Guess named(const char *name, std::string reason) {
    return {findEncoding(name), std::move(reason)};
}

}  // namespace

Guess guessEncoding(const uint8_t *data, size_t size) {
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        return named("utf-8", "UTF-8 byte-order mark");
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        return named("utf-16le", "UTF-16 little-endian byte-order mark");
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        return named("utf-16be", "UTF-16 big-endian byte-order mark");

    bool multibyte = false;
    // ISO-2022 text is made of seven-bit bytes and would pass as plain ASCII, so an escape byte
    // sends the sample past the UTF-8 test to the later ones.
    bool escapes = std::memchr(data, 0x1B, size) != nullptr;
    if (!escapes && isValidUtf8(data, size, &multibyte))
        return named("utf-8", multibyte ? "valid UTF-8" : "plain ASCII, read as UTF-8");
    if (looksLikeEbcdic(data, size)) return named("ibm037", "EBCDIC letters and spaces");

    UErrorCode err = U_ZERO_ERROR;
    UCharsetDetector *detector = ucsdet_open(&err);
    if (U_SUCCESS(err)) {
        // ICU keeps a pointer to the text rather than a copy, so data must stay in place until
        // detection is done.
        ucsdet_setText(detector, reinterpret_cast<const char *>(data), static_cast<int32_t>(size),
                       &err);
        const UCharsetMatch *match = ucsdet_detect(detector, &err);
        if (U_SUCCESS(err) && match != nullptr) {
            const char *name = ucsdet_getName(match, &err);
            int32_t confidence = ucsdet_getConfidence(match, &err);
            // ICU can name a charset findEncoding does not know; such a match is dropped, whatever
            // its confidence.
            const Encoding *e = U_SUCCESS(err) ? findEncoding(name) : nullptr;
            if (e != nullptr && confidence >= kMinConfidence) {
                // The name belongs to the detector, so the reason is built before the detector is
                // closed.
                std::string reason = std::string("detected as ") + name + " (confidence " +
                                     std::to_string(confidence) + ")";
                ucsdet_close(detector);
                return {e, reason};
            }
        }
        ucsdet_close(detector);
    }
    // Reached when ICU fails, finds no match, names an unknown encoding or scores below
    // kMinConfidence.
    return named("windows-1252", "no confident guess, falling back");
}

}  // namespace tfhost
