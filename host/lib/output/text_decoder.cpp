// Turning the filter's runs into UTF-8. Byte encodings are decoded through
// tables built once per character set from ICU: 256 entries for single bytes,
// 65536 for lead/trail pairs, and one table of JIS X 0208 codes.

#include "output/text_decoder.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "encodings/byte_converter.h"
#include "encodings/encodings.h"
#include "output/utf8_output.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tfhost {

namespace {

const uint32_t kReplacement = 0xFFFD;
const uint32_t kHalfWidthKatakana = 0xFF61;  // U+FF61 is the first, for byte 0x21 or 0xA1
const uint16_t kEucJpThreeByteLead = 0x8F;

bool isJisCode(uint16_t unit) {
    uint8_t hi = static_cast<uint8_t>(unit >> 8), lo = static_cast<uint8_t>(unit);
    return hi >= 0x21 && hi <= 0x7E && lo >= 0x21 && lo <= 0x7E;
}

// Decodes one character at a time through a named converter (ICU's or
// iconv's, see openByteConverter).
class Converter {
  public:
    explicit Converter(const char *name) : cnv_(openByteConverter(name)) {}

    // The one code point the bytes spell, or U+FFFD.
    uint32_t decode(const char *bytes, int32_t n) {
        if (!cnv_) return kReplacement;
        utf8_.clear();
        cnv_->convert(bytes, static_cast<size_t>(n), true, utf8_);
        int32_t at = 0, size = static_cast<int32_t>(utf8_.size());
        if (size == 0) return kReplacement;
        const uint8_t *text = reinterpret_cast<const uint8_t *>(utf8_.data());
        UChar32 cp;
        U8_NEXT(text, at, size, cp);
        return cp >= 0 && at == size ? static_cast<uint32_t>(cp) : kReplacement;
    }

