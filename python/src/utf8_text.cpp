// Decoding UTF-8 straight into a str's own storage (one, two or four bytes a
// character, as CPython keeps it), each piece sized by a first pass over its
// bytes (the host's measureUtf8 kernel, at the processor's level), which are
// still in the cache for the second.

#include "utf8_text.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "vector/host_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace py = pybind11;

namespace tfpy {

namespace {

const uint64_t kHighBits = 0x8080808080808080ull;

// The largest character a str must be able to hold for text of these widths:
// each bound is met by some character, so the str is in CPython's canonical
// form.
Py_UCS4 maxCharOf(const tfhost::Utf8Widths &widths) {
    if (widths.pastBmp) return 0x10FFFF;
    if (widths.pastLatin1) return 0xFFFF;
    return widths.nonAscii ? 0xFF : 0x7F;
}

// The characters p holds and their widths, by the host's kernel of the
// processor's level, or its plain twin.
size_t measure(const uint8_t *p, size_t n, tfhost::Utf8Widths *widths, bool plain) {
    return plain ? tfhost::measureUtf8Plain(p, n, widths)
                 : tfhost::hostKernels().measureUtf8(p, n, widths);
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

// Eight bytes as a little-endian word: byte 0 lowest.
uint64_t littleWord(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? __builtin_bswap64(w) : w;
}

// Four two-byte UTF-8 characters in such a word (each lead byte below its
// trail), and their values, one in each sixteen bits.
const uint64_t kFourPairsMask = 0xC0E0C0E0C0E0C0E0ull, kFourPairsForm = 0x80C080C080C080C0ull;

uint64_t twoByteUnits(uint64_t w) {
    return (w & 0x001F001F001F001Full) << 6 | (w >> 8 & 0x003F003F003F003Full);
}

// Whether each of the four values is above 0x7F (none written in a longer
// form than it needs); adding 0x7F80 to bits 7 to 10 carries into bit 15
// exactly where one is set.
bool allAbove7F(uint64_t units) {
    const uint64_t top = 0x8000800080008000ull;
    return (((units & 0x0780078007800780ull) + 0x7F807F807F807F80ull) & top) == top;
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

#if defined(__SSE2__)

// Sixteen bytes from q on of ASCII and two-byte characters written at out,
// one character for each byte that is not a continuation byte (a lead byte
// at the last place takes its trail from the seventeenth). Returns the bytes
// taken: 16 or 17, or 0 when the block holds anything else or is not
// well-formed, and nothing is then written. Reads 17 bytes at q; out has room
// for 16 characters.
template <typename Char>
size_t decodeTwoByteBlock(const uint8_t *q, Char *__restrict out, size_t *written) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 1));
    // Signed: continuation bytes are -128..-65, leads of two bytes (none
    // overlong) -62..-33, ASCII 0 and over.
    const __m128i firstLead = _mm_set1_epi8(-63), pastLeads = _mm_set1_epi8(-32);
    const __m128i leadsFrom = _mm_set1_epi8(-64), minusOne = _mm_set1_epi8(-1);
    __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, firstLead), _mm_cmpgt_epi8(pastLeads, v));
    __m128i ascii = _mm_cmpgt_epi8(v, minusOne);
    unsigned continuation = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(leadsFrom, v)));
    unsigned nextContinuation =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(leadsFrom, next)));
    unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(lead));
    unsigned known = leads | continuation | static_cast<unsigned>(_mm_movemask_epi8(ascii));
    // Every byte ASCII, a lead or a continuation; each lead followed by a
    // continuation and each continuation by a lead; none first.
    if (known != 0xFFFF || leads != nextContinuation || (continuation & 1) != 0) return 0;
    // Each place's character were one to start there: its byte, or its byte
    // and the next as a two-byte character.
    const __m128i zero = _mm_setzero_si128();
    const __m128i leadBits = _mm_set1_epi16(0x1F), trailBits = _mm_set1_epi16(0x3F);
    alignas(16) uint16_t values[16];
    for (int half = 0; half < 2; ++half) {
        __m128i b = half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
        __m128i n = half == 0 ? _mm_unpacklo_epi8(next, zero) : _mm_unpackhi_epi8(next, zero);
        __m128i isAscii =
            half == 0 ? _mm_unpacklo_epi8(ascii, ascii) : _mm_unpackhi_epi8(ascii, ascii);
        __m128i pair = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, leadBits), 6),
                                    _mm_and_si128(n, trailBits));
        __m128i value = _mm_or_si128(_mm_and_si128(isAscii, b), _mm_andnot_si128(isAscii, pair));
        _mm_store_si128(reinterpret_cast<__m128i *>(values + 8 * half), value);
    }
    size_t count = 0;
    for (unsigned starts = ~continuation & 0xFFFF; starts != 0; starts &= starts - 1)
        out[count++] = static_cast<Char>(values[__builtin_ctz(starts)]);
    *written = count;
    return 16 + (leads >> 15);
}

#endif

