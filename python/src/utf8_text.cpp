// Decoding UTF-8 straight into a str's own storage (one, two or four bytes a
// character, as CPython keeps it), sized by a first pass over the bytes.

#include "utf8_text.h"

#include <cstdint>
#include <cstring>

namespace py = pybind11;

namespace tfpy {

namespace {

const uint64_t kHighBits = 0x8080808080808080ull;

// How many characters utf8 holds and the lead byte of the widest, when every
// lead byte has its continuation bytes; false when one has not.
bool measure(const uint8_t *p, size_t n, size_t *count, uint8_t *widestLead) {
    size_t characters = 0;
    uint8_t widest = 0;
    size_t i = 0;
    while (i < n) {
        uint64_t eight;
        if (i + 8 <= n && (std::memcpy(&eight, p + i, 8), (eight & kHighBits) == 0)) {
            characters += 8;
            i += 8;
            continue;
        }
        uint8_t lead = p[i];
        size_t length = lead < 0x80   ? 1
                        : lead < 0xC2 ? 0
                        : lead < 0xE0 ? 2
                        : lead < 0xF0 ? 3
                        : lead < 0xF5 ? 4
                                      : 0;
        if (length == 0 || i + length > n) return false;
        for (size_t k = 1; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        if (lead > widest) widest = lead;
        characters += 1;
        i += length;
    }
    *count = characters;
    *widestLead = widest;
    return true;
}

// The largest character a str must be able to hold for this widest lead byte:
// each bound is met by some character, so the str is in CPython's canonical form.
Py_UCS4 maxCharFor(uint8_t widestLead) {
    if (widestLead < 0x80) return 0x7F;
    if (widestLead < 0xC4) return 0xFF;
    if (widestLead < 0xF0) return 0xFFFF;
    return 0x10FFFF;
}

// Decode well-formed utf8 (as measure() found it) into out.
template <typename Char>
void decode(const uint8_t *p, size_t n, Char *out) {
    size_t i = 0;
    while (i < n) {
        uint64_t eight;
        if (i + 8 <= n && (std::memcpy(&eight, p + i, 8), (eight & kHighBits) == 0)) {
            for (int k = 0; k < 8; ++k)
                *out++ = static_cast<Char>(p[i + k]);
            i += 8;
            continue;
        }
        uint32_t c = p[i];
        if (c < 0x80) {
            i += 1;
        } else if (c < 0xE0) {
            c = (c & 0x1F) << 6 | (p[i + 1] & 0x3F);
            i += 2;
        } else if (c < 0xF0) {
            c = (c & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            i += 3;
        } else {
            c = (c & 0x07) << 18 | (p[i + 1] & 0x3F) << 12 | (p[i + 2] & 0x3F) << 6 |
                (p[i + 3] & 0x3F);
            i += 4;
        }
        *out++ = static_cast<Char>(c);
    }
}

}  // namespace

py::str strFromUtf8(const std::string &utf8) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(utf8.data());
    size_t count = 0;
    uint8_t widest = 0;
    bool wellFormed;
    {
        py::gil_scoped_release nogil;
        wellFormed = measure(bytes, utf8.size(), &count, &widest);
    }
    if (!wellFormed) {
        PyObject *text =
            PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict");
        if (text == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::str>(text);
    }
    PyObject *text = PyUnicode_New(static_cast<Py_ssize_t>(count), maxCharFor(widest));
    if (text == nullptr) throw py::error_already_set();
    // No one else holds the new str yet, so it is filled without the GIL.
    int kind = PyUnicode_KIND(text);
    void *data = PyUnicode_DATA(text);
    {
        py::gil_scoped_release nogil;
        if (kind == PyUnicode_1BYTE_KIND)
            decode(bytes, utf8.size(), static_cast<Py_UCS1 *>(data));
        else if (kind == PyUnicode_2BYTE_KIND)
            decode(bytes, utf8.size(), static_cast<Py_UCS2 *>(data));
        else
            decode(bytes, utf8.size(), static_cast<Py_UCS4 *>(data));
    }
    return py::reinterpret_steal<py::str>(text);
}

}  // namespace tfpy