  private:
    std::unique_ptr<ByteConverter> cnv_;
    std::string utf8_;
};

// A code point's UTF-8 form packed for a table: up to three bytes from the
// low byte up, their count in the top byte.
uint32_t packUtf8(uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
    if (cp < 0x80) return 1u << 24 | cp;
    if (cp < 0x800) return 2u << 24 | (0x80 | (cp & 0x3F)) << 8 | (0xC0 | cp >> 6);
    return 3u << 24 | (0x80 | (cp & 0x3F)) << 16 | (0x80 | ((cp >> 6) & 0x3F)) << 8 |
           (0xE0 | cp >> 12);
}

// The packed entry of a unit the table does not give (a character beyond the
// basic plane, an EUC-JP unit that depends on the one before): eight in the
// count's place, which shows in the OR of a block's entries. Its bytes are
// never kept.
const uint32_t kPlainPath = 8u << 24;

// How the units of one character set's runs decode: code points for the
// plain path, and packed UTF-8 by unit for the fast one.
struct UnitTable {
    Family family = Family::SingleByte;
    bool eucJp = false;
    bool asciiSame = false;       // bytes below 0x80 are ASCII
    uint32_t single[256];         // code points by byte
    std::vector<uint32_t> pairs;  // code points by unit, for double-byte sets
    // Packed UTF-8 by unit: single bytes and, for double-byte and JIS sets,
    // pairs and JIS X 0208 codes; kPlainPath elsewhere.
    std::vector<uint32_t> utf8;
    // By unit: the one UTF-8 byte of its character, or kWide when it has more
    // (or is not a single byte).
    std::vector<uint16_t> narrow;
};

const uint16_t kWide = 0x100;

// A unit of EUC-JP that cannot be decoded alone: the lead of three bytes,
// and after a single shift the half-width katakana bytes.
bool eucJpNeedsState(uint32_t unit) {
    return unit == kEucJpThreeByteLead || (unit >= 0xA1 && unit <= 0xDF);
}

uint32_t packedEntry(uint32_t cp) {
    return cp < 0x10000 ? packUtf8(cp) : kPlainPath;
}

// JIS X 0208 codes that ICU's EUC-JP maps as Windows does (U+FF5E for the
// wave dash, and so on); iconv and the WHATWG index read them so.
struct JisCode {
    uint16_t code;  // row and cell, 0x21..0x7E each
    uint32_t codePoint;
};
const JisCode kJisAsIconv[] = {{0x2141, 0x301C}, {0x2142, 0x2016}, {0x215D, 0x2212},
                               {0x2171, 0x00A2}, {0x2172, 0x00A3}, {0x224C, 0x00AC}};

// The user-defined rows of EUC-JP, leads 0xF5..0xFE, go to the private-use
// area as the Japanese vendors' tables put them: the JIS X 0208 rows from
// U+E000 on, then the same rows of JIS X 0212 (after the lead 0x8F).
const uint8_t kEucJpFirstUserRow = 0xF5;
const uint32_t kEucJpUserBase = 0xE000;
const uint32_t kEucJpUserCharacters = 10 * 94;

// The private-use character of a user-defined pair (lead, trail), or 0.
uint32_t eucJpUserDefined(uint16_t pair, bool jisX0212) {
    uint8_t lead = static_cast<uint8_t>(pair >> 8), trail = static_cast<uint8_t>(pair);
    if (lead < kEucJpFirstUserRow || lead > 0xFE || trail < 0xA1 || trail > 0xFE) return 0;
    return kEucJpUserBase + (jisX0212 ? kEucJpUserCharacters : 0) +
           (lead - kEucJpFirstUserRow) * 94u + (trail - 0xA1u);
}

std::unique_ptr<UnitTable> buildTable(const Encoding *e, const std::vector<uint32_t> &jis) {
    auto table = std::make_unique<UnitTable>();
    if (e == nullptr) {  // unknown set: bytes as Latin-1
        for (int b = 0; b < 256; ++b)
            table->single[b] = static_cast<uint32_t>(b);
    } else {
        table->family = e->family;
        table->eucJp = e->charsetId == CS_EUCJP;
        Converter cnv(e->icuName ? e->icuName : "US-ASCII");
        for (int b = 0; b < 256; ++b) {
            char byte = static_cast<char>(b);
            table->single[b] = cnv.decode(&byte, 1);
        }
        // The control bytes of an ASCII-based set are themselves (some DOS
        // tables exchange 0x1A, 0x1C and 0x7F).
        if (e->family != Family::Ebcdic) {
            for (int b = 0; b < 0x20; ++b)
                table->single[b] = static_cast<uint32_t>(b);
            table->single[0x7F] = 0x7F;
        }
        if (e->family == Family::DoubleByte) {
            table->pairs.assign(65536, kReplacement);
            for (int unit = 0x8000; unit < 0x10000; ++unit) {
                char pair[2] = {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
                table->pairs[unit] = cnv.decode(pair, 2);
            }
            if (table->eucJp) {
                for (const JisCode &j : kJisAsIconv)
                    table->pairs[j.code | 0x8080] = j.codePoint;
                for (uint32_t unit = kEucJpFirstUserRow << 8; unit < 0x10000; ++unit)
                    if (uint32_t cp = eucJpUserDefined(static_cast<uint16_t>(unit), false))
                        table->pairs[unit] = cp;
            }
        }
    }
    table->narrow.assign(65536, kWide);
    for (uint32_t b = 0; b < 256; ++b)
        if (table->single[b] < 0x80) table->narrow[b] = static_cast<uint16_t>(table->single[b]);
    table->asciiSame = true;
    for (uint32_t b = 0; b < 0x80; ++b)
        if (table->single[b] != b) table->asciiSame = false;
    bool withJis = table->family == Family::DoubleByte || table->family == Family::Jis;
    table->utf8.assign(65536, kPlainPath);
    for (uint32_t unit = 0; unit < 65536; ++unit) {
        if (unit <= 0xFF)
            table->utf8[unit] = packedEntry(table->single[unit]);
        else if (withJis && isJisCode(static_cast<uint16_t>(unit)))
            table->utf8[unit] = packedEntry(jis[((unit >> 8) - 0x21) * 94 + (unit & 0xFF) - 0x21]);
        else if (!table->pairs.empty() && unit >= 0x8000)
            table->utf8[unit] = packedEntry(table->pairs[unit]);
    }
    if (table->eucJp)
        for (uint32_t unit = 0; unit <= 0xFF; ++unit)
            if (eucJpNeedsState(unit)) table->utf8[unit] = kPlainPath;
    return table;
}

// JIS X 0208 codes, by (row - 0x21) * 94 + (cell - 0x21).
std::vector<uint32_t> buildJisTable() {
    std::vector<uint32_t> jis(94 * 94);
    Converter eucJp("EUC-JP");
    for (int hi = 0; hi < 94; ++hi)
        for (int lo = 0; lo < 94; ++lo) {
            char pair[2] = {static_cast<char>(0xA1 + hi), static_cast<char>(0xA1 + lo)};
            jis[hi * 94 + lo] = eucJp.decode(pair, 2);
        }
    for (const JisCode &j : kJisAsIconv)
        jis[((j.code >> 8) - 0x21) * 94 + (j.code & 0xFF) - 0x21] = j.codePoint;
    return jis;
}

// Tables shared by every decoder in the process, built on first use.
struct SharedTables {
    std::mutex lock;
    std::map<uint32_t, std::unique_ptr<UnitTable>> byCharset;
    std::vector<uint32_t> jis;

    const UnitTable *table(uint32_t charsetId) {
        std::lock_guard<std::mutex> hold(lock);
        std::unique_ptr<UnitTable> &slot = byCharset[charsetId];
        if (!slot) {
            const Encoding *e = findEncodingByCharset(charsetId);
            bool needsJis = e && (e->family == Family::DoubleByte || e->family == Family::Jis);
            if (needsJis && jis.empty()) jis = buildJisTable();
            slot = buildTable(e, jis);
        }
        return slot.get();
    }
    const std::vector<uint32_t> &jisTable() {
        std::lock_guard<std::mutex> hold(lock);
        if (jis.empty()) jis = buildJisTable();
        return jis;
    }
};

SharedTables &shared() {
    static SharedTables tables;
    return tables;
}

}  // namespace

// Write code point cp as UTF-8 at p (at most 4 bytes); the end of what was written.
char *putUtf8(uint32_t cp, char *p) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *p++ = static_cast<char>(0xC0 | cp >> 6);
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = static_cast<char>(0xE0 | cp >> 12);
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | cp >> 18);
        *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return p;
}