// Decode p into [out, end): false unless it is UTF-8 of exactly that many
// characters, none of them in a longer form than it needs (which would break
// the widths measure() found). *out is moved past what was written.
template <typename Char>
bool decode(const uint8_t *p, size_t n, Char **at, Char *end, [[maybe_unused]] bool plain) {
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
            // Text of a script of two-byte characters (Cyrillic, Greek,
            // Hebrew, Latin-1 letters) is words of them between single
            // spaces and signs: take both in a loop of their own, four
            // characters at a time from a word while eight bytes are there.
            const uint8_t *q = p + i;
            const uint8_t *last = p + n;
            while (out != end) {
                uint64_t w;
#if defined(__SSE2__)
                size_t taken, written;
                if (!plain && last - q >= 17 && end - out >= 16 &&
                    (taken = decodeTwoByteBlock(q, out, &written)) != 0) {
                    out += written;
                    q += taken;
                    continue;
                }
#endif
                if (last - q >= 8 && end - out >= 4 &&
                    (w = littleWord(q), (w & kFourPairsMask) == kFourPairsForm)) {
                    uint64_t units = twoByteUnits(w);
                    if (!allAbove7F(units)) return false;  // overlong
                    for (int k = 0; k < 4; ++k)
                        out[k] = static_cast<Char>(units >> (16 * k) & 0xFFFF);
                    out += 4;
                    q += 8;
                } else if (last - q >= 2 && q[0] >= 0xC2 && q[0] < 0xE0 && isContinuation(q[1])) {
                    *out++ = static_cast<Char>((q[0] & 0x1F) << 6 | (q[1] & 0x3F));
                    q += 2;
                } else if (last - q >= 2 && q[0] < 0x80 && q[1] >= 0x80) {
                    *out++ = q[0];  // one ASCII byte between words; longer runs go whole
                    ++q;
                } else {
                    break;
                }
            }
            if (q == p + i) return false;
            i = static_cast<size_t>(q - p);
            continue;
        } else if (c < 0xF0) {
            // CJK text is mostly three-byte characters in a row: take them
            // two at a time from a word, while eight bytes are there to read,
            // then one at a time, bounded once. A malformed one ends the
            // stretch and fails on the next turn.
            const uint8_t *q = p + i;
            size_t run = std::min<size_t>(static_cast<size_t>(end - out), (n - i) / 3);
            Char *stop = out + run;
            const uint64_t twoMask = 0xC0C0F0C0C0F0ull, twoForm = 0x8080E08080E0ull;
            uint64_t w;
            while (stop - out >= 2 && static_cast<size_t>(p + n - q) >= 8 &&
                   (std::memcpy(&w, q, 8), (w & twoMask) == twoForm)) {
                uint32_t first = static_cast<uint32_t>((w & 0x0F) << 12 | (w & 0x3F00) >> 2 |
                                                       (w & 0x3F0000) >> 16);
                w >>= 24;
                uint32_t second = static_cast<uint32_t>((w & 0x0F) << 12 | (w & 0x3F00) >> 2 |
                                                        (w & 0x3F0000) >> 16);
                if (first < 0x800 || second < 0x800) return false;  // overlong
                out[0] = static_cast<Char>(first);
                out[1] = static_cast<Char>(second);
                out += 2;
                q += 6;
            }
            while (out != stop && (q[0] & 0xF0) == 0xE0 && (q[1] & 0xC0) == 0x80 &&
                   (q[2] & 0xC0) == 0x80) {
                uint32_t value = (q[0] & 0x0F) << 12 | (q[1] & 0x3F) << 6 | (q[2] & 0x3F);
                if (value < 0x800) return false;  // overlong
                *out++ = static_cast<Char>(value);
                q += 3;
            }
            if (q == p + i) return false;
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
bool decodeInto(const uint8_t *p, size_t n, void *data, size_t at, size_t count, bool plain) {
    Char *out = static_cast<Char *>(data) + at;
    Char *end = out + count;
    return decode(p, n, &out, end, plain) && out == end;
}

// A large str's pages, asked for in huge pages where the system gives them
// on request: the text is written from start to end, and one fault then
// brings 2 MiB instead of 4 KiB. Only advice; nothing changes if refused.
void adviseHugePages(void *data, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    const uintptr_t kHuge = uintptr_t{1} << 21;
    uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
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
    adviseHugePages(PyUnicode_DATA(str_), room * static_cast<size_t>(PyUnicode_KIND(str_)));
    return true;
}

bool StrBuilder::write(const char *data, size_t size) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(data);
    tfhost::Utf8Widths widths;
    size_t count = measure(p, size, &widths, plain_);
    Py_UCS4 maxChar = std::max(maxChar_, maxCharOf(widths));
    if ((str_ == nullptr || maxChar > maxChar_ || length_ + count > capacity_) &&
        !makeRoom(count, maxChar))
        return false;
    // No one else holds the str yet, so it is filled without the GIL.
    int kind = PyUnicode_KIND(str_);
    void *chars = PyUnicode_DATA(str_);
    bool wellFormed = true;
    if (widths.nonAscii == 0) {  // all ASCII: a byte a character
        if (kind == PyUnicode_1BYTE_KIND)
            std::memcpy(static_cast<Py_UCS1 *>(chars) + length_, p, size);
        else if (kind == PyUnicode_2BYTE_KIND)
            widen(p, size, static_cast<Py_UCS2 *>(chars) + length_);
        else
            widen(p, size, static_cast<Py_UCS4 *>(chars) + length_);
    } else if (kind == PyUnicode_1BYTE_KIND)
        wellFormed = decodeInto<Py_UCS1>(p, size, chars, length_, count, plain_);
    else if (kind == PyUnicode_2BYTE_KIND)
        wellFormed = decodeInto<Py_UCS2>(p, size, chars, length_, count, plain_);
    else
        wellFormed = decodeInto<Py_UCS4>(p, size, chars, length_, count, plain_);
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
