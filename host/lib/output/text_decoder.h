// text_decoder.h -- turning the filter's runs of units into UTF-8.

#ifndef TFHOST_TEXT_DECODER_H
#define TFHOST_TEXT_DECODER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "output/utf8_output.h"
#include "textfilter.h"

namespace tfhost {

// Turns the filter's runs into UTF-8. A unit up to 0xFF is one byte of the
// run's character set, a larger one a lead and trail byte (a zero trail: a
// lead byte without its trail); a unit whose two bytes both lie in 0x21..0x7E
// is a JIS X 0208 code (ISO-2022-JP designation). Bytes the character set
// cannot map, and bytes that start no character, become U+FFFD.
class TextDecoder {
  public:
    TextDecoder();
    ~TextDecoder();
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    // The plain form, a unit at a time from the code point tables: the
    // reference the fast form is tested against.
    void appendRun(const uint16_t *units, uint32_t count, uint32_t charsetId, std::string &out);
    // Flush anything held across runs (a lone high surrogate, an EUC-JP 0x8F).
    void finish(std::string &out);

    // The fast form: the same bytes, written straight at out, which has room
    // for maxBytes(count); returns the end of what was written. Plain
    // stretches go many units at a time, the rest through tables of UTF-8.
    static size_t maxBytes(uint32_t count) {
        return kMaxHeldBytes + kMaxBytesPerUnit * static_cast<size_t>(count) + kStoreSlack;
    }
    char *decodeRun(const uint16_t *units, uint32_t count, uint32_t charsetId, char *out) {
        // Unicode runs, the commonest, straight to the kernel.
        if (charsetId == CS_UNICODE && !held_.eucJpLead)
            return utf16ToUtf8(units, count, &held_.highSurrogate, out);
        return decodeOtherRun(units, count, charsetId, out);
    }
    // finish, at out, which has room for maxBytes(0).
    char *finish(char *out) { return held_.any() ? flushHeld(out) : out; }

    // What a run leaves for the next one.
    struct Held {
        uint16_t highSurrogate = 0;  // a UTF-16 high surrogate waiting for its partner
        bool eucJpLead = false;      // an EUC-JP 0x8F waiting for its two-byte rest
        bool any() const { return highSurrogate != 0 || eucJpLead; }
    };

    // UTF-8 bytes one unit can give at most: two code points of three bytes
    // and one of four (an EUC-JP lead held back and the unit after it).
    static const size_t kMaxBytesPerUnit = 8;
    // What finish() can write: a held high surrogate or EUC-JP lead as U+FFFD.
    static const size_t kMaxHeldBytes = 6;

  private:
    char *decodeOtherRun(const uint16_t *units, uint32_t count, uint32_t charsetId, char *out);
    char *flushHeld(char *out);
    struct State;
    Held held_;
    std::unique_ptr<State> state_;
};

void appendUtf8(uint32_t codePoint, std::string &out);
// Write codePoint as UTF-8 at out (at most four bytes, U+FFFD for a
// surrogate); the end of what was written.
char *putUtf8(uint32_t codePoint, char *out);

}  // namespace tfhost

#endif
