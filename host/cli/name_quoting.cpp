// Quoting file names as ls does on a terminal.

#include "name_quoting.h"

#include <cstdio>
#include <cstring>

namespace {

// The length of the well-formed, printable UTF-8 character at s[at], or 0
// for a control byte (C0, DEL, C1) or a byte that starts no such character.
size_t printableLength(const std::string &s, size_t at) {
    unsigned char c = static_cast<unsigned char>(s[at]);
    if (c < 0x20 || c == 0x7F) return 0;
    if (c < 0x80) return 1;
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || c > 0xF4 || at + length > s.size()) return 0;
    unsigned long code = c & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char t = static_cast<unsigned char>(s[at + i]);
        if ((t & 0xC0) != 0x80) return 0;
        code = code << 6 | (t & 0x3F);
    }
    static const unsigned long kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return code >= 0x80 && code <= 0x9F ? 0 : length;
}

// Characters a shell gives a meaning to; '#' and '~' only at a word's start.
bool isShellSpecial(char c, size_t at) {
    if (c == '#' || c == '~') return at == 0;
    return std::strchr(" !\"$&'()*;<=>?[\\]^`|", c) != nullptr;
}

// Inside "...", these would still be expanded or end the quotes.
bool expandsInDoubleQuotes(char c) {
    return std::strchr("$`\\\"!", c) != nullptr;
}

// The byte as it is written inside $'...'.
std::string escaped(unsigned char c) {
    switch (c) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\v':
            return "\\v";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", c);
    return octal;
}

// A stretch of printable characters in single quotes, a ' in it as '\''.
std::string singleQuoted(const std::string &text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::string quoteName(const std::string &name) {
    if (name.empty()) return "''";
    bool special = false, unprintable = false, singleQuote = false, expands = false;
    for (size_t at = 0; at < name.size();) {
        size_t length = printableLength(name, at);
        if (length == 0) {
            unprintable = true;
            ++at;
            continue;
        }
        if (length == 1) {
            special = special || isShellSpecial(name[at], at);
            singleQuote = singleQuote || name[at] == '\'';
            expands = expands || expandsInDoubleQuotes(name[at]);
        }
        at += length;
    }
    if (!special && !unprintable) return name;
    if (!unprintable) return singleQuote && !expands ? "\"" + name + "\"" : singleQuoted(name);
    // Printable stretches quoted, unprintable bytes escaped, one after another
    // (opening with '' when the name opens with an escape, as ls writes it).
    std::string out = printableLength(name, 0) == 0 ? "''" : "", stretch, escapes;
    auto flushStretch = [&] {
        if (!stretch.empty()) out += singleQuoted(stretch);
        stretch.clear();
    };
    auto flushEscapes = [&] {
        if (!escapes.empty()) out += "$'" + escapes + "'";
        escapes.clear();
    };
    for (size_t at = 0; at < name.size();) {
        size_t length = printableLength(name, at);
        if (length == 0) {
            flushStretch();
            escapes += escaped(static_cast<unsigned char>(name[at++]));
        } else {
            flushEscapes();
            stretch.append(name, at, length);
            at += length;
        }
    }
    flushStretch();
    flushEscapes();
    return out;
}
