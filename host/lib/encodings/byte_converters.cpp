// Byte converters: ICU's, glibc iconv's for the few encodings ICU lacks or
// maps differently from iconv (with the designations of its ISO-2022
// encodings kept, so a copy stands where the original stands, and GB18030's
// four-byte sequences read whole), the one-line user-defined set, the Mac
// pages the host maps itself, and the EBCDIC pages the filter has no reader
// for, their controls read as its EBCDIC reader reads them.

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "encodings/byte_converter.h"
#include "encodings/mac_tables.h"

namespace tfhost {

namespace {

const char kReplacementUtf8[] = "\xEF\xBF\xBD";  // U+FFFD
const UChar kReplacement = 0xFFFD;
const char kIconvPrefix[] = "iconv:";
const char kUserDefined[] = "x-user-defined";
const char kIso2022Kr[] = "ISO-2022-KR";
const char kEbcdicPrefix[] = "ebcdic:";
const char kTablePrefix[] = "table:";
const uint32_t kUserDefinedBase = 0xF780;  // for byte 0x80
// UTF-8 bytes written per pass into a fixed area before they are appended.
const size_t kBytesPerPass = 1 << 16;

void appendCodePoint(uint32_t cp, std::string &out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// U+FFFD in out[from, to).
uint64_t replacementsIn(const std::string &out, size_t from, size_t to) {
    uint64_t n = 0;
    for (size_t at = out.find(kReplacementUtf8, from); at != std::string::npos && at + 3 <= to;
         at = out.find(kReplacementUtf8, at + 3))
        ++n;
    return n;
}

// UTF-16 units as UTF-8, a pair's high half held in high until its low half
// comes; an unpaired half becomes U+FFFD.
void appendUtf16(const UChar *units, size_t count, UChar &high, std::string &out) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = units[i];
        if (high != 0) {
            UChar first = high;
            high = 0;
            if (isLowSurrogate(u)) {
                appendCodePoint(0x10000 + ((first - 0xD800u) << 10) + (u - 0xDC00u), out);
                continue;
            }
            out += kReplacementUtf8;
        }
        if (isHighSurrogate(u)) {
            high = static_cast<UChar>(u);
            continue;
        }
        appendCodePoint(isLowSurrogate(u) ? kReplacement : u, out);
    }
}

// UTF-8 bytes of units (a pair counted at its low half).
size_t utf8Length(const UChar *units, size_t count) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = units[i];
        n += u < 0x80 ? 1 : u < 0x800 ? 2 : isHighSurrogate(u) ? 0 : isLowSurrogate(u) ? 4 : 3;
    }
    return n;
}

// ICU: the encoding's converter to UTF-16, then UTF-8. Every malformed or
// unmappable sequence becomes one U+FFFD (ICU's own substitution gives
// U+001A for some single-byte sets), noted where it stands.
class IcuConverter : public ByteConverter {
  public:
    explicit IcuConverter(UConverter *from) : from_(from) {}
    ~IcuConverter() override { ucnv_close(from_); }