// Write a table entry's packed UTF-8 at p (four bytes stored, its count kept).
inline char *putPacked(uint32_t packed, char *p) {
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        memcpy(p, &packed, sizeof packed);
    } else {
        p[0] = static_cast<char>(packed);
        p[1] = static_cast<char>(packed >> 8);
        p[2] = static_cast<char>(packed >> 16);
    }
    return p + (packed >> 24);
}

// Eight units through the packed table, at *p; false, and *p as it was, when
// one of them goes the plain way.
inline bool putPacked8(const uint32_t *table, const uint16_t *units, char **p) {
    char *q = *p;
    uint32_t all = 0;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        uint32_t entry = table[units[j]];
        all |= entry;
        q = putPacked(entry, q);
    }
    if ((all & kPlainPath) != 0) return false;
    *p = q;
    return true;
}

// kUnits units that are bytes of characters of one UTF-8 byte, as those
// bytes at p; false when any is not.
template <int kUnits>
inline bool putNarrow(const uint16_t *narrow, const uint16_t *units, char *p) {
    uint32_t all = 0;
#pragma GCC unroll 16
    for (int j = 0; j < kUnits; ++j) {
        uint32_t byte = narrow[units[j]];
        all |= byte;
        p[j] = static_cast<char>(byte);
    }
    return (all & kWide) == 0;
}

// Eight units below 0x80 as eight bytes at p (sixteen stored); false when
// any is not.
inline bool putAscii8(const uint16_t *units, char *p) {
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
    __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(v, v));
    return true;
#else
    uint16_t all = 0;
    for (int j = 0; j < 8; ++j)
        all |= units[j];
    if ((all & 0xFF80) != 0) return false;
    for (int j = 0; j < 8; ++j)
        p[j] = static_cast<char>(units[j]);
    return true;
#endif
}

// Sixteen units below 0x80 as sixteen bytes at p; false when any is not.
inline bool putAscii16(const uint16_t *units, char *p) {
#if defined(__SSE2__)
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + 8));
    __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(a, b));
    return true;
