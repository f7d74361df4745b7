// Turning the filter's runs into UTF-8. Byte encodings are decoded through
// tables built once per character set from ICU: 256 entries for single bytes,
// 65536 for lead/trail pairs, and one table of JIS X 0208 codes.

#include <unicode/ucnv.h>

#include <cstring>
#include <map>
#include <mutex>

#include "tfhost.h"

namespace tfhost {

namespace {

const uint32_t kReplacement = 0xFFFD;
// UTF-8 bytes one unit can give at most: two code points of three bytes (an
// EUC-JP lead held back and the unit after it).
const size_t kMaxUtf8PerUnit = 8;
const uint32_t kHalfWidthKatakana = 0xFF61;  // U+FF61 is the first, for byte 0x21 or 0xA1
const uint16_t kEucJpThreeByteLead = 0x8F;

bool isJisCode(uint16_t unit) {
    uint8_t hi = static_cast<uint8_t>(unit >> 8), lo = static_cast<uint8_t>(unit);
    return hi >= 0x21 && hi <= 0x7E && lo >= 0x21 && lo <= 0x7E;
}

// An ICU converter that reports malformed and unmappable bytes instead of
// substituting them.
class Converter {
  public:
    explicit Converter(const char *name) {
        UErrorCode err = U_ZERO_ERROR;
        cnv_ = ucnv_open(name, &err);
        if (U_FAILURE(err)) {
            cnv_ = nullptr;
            return;
        }
        err = U_ZERO_ERROR;
        ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    }
    ~Converter() {
        if (cnv_) ucnv_close(cnv_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // The one code point the bytes spell, or U+FFFD.
    uint32_t decode(const char *bytes, int32_t n) {
        if (cnv_ == nullptr) return kReplacement;
        ucnv_reset(cnv_);
        UChar out[4];
        UErrorCode err = U_ZERO_ERROR;
        int32_t len = ucnv_toUChars(cnv_, out, 4, bytes, n, &err);
        if (U_FAILURE(err)) return kReplacement;
        if (len == 1 && !U16_IS_SURROGATE(out[0])) return out[0];
        if (len == 2 && U16_IS_LEAD(out[0]) && U16_IS_TRAIL(out[1]))
            return U16_GET_SUPPLEMENTARY(out[0], out[1]);
        return kReplacement;
    }

  private:
    UConverter *cnv_ = nullptr;
};

// A code point's UTF-8 form packed for a table: up to three bytes from the
// low byte up, their count in the top byte; 0 for a code point beyond the
// basic plane, which is written from the code point instead.
uint32_t packUtf8(uint32_t cp) {
    if (cp >= 0x10000) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
    if (cp < 0x80) return 1u << 24 | cp;
    if (cp < 0x800) return 2u << 24 | (0x80 | (cp & 0x3F)) << 8 | (0xC0 | cp >> 6);
    return 3u << 24 | (0x80 | (cp & 0x3F)) << 16 | (0x80 | ((cp >> 6) & 0x3F)) << 8 |
           (0xE0 | cp >> 12);
}

// How the units of one character set's runs decode: code points, and the
// same as packed UTF-8.
struct UnitTable {
    Family family = Family::SingleByte;
    bool eucJp = false;
    uint32_t single[256];
    uint32_t singleUtf8[256];
    std::vector<uint32_t> pairs;  // by unit, for double-byte sets
    std::vector<uint32_t> pairsUtf8;
};

std::unique_ptr<UnitTable> buildTable(const Encoding *e) {
    auto table = std::make_unique<UnitTable>();
    if (e == nullptr) {  // unknown set: bytes as Latin-1
        for (int b = 0; b < 256; ++b)
            table->single[b] = static_cast<uint32_t>(b);
        return table;
    }
    table->family = e->family;
    table->eucJp = e->charsetId == CS_EUCJP;
    Converter cnv(e->icuName ? e->icuName : "US-ASCII");
    for (int b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        table->single[b] = cnv.decode(&byte, 1);
    }
    if (e->family == Family::DoubleByte) {
        table->pairs.assign(65536, kReplacement);
        table->pairsUtf8.assign(65536, packUtf8(kReplacement));
        for (int unit = 0x8000; unit < 0x10000; ++unit) {
            char pair[2] = {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
            table->pairs[unit] = cnv.decode(pair, 2);
            table->pairsUtf8[unit] = packUtf8(table->pairs[unit]);
        }
    }
    for (int b = 0; b < 256; ++b)
        table->singleUtf8[b] = packUtf8(table->single[b]);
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
        if (!slot) slot = buildTable(findEncodingByCharset(charsetId));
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

// Write a table entry: its packed UTF-8, or code point cp when it has none.
inline char *putPacked(uint32_t packed, uint32_t cp, char *p) {
    if (packed == 0) return putUtf8(cp, p);
    p[0] = static_cast<char>(packed);
    p[1] = static_cast<char>(packed >> 8);
    p[2] = static_cast<char>(packed >> 16);
    return p + (packed >> 24);
}

void appendUtf8(uint32_t cp, std::string &out) {
    char bytes[4];
    out.append(bytes, static_cast<size_t>(putUtf8(cp, bytes) - bytes));
}

struct TextDecoder::State {
    uint32_t lastCharset = 0;
    const UnitTable *last = nullptr;
    const std::vector<uint32_t> *jis = nullptr;
    uint16_t highSurrogate = 0;  // a UTF-16 high surrogate waiting for its partner
    bool eucJpLead = false;      // an EUC-JP 0x8F waiting for its two-byte rest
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

    void flushHeld(std::string &out) {
        if (highSurrogate != 0) appendUtf8(kReplacement, out);
        if (eucJpLead) appendUtf8(kReplacement, out);
        highSurrogate = 0;
        eucJpLead = false;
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
        if (!eucJp) eucJp = std::make_unique<Converter>("EUC-JP");
        char bytes[3] = {static_cast<char>(kEucJpThreeByteLead), static_cast<char>(unit >> 8),
                         static_cast<char>(unit & 0xFF)};
        return eucJp->decode(bytes, 3);
    }

    // The bytes of a single-byte or double-byte set, written at p.
    char *byteUnit(const UnitTable *t, uint16_t unit, char *p) {
        bool plainEucJp = t->eucJp && !eucJpLead && unit != kEucJpThreeByteLead &&
                          !(unit >= 0xA1 && unit <= 0xDF);
        if (!t->eucJp || plainEucJp) {
            if (unit <= 0xFF) return putPacked(t->singleUtf8[unit], t->single[unit], p);
            if (!t->pairs.empty() && unit >= 0x8000)
                return putPacked(t->pairsUtf8[unit], t->pairs[unit], p);
        }
        std::string slow;
        byteUnitSlow(t, unit, slow);
        memcpy(p, slow.data(), slow.size());
        return p + slow.size();
    }

    void byteUnitSlow(const UnitTable *t, uint16_t unit, std::string &out) {
        if (t->eucJp) {
            if (eucJpLead) {
                eucJpLead = false;
                if (unit > 0xFF) {
                    appendUtf8(eucJpThreeBytes(unit), out);
                    return;
                }
                appendUtf8(kReplacement, out);
            }
            if (unit == kEucJpThreeByteLead) {
                eucJpLead = true;
                return;
            }
            if (unit >= 0xA1 && unit <= 0xDF) {  // after the single shift
                appendUtf8(katakana(unit), out);
                return;
            }
        }
        if (unit <= 0xFF) {
            appendUtf8(t->single[unit], out);
        } else if (isJisCode(unit)) {
            appendUtf8(jisCode(unit), out);
        } else if (!t->pairs.empty() && unit >= 0x8000) {
            appendUtf8(t->pairs[unit], out);
        } else {
            appendUtf8(t->single[unit >> 8], out);
            appendUtf8(t->single[unit & 0xFF], out);
        }
    }
};

TextDecoder::TextDecoder() : state_(std::make_unique<State>()) {}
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
    size_t start = out.size();
    out.resize(start + kMaxUtf8PerUnit * count);
    char *p = &out[start];
    if (t->eucJp) {
        for (uint32_t i = 0; i < count; ++i)
            p = s.byteUnit(t, units[i], p);
    } else {
        // Single bytes and pairs straight from the packed tables; the rest
        // (JIS X 0208 codes, units beyond the tables) one by one.
        const bool pairs = !t->pairs.empty();
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t unit = units[i];
            uint32_t packed = unit <= 0xFF                ? t->singleUtf8[unit]
                              : (pairs && unit >= 0x8000) ? t->pairsUtf8[unit]
                                                          : 0;
            if (packed != 0) {
                p[0] = static_cast<char>(packed);
                p[1] = static_cast<char>(packed >> 8);
                p[2] = static_cast<char>(packed >> 16);
                p += packed >> 24;
            } else {
                p = s.byteUnit(t, unit, p);
            }
        }
    }
    out.resize(static_cast<size_t>(p - out.data()));
}

void TextDecoder::finish(std::string &out) {
    state_->flushHeld(out);
}

}  // namespace tfhost