    static std::unique_ptr<ByteConverter> open(const std::string &name) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *from = ucnv_open(name.c_str(), &err);
        if (U_FAILURE(err)) return nullptr;
        auto converter = std::make_unique<IcuConverter>(from);
        if (!converter->callBack()) return nullptr;
        return converter;
    }

    std::unique_ptr<ByteConverter> clone() const override {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *from = ucnv_clone(from_, &err);
        if (U_FAILURE(err)) {
            if (from) ucnv_close(from);
            return nullptr;
        }
        std::unique_ptr<IcuConverter> copy(new IcuConverter(*this, from));
        if (!copy->callBack()) return nullptr;
        return copy;
    }

    size_t pending() const override {
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = ucnv_toUCountPending(from_, &err);
        return U_SUCCESS(err) && n > 0 ? static_cast<size_t>(n) : 0;
    }

  protected:
    void decode(const char *bytes, size_t size, bool last, std::string &out) override {
        static const char kNothing = 0;  // ICU takes no null source, even an empty one
        const char *source = size != 0 ? bytes : &kNothing, *sourceEnd = source + size;
        piece_ = source;
        out_ = &out;
        for (;;) {
            UChar *target = units_;
            UErrorCode err = U_ZERO_ERROR;
            ucnv_toUnicode(from_, &target, units_ + kUnits, &source, sourceEnd, nullptr, last,
                           &err);
            appendUtf16(units_, static_cast<size_t>(target - units_), high_, out);
            if (err != U_BUFFER_OVERFLOW_ERROR) break;
        }
        if (last) {
            if (high_ != 0) out += kReplacementUtf8;
            restart();
        }
        out_ = nullptr;
    }
    void restart() override {
        ucnv_resetToUnicode(from_);
        high_ = 0;
    }

  private:
    IcuConverter(const IcuConverter &other, UConverter *from)
        : ByteConverter(other), from_(from), high_(other.high_) {}

    // This converter's callback, with this object to note what it replaces.
    bool callBack() {
        UErrorCode err = U_ZERO_ERROR;
        ucnv_setToUCallBack(from_, substitute, this, nullptr, nullptr, &err);
        return U_SUCCESS(err);
    }

    static void substitute(const void *context, UConverterToUnicodeArgs *args, const char *,
                           int32_t length, UConverterCallbackReason reason, UErrorCode *err) {
        if (reason > UCNV_IRREGULAR) return;
        auto *self = static_cast<IcuConverter *>(const_cast<void *>(context));
        *err = U_ZERO_ERROR;
        if (self->out_ != nullptr) {
            // The bytes end where the converter stands in the piece; the
            // U+FFFD goes after the units it has written this pass.
            int64_t offset =
                static_cast<int64_t>(self->pieceOffset()) + (args->source - self->piece_) - length;
            size_t units = static_cast<size_t>(args->target - self->units_);
            size_t at =
                self->out_->size() + (units <= kUnits ? utf8Length(self->units_, units) : 0);
            self->unreadable(offset, at);
        }
        ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
    }

    static const size_t kUnits = 4096;  // UTF-16 units a pass
    UConverter *from_;
    UChar units_[kUnits];
    UChar high_ = 0;  // a pair's high half, its low half in the next pass
    // While a piece is decoded: its first byte and the text it is appended to.
    const char *piece_ = nullptr;
    std::string *out_ = nullptr;
};

const char kEscape = 0x1B;
const char kShiftOut = 0x0E;
const char kShiftIn = 0x0F;

// The state of an ISO-2022 text: the latest designation of each of the four
// graphic sets, and whether G1 is shifted in. Bytes that, given to a fresh
// converter, put it in that state.
class Iso2022State {
  public:
    // An escape sequence or shift (controlLength bytes) the converter took as
    // one: it consumed them and wrote nothing.
    void note(const char *bytes, size_t size) {
        if (bytes[0] == kShiftOut || bytes[0] == kShiftIn) {
            shifted_ = bytes[0] == kShiftOut;
            return;
        }
        if (size < 3) return;  // no designation (ESC N, ESC O)
        int set = graphicSet(bytes + 1, size - 2);
        if (set >= 0) designations_[set].assign(bytes, size);
    }
    std::string replay() const {
        std::string bytes;
        for (const std::string &d : designations_)
            bytes += d;
        if (shifted_) bytes += kShiftOut;
        return bytes;
    }

    // The length of the escape sequence or shift at bytes (ESC, its
    // intermediate bytes 0x20..0x2F and a final byte; SO or SI alone); 0 when
    // size bytes end before it does.
    static size_t controlLength(const char *bytes, size_t size) {
        if (bytes[0] != kEscape) return 1;
        size_t end = 1;
        while (end < size && bytes[end] >= 0x20 && bytes[end] <= 0x2F)
            ++end;
        return end < size ? end + 1 : 0;
    }
    static bool isControl(char b) { return b == kEscape || b == kShiftOut || b == kShiftIn; }