#else
    return putAscii8(units, p) && putAscii8(units + 8, p + 8);
#endif
}

void appendUtf8(uint32_t cp, std::string &out) {
    char bytes[4];
    out.append(bytes, static_cast<size_t>(putUtf8(cp, bytes) - bytes));
}

struct TextDecoder::State {
    uint32_t lastCharset = 0;
    const UnitTable *last = nullptr;
    const std::vector<uint32_t> *jis = nullptr;
    explicit State(TextDecoder::Held &h) : highSurrogate(h.highSurrogate), eucJpLead(h.eucJpLead) {}
    uint16_t &highSurrogate;  // held in the decoder, where finish() looks first
    bool &eucJpLead;
    std::unique_ptr<Converter> eucJp;

    const UnitTable *tableFor(uint32_t charsetId) {
        if (last == nullptr || charsetId != lastCharset) {
            last = shared().table(charsetId);
            lastCharset = charsetId;
        }
        return last;
    }

    uint32_t jisCode(uint16_t unit) {
        if (jis == nullptr) jis = &shared().jisTable();
        return (*jis)[((unit >> 8) - 0x21) * 94 + ((unit & 0xFF) - 0x21)];
    }

    // What is held written as U+FFFD at p (at most TextDecoder::kMaxHeldBytes).
    char *flushHeld(char *p) {
        if (highSurrogate != 0) p = putUtf8(kReplacement, p);
        if (eucJpLead) p = putUtf8(kReplacement, p);
        highSurrogate = 0;
        eucJpLead = false;
        return p;
    }

    void flushHeld(std::string &out) {
        char bytes[TextDecoder::kMaxHeldBytes];
        out.append(bytes, static_cast<size_t>(flushHeld(bytes) - bytes));
    }

    void unicodeUnit(uint16_t unit, std::string &out) {
        if (highSurrogate != 0 && U16_IS_TRAIL(unit)) {
            appendUtf8(U16_GET_SUPPLEMENTARY(highSurrogate, unit), out);
            highSurrogate = 0;
            return;
        }
        flushHeld(out);
        if (U16_IS_LEAD(unit))
            highSurrogate = unit;
        else
            appendUtf8(unit, out);
    }

    // JIS X 0201 katakana: the bytes 0x21..0x5F of ISO-2022-JP, or 0xA1..0xDF.
    static uint32_t katakana(uint16_t unit) {
        if (unit < 0x21) return unit;
        if (unit <= 0x5F) return kHalfWidthKatakana + (unit - 0x21);
        if (unit >= 0xA1 && unit <= 0xDF) return kHalfWidthKatakana + (unit - 0xA1);
        return unit < 0x80 ? unit : kReplacement;
    }

    uint32_t eucJpThreeBytes(uint16_t unit) {
        if (uint32_t cp = eucJpUserDefined(unit, true)) return cp;
        if (!eucJp) eucJp = std::make_unique<Converter>("EUC-JP");
        char bytes[3] = {static_cast<char>(kEucJpThreeByteLead), static_cast<char>(unit >> 8),
                         static_cast<char>(unit & 0xFF)};
        return eucJp->decode(bytes, 3);
    }

    // One unit of a single-byte or double-byte set from the code point
    // tables, written at p (at most TextDecoder::kMaxBytesPerUnit bytes).
    __attribute__((noinline)) char *byteUnit(const UnitTable *t, uint16_t unit, char *p) {
        if (t->eucJp) {
            if (eucJpLead) {
                eucJpLead = false;
                if (unit > 0xFF) return putUtf8(eucJpThreeBytes(unit), p);
                p = putUtf8(kReplacement, p);
            }
            if (unit == kEucJpThreeByteLead) {
                eucJpLead = true;
                return p;
            }
            if (unit >= 0xA1 && unit <= 0xDF) return putUtf8(katakana(unit), p);  // single shift
        }
        if (unit <= 0xFF) return putUtf8(t->single[unit], p);
        if (isJisCode(unit)) return putUtf8(jisCode(unit), p);
        if (!t->pairs.empty() && unit >= 0x8000) return putUtf8(t->pairs[unit], p);
        p = putUtf8(t->single[unit >> 8], p);
        return putUtf8(t->single[unit & 0xFF], p);
    }

