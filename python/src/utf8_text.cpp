// Decoding UTF-8 straight into a str's own storage (one, two or four bytes a
// character, as CPython keeps it), each piece sized by a first pass over its
// bytes, which are still in the cache for the second.

#include "utf8_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace py = pybind11;

namespace tfpy {

namespace {

const uint64_t kHighBits = 0x8080808080808080ull;

const uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Full;
const uint64_t kOnes = 0x0101010101010101ull;

// Which widths of character some block holds: bits for bytes of 0x80 and
// over, of 0xC4 and over (a lead byte of a character past U+00FF) and of
// 0xF0 and over (a lead byte past U+FFFF).
struct Widths {
    uint64_t nonAscii = 0, pastLatin1 = 0, pastBmp = 0;

    void add(uint64_t w) {
        uint64_t high = w & kHighBits;
        nonAscii |= high;
        // Each byte's low seven bits above 0x43, by an addition that cannot
        // carry out of a byte.
        uint64_t low = w & kLowBits;
        pastLatin1 |= high & (low + kOnes * (0x7F - 0x43));
        pastBmp |= w & (w << 1) & (w << 2) & (w << 3) & kHighBits;
    }
    // The largest character a str must be able to hold: each bound is met by
    // some character, so the str is in CPython's canonical form.
    Py_UCS4 maxChar() const {
        if (pastBmp) return 0x10FFFF;
        if (pastLatin1) return 0xFFFF;
        return nonAscii ? 0xFF : 0x7F;
    }
};

// How many bytes of w have their high bit set.
size_t highBitsSet(uint64_t w) {
    return static_cast<size_t>((((w & kHighBits) >> 7) * kOnes) >> 56);
}

// The characters p holds (the bytes that are not continuation bytes), its
// widths added to *widths.
size_t measure(const uint8_t *p, size_t n, Widths *widths) {
    size_t continuation = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        widths->add(w);
        continuation += highBitsSet(w & ~(w << 1));
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    widths->add(tail);
    continuation += highBitsSet(tail & ~(tail << 1));
    return n - continuation;
}

bool isContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// How many bytes from p on, at most n, are ASCII (p[0] is).
size_t asciiRun(const uint8_t *p, size_t n) {
    size_t i = 1;
    uint64_t w;
    while (i + 8 <= n && (std::memcpy(&w, p + i, 8), (w & kHighBits) == 0))
        i += 8;
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// n bytes as n characters.
template <typename Char>
void widen(const uint8_t *__restrict from, size_t n, Char *__restrict to) {
    if (sizeof(Char) == 1) {
        std::memcpy(to, from, n);
        return;
    }
    for (size_t k = 0; k < n; ++k)
        to[k] = from[k];
}

// Decode p into [out, end): false unless it is UTF-8 of exactly that many
// characters, none of them in a longer form than it needs (which would break
// the widths measure() found). *out is moved past what was written.
template <typename Char>
bool decode(const uint8_t *p, size_t n, Char **at, Char *end) {
    Char *out = *at;
    size_t i = 0;
    while (i < n) {
        if (out == end) return false;
        uint32_t c = p[i];
        if (c < 0x80) {
            size_t run = asciiRun(p + i, std::min(n - i, static_cast<size_t>(end - out)));
            widen(p + i, run, out);
            out += run;
            i += run;
            continue;
        }
        if (c < 0xE0) {
            if (c < 0xC2 || i + 2 > n || !isContinuation(p[i + 1])) return false;
            c = (c & 0x1F) << 6 | (p[i + 1] & 0x3F);
            i += 2;
        } else if (c < 0xF0) {
            // CJK text is mostly three-byte characters in a row: take them in
            // one loop, bounded once.
            size_t run = std::min<size_t>(static_cast<size_t>(end - out), (n - i) / 3);
            if (run == 0) return false;
            const uint8_t *q = p + i;
            Char *stop = out + run;
            do {
                uint32_t b1 = q[1], b2 = q[2];
                if ((((b1 & 0xC0) ^ 0x80) | ((b2 & 0xC0) ^ 0x80)) != 0) return false;
                uint32_t value = (q[0] & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
                if (value < 0x800) return false;  // overlong
                *out++ = static_cast<Char>(value);
                q += 3;
            } while (out != stop && (q[0] & 0xF0) == 0xE0);
            i = static_cast<size_t>(q - p);
            continue;
        } else {
            if (c > 0xF4 || i + 4 > n || !isContinuation(p[i + 1]) || !isContinuation(p[i + 2]) ||
                !isContinuation(p[i + 3]))
                return false;
            c = (c & 0x07) << 18 | (p[i + 1] & 0x3F) << 12 | (p[i + 2] & 0x3F) << 6 |
                (p[i + 3] & 0x3F);
            if (c < 0x10000 || c > 0x10FFFF) return false;
            i += 4;
        }
        *out++ = static_cast<Char>(c);
    }
    *at = out;
    return true;
}

// The first room of a str whose input's size is not known, and the most
// characters an input's size may reserve at first (room that is never
// written costs address space only, but that is not boundless).
const size_t kFirstRoom = 1 << 16;
const size_t kMostFirstRoom = size_t{1} << 28;

template <typename Char>
bool decodeInto(const uint8_t *p, size_t n, void *data, size_t at, size_t count) {
    Char *out = static_cast<Char *>(data) + at;
    Char *end = out + count;
    return decode(p, n, &out, end) && out == end;
}

}  // namespace

StrBuilder::~StrBuilder() {
    Py_XDECREF(str_);
}

void StrBuilder::expect(uint64_t inputBytes) {
    firstRoom_ = static_cast<size_t>(std::min<uint64_t>(inputBytes + 1024, kMostFirstRoom));
}

// Room for count more characters up to maxChar: a wider str when the text
// needs one (what it holds copied across), or a longer one.
bool StrBuilder::makeRoom(size_t count, Py_UCS4 maxChar) {
    size_t room = std::max({capacity_, firstRoom_, kFirstRoom});
    while (room < length_ + count)
        room *= 2;
    py::gil_scoped_acquire gil;
    if (str_ == nullptr || maxChar > maxChar_) {
        PyObject *wider = PyUnicode_New(static_cast<Py_ssize_t>(room), maxChar);
        if (wider != nullptr && length_ != 0 &&
            PyUnicode_CopyCharacters(wider, 0, str_, 0, static_cast<Py_ssize_t>(length_)) < 0)
            Py_CLEAR(wider);
        if (wider == nullptr) {
            PyErr_Clear();
            errno = ENOMEM;
            return false;
        }
        Py_XDECREF(str_);
        str_ = wider;
        maxChar_ = maxChar;
    } else if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(room)) < 0) {
        // On failure the str is left as it was.
        PyErr_Clear();
        errno = ENOMEM;
        return false;
    }
    capacity_ = room;
    return true;
}

bool StrBuilder::write(const char *data, size_t size) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(data);
    Widths widths;
    size_t count = measure(p, size, &widths);
    Py_UCS4 maxChar = std::max(maxChar_, widths.maxChar());
    if ((str_ == nullptr || maxChar > maxChar_ || length_ + count > capacity_) &&
        !makeRoom(count, maxChar))
        return false;
    // No one else holds the str yet, so it is filled without the GIL.
    int kind = PyUnicode_KIND(str_);
    void *chars = PyUnicode_DATA(str_);
    bool wellFormed;
    if (kind == PyUnicode_1BYTE_KIND)
        wellFormed = decodeInto<Py_UCS1>(p, size, chars, length_, count);
    else if (kind == PyUnicode_2BYTE_KIND)
        wellFormed = decodeInto<Py_UCS2>(p, size, chars, length_, count);
    else
        wellFormed = decodeInto<Py_UCS4>(p, size, chars, length_, count);
    if (!wellFormed) {
        illFormed_.assign(data, size);
        errno = EILSEQ;
        return false;
    }
    length_ += count;
    return true;
}

void StrBuilder::raisePending() {
    if (illFormed_.empty()) return;
    // Python's own decoder says what is wrong with it.
    PyObject *strict = PyUnicode_DecodeUTF8(illFormed_.data(),
                                            static_cast<Py_ssize_t>(illFormed_.size()), "strict");
    if (strict == nullptr) throw py::error_already_set();
    Py_DECREF(strict);
    throw std::runtime_error("the conversion's text could not be decoded");
}

py::str StrBuilder::take() {
    if (str_ == nullptr) return py::str("");
    if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(length_)) < 0)
        throw py::error_already_set();
    py::str text = py::reinterpret_steal<py::str>(str_);
    str_ = nullptr;
    length_ = capacity_ = 0;
    maxChar_ = 0;
    return text;
}

}  // namespace tfpy