  private:
    // The set an escape's intermediate bytes designate: ( ) * + for 94-sets
    // (after $ for 94x94 sets, and $ alone for G0), - . / for 96-sets.
    static int graphicSet(const char *intermediates, size_t n) {
        if (intermediates[0] == '$') {
            if (n == 1) return 0;
            ++intermediates;
        }
        const char *sets = "()*+";
        const char *at = std::strchr(sets, intermediates[0]);
        if (at != nullptr && *at != '\0') return static_cast<int>(at - sets);
        if (intermediates[0] >= '-' && intermediates[0] <= '/') return intermediates[0] - ',';
        return -1;
    }

    std::string designations_[4];
    bool shifted_ = false;
};

// What a converter does with bytes iconv rejects at in (left of them, the
// input ended after them when last): their text appended to out; how many it
// consumed, at least one. *replaced: the text is a U+FFFD for them.
using Unmapped = size_t (*)(const unsigned char *in, size_t left, std::string &out, bool *replaced);

// One U+FFFD for the first byte; the next is read afresh.
size_t replaceFirstByte(const unsigned char *, size_t, std::string &out, bool *replaced) {
    out += kReplacementUtf8;
    *replaced = true;
    return 1;
}

// GB18030, as glibc reads it: the 2022 edition. The 2005 edition gave 18
// characters four-byte forms that the 2022 edition leaves unmapped (it gives
// them two-byte ones); those forms are read as the 2005 edition reads them.
struct FourByteForm {
    uint32_t bytes;
    uint32_t codePoint;
};
const FourByteForm kGb18030Edition2005[] = {
    {0x82359037, 0x9FB4}, {0x82359038, 0x9FB5}, {0x82359039, 0x9FB6}, {0x82359130, 0x9FB7},
    {0x82359131, 0x9FB8}, {0x82359132, 0x9FB9}, {0x82359133, 0x9FBA}, {0x82359134, 0x9FBB},
    {0x84318236, 0xFE10}, {0x84318237, 0xFE11}, {0x84318238, 0xFE12}, {0x84318239, 0xFE13},
    {0x84318330, 0xFE14}, {0x84318331, 0xFE15}, {0x84318332, 0xFE16}, {0x84318333, 0xFE17},
    {0x84318334, 0xFE18}, {0x84318335, 0xFE19},
};