    // One unit the packed table does not give, and for EUC-JP the units a
    // three-byte lead holds back after it.
    char *plainUnits(const UnitTable *t, const uint16_t **u, const uint16_t *end, char *p) {
        p = byteUnit(t, *(*u)++, p);
        while (eucJpLead && *u < end)
            p = byteUnit(t, *(*u)++, p);
        return p;
    }

    // Units of a byte set: eight at a time while they are ASCII, or through
    // the packed table, or else one by one the plain way.
    char *byteUnits(const UnitTable *t, const uint16_t *u, uint32_t count, char *p) {
        const uint32_t *table = t->utf8.data();
        const uint16_t *end = u + count;
        while (eucJpLead && u < end)
            p = byteUnit(t, *u++, p);
        const uint16_t *narrow = t->narrow.data();
        while (end - u >= 8) {
            if (t->asciiSame ? putAscii8(u, p) : putNarrow<8>(narrow, u, p)) {
                p += 8;
                u += 8;
                // More of the same, sixteen at a time.
                if (t->asciiSame) {
                    for (; end - u >= 16 && putAscii16(u, p); u += 16)
                        p += 16;
                } else {
                    for (; end - u >= 16 && putNarrow<16>(narrow, u, p); u += 16)
                        p += 16;
                }
            } else if (putPacked8(table, u, &p)) {
                u += 8;
            } else {
                for (const uint16_t *stop = u + 8; u < stop;)
                    p = plainUnits(t, &u, end, p);
            }
        }
        // The last units, fewer than eight, the same way without a test per
        // unit: kept unless one of them goes the plain way.
        char *q = p;
        uint32_t all = 0;
        for (const uint16_t *v = u; v < end; ++v) {
            uint32_t entry = table[*v];
            all |= entry;
            q = putPacked(entry, q);
        }
        if ((all & kPlainPath) == 0) return q;
        while (u < end)
            p = plainUnits(t, &u, end, p);
        return p;
    }
};

TextDecoder::TextDecoder() : state_(std::make_unique<State>(held_)) {}
TextDecoder::~TextDecoder() = default;

void TextDecoder::appendRun(const uint16_t *units, uint32_t count, uint32_t charsetId,
                            std::string &out) {
    State &s = *state_;
    if (charsetId == CS_UNICODE) {
        if (s.eucJpLead) s.flushHeld(out);
        for (uint32_t i = 0; i < count; ++i)
            s.unicodeUnit(units[i], out);
        return;
    }
    if (s.highSurrogate != 0) s.flushHeld(out);
    if (charsetId == CS_KATAKANA) {
        s.flushHeld(out);
        for (uint32_t i = 0; i < count; ++i)
            appendUtf8(State::katakana(units[i]), out);
        return;
    }
    const UnitTable *t = s.tableFor(charsetId);
    if (!t->eucJp && s.eucJpLead) s.flushHeld(out);
    for (uint32_t i = 0; i < count; ++i) {
        char bytes[TextDecoder::kMaxBytesPerUnit];
        out.append(bytes, static_cast<size_t>(s.byteUnit(t, units[i], bytes) - bytes));
    }
}

char *TextDecoder::decodeOtherRun(const uint16_t *units, uint32_t count, uint32_t charsetId,
                                  char *out) {
    State &s = *state_;
    if (charsetId == CS_UNICODE) {
        if (s.eucJpLead) out = s.flushHeld(out);
        return utf16ToUtf8(units, count, &s.highSurrogate, out);
    }
    if (s.highSurrogate != 0) out = s.flushHeld(out);
    if (charsetId == CS_KATAKANA) {
        out = s.flushHeld(out);
        for (uint32_t i = 0; i < count; ++i)
            out = putUtf8(State::katakana(units[i]), out);
        return out;
    }
    const UnitTable *t = s.tableFor(charsetId);
    if (!t->eucJp && s.eucJpLead) out = s.flushHeld(out);
    return s.byteUnits(t, units, count, out);
}

void TextDecoder::finish(std::string &out) {
    state_->flushHeld(out);
}

char *TextDecoder::flushHeld(char *out) {
    return state_->flushHeld(out);
}

}  // namespace tfhost
