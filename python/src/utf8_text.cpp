// Decoding UTF-8 straight into a str's own storage (one, two or four bytes a
// character, as CPython keeps it), sized by a first pass over the bytes.

#include "utf8_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace py = pybind11;

namespace tfpy {

namespace {

const uint64_t kHighBits = 0x8080808080808080ull;

// A block of collected text; a write larger than this has a block of its own.
const size_t kBlockBytes = 1 << 20;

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

const uint8_t *bytesOf(const std::string &block) {
    return reinterpret_cast<const uint8_t *>(block.data());
}

template <typename Char>
bool decodeAll(const std::vector<std::string> &blocks, void *data, size_t count) {
    Char *out = static_cast<Char *>(data);
    Char *end = out + count;
    for (const std::string &block : blocks)
        if (!decode(bytesOf(block), block.size(), &out, end)) return false;
    return out == end;
}

}  // namespace

bool Utf8Blocks::write(const char *data, size_t size) {
    try {
        if (blocks_.empty() || blocks_.back().size() + size > blocks_.back().capacity()) {
            blocks_.emplace_back();
            blocks_.back().reserve(std::max(kBlockBytes, size));
        }
        blocks_.back().append(data, size);
        return true;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return false;
    }
}

py::str Utf8Blocks::toStr() const {
    size_t count = 0;
    Widths widths;
    {
        py::gil_scoped_release nogil;
        for (const std::string &block : blocks_)
            count += measure(bytesOf(block), block.size(), &widths);
    }
    py::str text = py::reinterpret_steal<py::str>(
        PyUnicode_New(static_cast<Py_ssize_t>(count), widths.maxChar()));
    if (!text) throw py::error_already_set();
    // No one else holds the new str yet, so it is filled without the GIL.
    int kind = PyUnicode_KIND(text.ptr());
    void *data = PyUnicode_DATA(text.ptr());
    bool wellFormed;
    {
        py::gil_scoped_release nogil;
        if (kind == PyUnicode_1BYTE_KIND)
            wellFormed = decodeAll<Py_UCS1>(blocks_, data, count);
        else if (kind == PyUnicode_2BYTE_KIND)
            wellFormed = decodeAll<Py_UCS2>(blocks_, data, count);
        else
            wellFormed = decodeAll<Py_UCS4>(blocks_, data, count);
    }
    if (wellFormed) return text;
    // Python's own decoder says what is wrong with it.
    std::string all;
    for (const std::string &block : blocks_)
        all += block;
    PyObject *strict =
        PyUnicode_DecodeUTF8(all.data(), static_cast<Py_ssize_t>(all.size()), "strict");
    if (strict == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(strict);
}

}  // namespace tfpy