// A well-formed four-byte sequence is one character: one of those 18, or one
// U+FFFD, never a U+FFFD and digits.
size_t gb18030Unmapped(const unsigned char *in, size_t left, std::string &out, bool *replaced) {
    auto isDigit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
    auto isLead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
    if (left < 4 || !isLead(in[0]) || !isDigit(in[1]) || !isLead(in[2]) || !isDigit(in[3]))
        return replaceFirstByte(in, left, out, replaced);
    uint32_t bytes = uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | in[3];
    uint32_t cp = 0xFFFD;
    for (const FourByteForm &f : kGb18030Edition2005)
        if (f.bytes == bytes) cp = f.codePoint;
    *replaced = cp == 0xFFFD;
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// glibc iconv. A copy is a fresh descriptor holding the same unfinished
// sequence and, for ISO-2022, given the designations made so far.
class IconvConverter : public ByteConverter {
  public:
    IconvConverter(std::string name, iconv_t cd) : name_(std::move(name)), cd_(cd) {
        iso2022_ = name_.compare(0, 8, "ISO-2022") == 0;
        if (name_ == "GB18030") unmapped_ = gb18030Unmapped;
    }
    ~IconvConverter() override { iconv_close(cd_); }

    static std::unique_ptr<ByteConverter> open(const std::string &name) {
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
        return std::make_unique<IconvConverter>(name, cd);
    }

    std::unique_ptr<ByteConverter> clone() const override {
        std::unique_ptr<ByteConverter> copy = open(name_);
        if (!copy) return copy;
        auto &c = static_cast<IconvConverter &>(*copy);
        c.copyReading(*this);
        c.held_ = held_;
        c.state_ = state_;
        c.restoreState();
        return copy;
    }

    size_t pending() const override { return held_.size(); }

  protected:
    void decode(const char *bytes, size_t size, bool last, std::string &out) override {
        heldFrom_ = static_cast<int64_t>(pieceOffset()) - static_cast<int64_t>(held_.size());
        held_.append(bytes, size);
        char *in = &held_[0];
        size_t inLeft = held_.size();
        while (inLeft > 0) {
            // ISO-2022: each escape sequence and shift on its own, so that
            // only those the converter takes are noted (glibc passes others
            // through as text), and the text between them.
            if (iso2022_ && Iso2022State::isControl(*in)) {
                if (!takeControl(in, inLeft, last, out)) break;
                continue;
            }
            size_t span = inLeft;
            if (iso2022_) {
                const char *control = std::find_if(in, in + inLeft, Iso2022State::isControl);
                span = static_cast<size_t>(control - in);
            }
            if (!convertSpan(in, inLeft, span, last, out)) break;
        }
        held_.erase(0, held_.size() - inLeft);
        if (last) restart();
    }
    void restart() override {
        held_.clear();
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        state_ = Iso2022State();
    }

  private:
    // Convert span bytes at in (inLeft of them before the end of held_);
    // false when the rest waits for the next piece.
    bool convertSpan(char *&in, size_t &inLeft, size_t span, bool last, std::string &out) {
        char area[kBytesPerPass];
        size_t spanLeft = span;
        while (spanLeft > 0) {
            char *target = area;
            size_t targetLeft = sizeof area;
            char *from = in;
            size_t done = iconv(cd_, &in, &spanLeft, &target, &targetLeft);
            inLeft -= static_cast<size_t>(in - from);
            out.append(area, static_cast<size_t>(target - area));
            if (done != static_cast<size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            // A sequence cut by the end of the piece waits; one cut by an
            // escape or shift is malformed, as is one cut by the end of the input.
            if (errno == EINVAL && !last && spanLeft == inLeft) return false;
            bool replaced = false;
            size_t at = out.size();
            size_t taken =
                unmapped_(reinterpret_cast<const unsigned char *>(in), spanLeft, out, &replaced);
            if (replaced) unreadable(heldFrom_ + (in - &held_[0]), at);
            in += taken;
            inLeft -= taken;
            spanLeft -= taken;
        }
        return true;
    }

    // The escape sequence or shift at in, noted when the converter takes it
    // alone, else read with the text after it; false when it is cut by the
    // end of the piece.
    bool takeControl(char *&in, size_t &inLeft, bool last, std::string &out) {
        size_t length = Iso2022State::controlLength(in, inLeft);
        if (length == 0 && !last) return false;
        if (length == 0) length = inLeft;
        std::string control(in, length);
        // ESC $ ( @, A and B are also tried as ESC $ @, A and B: the same
        // designations in the short form, the only one glibc takes (and not
        // the one some writers use).
        std::string shortForm = control;
        if (length == 4 && in[1] == '$' && in[2] == '(' && in[3] >= '@' && in[3] <= 'B')
            shortForm.erase(2, 1);
        if (takesDesignation(shortForm) || (shortForm != control && takesDesignation(control))) {
            in += length;
            inLeft -= length;
            return true;
        }
        const char *next = std::find_if(in + 1, in + inLeft, Iso2022State::isControl);
        return convertSpan(in, inLeft, static_cast<size_t>(next - in), last, out);
    }

    // Whether the descriptor consumes control whole and writes nothing: a
    // designation or shift, noted. Else it stands as it stood.
    bool takesDesignation(std::string control) {
        char area[64];
        char *in = &control[0], *target = area;
        size_t inLeft = control.size(), targetLeft = sizeof area;
        size_t done = iconv(cd_, &in, &inLeft, &target, &targetLeft);
        if (done != static_cast<size_t>(-1) && inLeft == 0 && target == area) {
            state_.note(control.data(), control.size());
            return true;
        }
        restoreState();
        return false;
    }

    // The descriptor back at its start, then given the designations noted.
    void restoreState() {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string bytes = state_.replay();
        char *in = &bytes[0];
        size_t inLeft = bytes.size();
        char area[64];
        char *target = area;
        size_t targetLeft = sizeof area;
        iconv(cd_, &in, &inLeft, &target, &targetLeft);
    }

    std::string name_;
    iconv_t cd_;
    std::string held_;      // bytes of a sequence not yet complete
    int64_t heldFrom_ = 0;  // the offset of held_[0] in the converter's input
    bool iso2022_ = false;
    Iso2022State state_;
    Unmapped unmapped_ = replaceFirstByte;
};

// ISO-2022-KR: ASCII, and after SO the KS X 1001 codes, read through the
// same table as EUC-KR (the code with the high bits of its bytes set). The
// designation ESC $ ) C is taken wherever it stands; a line end ends a shift,
// as the encoding shifts in before every line end.
class Iso2022KrConverter : public ByteConverter {
  public:
    explicit Iso2022KrConverter(std::unique_ptr<ByteConverter> eucKr) : eucKr_(std::move(eucKr)) {}

    static std::unique_ptr<ByteConverter> open() {
        std::unique_ptr<ByteConverter> eucKr = IcuConverter::open(kEucKrTable);
        if (!eucKr) return nullptr;
        return std::make_unique<Iso2022KrConverter>(std::move(eucKr));
    }

    std::unique_ptr<ByteConverter> clone() const override {
        std::unique_ptr<ByteConverter> table = eucKr_->clone();
        if (!table) return nullptr;
        auto copy = std::make_unique<Iso2022KrConverter>(std::move(table));
        copy->copyReading(*this);
        copy->held_ = held_;
        copy->shifted_ = shifted_;
        return copy;
    }

    size_t pending() const override { return held_.size(); }

  protected:
    void decode(const char *bytes, size_t size, bool last, std::string &out) override {
        int64_t heldFrom = static_cast<int64_t>(pieceOffset()) - static_cast<int64_t>(held_.size());
        held_.append(bytes, size);
        Euc euc;  // what goes to the EUC-KR table next
        size_t i = 0;
        for (; i < held_.size(); ++i) {
            uint8_t b = static_cast<uint8_t>(held_[i]);
            size_t left = held_.size() - i;
            int64_t offset = heldFrom + static_cast<int64_t>(i);
            if (b == kEscape && left < sizeof kDesignation - 1 && !last &&
                held_.compare(i, left, kDesignation, left) == 0)
                break;  // a designation cut by the end of the piece
            if (b == kEscape && held_.compare(i, sizeof kDesignation - 1, kDesignation) == 0) {
                i += sizeof kDesignation - 2;
            } else if (b == kShiftOut || b == kShiftIn) {
                shifted_ = b == kShiftOut;
            } else if (shifted_ && b >= 0x21 && b <= 0x7E) {
                if (left < 2 && !last) break;  // a code cut by the end of the piece
                uint8_t cell = left < 2 ? 0 : static_cast<uint8_t>(held_[i + 1]);
                if (cell < 0x21 || cell > 0x7E) {
                    replace(euc, offset, out);
                    continue;
                }
                euc.add(static_cast<char>(b | 0x80), offset);
                euc.add(static_cast<char>(cell | 0x80), offset + 1);
                ++i;
            } else if (b >= 0x80) {
                replace(euc, offset, out);
            } else {
                if (b == '\n' || b == '\r') shifted_ = false;
                euc.add(static_cast<char>(b), offset);
            }
        }
        toTable(euc, out);
        held_.erase(0, i);
        if (last) {
            held_.clear();
            shifted_ = false;
        }
    }
    void restart() override {
        eucKr_->reset();
        held_.clear();
        shifted_ = false;
    }

  private:
    static constexpr char kDesignation[] = "\x1B$)C";
    static constexpr const char *kEucKrTable = "windows-949";

    // EUC-KR bytes for the table, each with the offset of the byte it stands for.
    struct Euc {
        std::string bytes;
        std::vector<int64_t> offsets;
        void add(char b, int64_t offset) {
            bytes += b;
            offsets.push_back(offset);
        }
    };

    // What waits for the table, through it; codes it has no character for
    // are noted at their offsets.
    void toTable(Euc &euc, std::string &out) {
        if (euc.bytes.empty()) return;
        ConverterReading before = eucKr_->reading();
        size_t at = out.size();
        eucKr_->convert(euc.bytes.data(), euc.bytes.size(), false, out);
        const ConverterReading &after = eucKr_->reading();
        for (uint64_t n = before.unreadable; n < after.unreadable; ++n) {
            // Only the table's first unreadable byte is known; the first of
            // this converter's is in one pass at most.
            int64_t inTable = after.firstUnreadable - static_cast<int64_t>(before.bytes);
            bool known = inTable >= 0 && static_cast<size_t>(inTable) < euc.offsets.size();
            unreadable(known ? euc.offsets[static_cast<size_t>(inTable)] : euc.offsets[0], at);
        }
        euc.bytes.clear();
        euc.offsets.clear();
    }

    // One U+FFFD for the byte at offset, after what is waiting for the table.
    void replace(Euc &euc, int64_t offset, std::string &out) {
        toTable(euc, out);
        unreadable(offset, out.size());
        out += kReplacementUtf8;
    }

    std::unique_ptr<ByteConverter> eucKr_;
    std::string held_;  // a designation or a code cut by the end of a piece
    bool shifted_ = false;
};

// ASCII, and every other byte to a private-use character of its own.
class UserDefinedConverter : public ByteConverter {
  public:
    std::unique_ptr<ByteConverter> clone() const override {
        return std::make_unique<UserDefinedConverter>(*this);
    }
    size_t pending() const override { return 0; }

  protected:
    void decode(const char *bytes, size_t size, bool, std::string &out) override {
        for (size_t i = 0; i < size; ++i) {
            uint8_t b = static_cast<uint8_t>(bytes[i]);
            appendCodePoint(b < 0x80 ? b : kUserDefinedBase + (b - 0x80), out);
        }
    }
    void restart() override {}
};

// The UTF-8 of each byte of a stateless single-byte encoding.
using ByteTable = std::array<std::string, 256>;

// A stateless single-byte encoding through a table of each byte's UTF-8,
// made once when opened and shared by the copies.
class ByteTableConverter : public ByteConverter {
  public:
    explicit ByteTableConverter(std::shared_ptr<const ByteTable> table)
        : table_(std::move(table)) {}

    std::unique_ptr<ByteConverter> clone() const override {
        return std::make_unique<ByteTableConverter>(*this);
    }
    size_t pending() const override { return 0; }

  protected:
    void decode(const char *bytes, size_t size, bool, std::string &out) override {
        const ByteTable &t = *table_;
        for (size_t i = 0; i < size; ++i) {
            const std::string &text = t[static_cast<uint8_t>(bytes[i])];
            if (text == kReplacementUtf8)
                unreadable(static_cast<int64_t>(pieceOffset() + i), out.size());
            out += text;
        }
    }
    void restart() override {}

  private:
    std::shared_ptr<const ByteTable> table_;
};

// A Mac page of mac_tables.h: ASCII, and the upper half from its table.
std::unique_ptr<ByteConverter> openMacTable(const std::string &name) {
    const uint16_t *upper = macUpperHalf(name.c_str());
    if (upper == nullptr) return nullptr;
    auto table = std::make_shared<ByteTable>();
    for (uint32_t b = 0; b < 256; ++b)
        appendCodePoint(b < 0x80 ? b : upper[b - 0x80], (*table)[b]);
    return std::make_unique<ByteTableConverter>(std::move(table));
}

// EBCDIC controls as the filter's EBCDIC reader reads them: the tabs, the
// form feed, and NL or LF as a line end (CR is dropped, so CR LF is one).
const uint8_t kEbcdicFirstGraphic = 0x40, kEbcdicLastGraphic = 0xFE;
const char *ebcdicControl(uint8_t b) {
    switch (b) {
        case 0x05:
        case 0x29:
            return "\t";
        case 0x0C:
            return "\f";
        case 0x15:
        case 0x25:
            return "\n";
        default:
            return "";  // every other control is dropped
    }
}

// An EBCDIC page the filter has no reader for: its graphic bytes through the
// named converter, its controls as the filter reads those of the pages it has.
std::unique_ptr<ByteConverter> openEbcdicPage(const std::string &name) {
    std::unique_ptr<ByteConverter> page = openByteConverter(name);
    if (!page) return nullptr;
    auto table = std::make_shared<ByteTable>();
    for (int b = 0; b < 256; ++b) {
        if (b < kEbcdicFirstGraphic || b > kEbcdicLastGraphic) {
            (*table)[b] = ebcdicControl(static_cast<uint8_t>(b));
            continue;
        }
        char byte = static_cast<char>(b);
        page->convert(&byte, 1, true, (*table)[b]);
    }
    return std::make_unique<ByteTableConverter>(std::move(table));
}

}  // namespace

void ByteConverter::convert(const char *bytes, size_t size, bool last, std::string &out) {
    size_t start = out.size();
    uint64_t unreadableBefore = reading_.unreadable, standingBefore = reading_.standing;
    bool firstBefore = reading_.firstUnreadable >= 0;
    decode(bytes, size, last, out);
    reading_.bytes += size;
    // Every U+FFFD written that no unreadable byte explains stood in the input.
    uint64_t written = replacementsIn(out, start, out.size());
    uint64_t replaced = reading_.unreadable - unreadableBefore;
    reading_.standing += written > replaced ? written - replaced : 0;
    if (firstBefore) return;
    if (reading_.firstUnreadable < 0)
        reading_.standingBeforeFirst = reading_.standing;
    else
        reading_.standingBeforeFirst =
            standingBefore + replacementsIn(out, start, std::max(start, firstAt_));
}

void ByteConverter::reset() {
    reading_ = ConverterReading();
    restart();
}

void ByteConverter::unreadable(int64_t offset, size_t at) {
    ++reading_.unreadable;
    if (reading_.firstUnreadable >= 0) return;
    reading_.firstUnreadable = std::max<int64_t>(0, offset);
    firstAt_ = at;
}

bool readsEbcdicPage(const std::string &name) {
    return name.compare(0, sizeof kEbcdicPrefix - 1, kEbcdicPrefix) == 0;
}

std::string pageConverterName(const std::string &name) {
    return readsEbcdicPage(name) ? name.substr(sizeof kEbcdicPrefix - 1) : name;
}

std::unique_ptr<ByteConverter> openPageConverter(const std::string &name) {
    if (readsEbcdicPage(name)) return IcuConverter::open(pageConverterName(name));
    return openByteConverter(name);
}

std::unique_ptr<ByteConverter> openByteConverter(const std::string &name) {
    const size_t prefix = sizeof kIconvPrefix - 1;
    if (name.compare(0, prefix, kIconvPrefix) == 0)
        return IconvConverter::open(name.substr(prefix));
    if (readsEbcdicPage(name)) return openEbcdicPage(pageConverterName(name));
    if (name.compare(0, sizeof kTablePrefix - 1, kTablePrefix) == 0)
        return openMacTable(name.substr(sizeof kTablePrefix - 1));
    if (name == kUserDefined) return std::make_unique<UserDefinedConverter>();
    if (name == kIso2022Kr) return Iso2022KrConverter::open();
    return IcuConverter::open(name);
}

}  // namespace tfhost
