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
// UTF-16 units between the two halves of an ICU conversion.
const size_t kPivotUnits = 4096;

// Every malformed or unmappable sequence becomes one U+FFFD (ICU's own
// substitution gives U+001A for some single-byte sets).
void substituteReplacement(const void *, UConverterToUnicodeArgs *args, const char *, int32_t,
                           UConverterCallbackReason reason, UErrorCode *err) {
    if (reason > UCNV_IRREGULAR) return;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

// ICU: the encoding's converter to UTF-16, ICU's UTF-8 converter from it.
class IcuConverter : public ByteConverter {
  public:
    IcuConverter(UConverter *from, UConverter *toUtf8) : from_(from), toUtf8_(toUtf8) {}
    ~IcuConverter() override {
        ucnv_close(from_);
        ucnv_close(toUtf8_);
    }

    static std::unique_ptr<ByteConverter> open(const std::string &name) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *from = ucnv_open(name.c_str(), &err);
        if (U_FAILURE(err)) return nullptr;
        UConverter *toUtf8 = ucnv_open("UTF-8", &err);
        ucnv_setToUCallBack(from, substituteReplacement, nullptr, nullptr, nullptr, &err);
        if (U_FAILURE(err)) {
            ucnv_close(from);
            if (toUtf8) ucnv_close(toUtf8);
            return nullptr;
        }
        return std::make_unique<IcuConverter>(from, toUtf8);
    }

    void convert(const char *bytes, size_t size, bool last, std::string &out) override {
        static const char kNothing = 0;  // ICU takes no null source, even an empty one
        const char *source = size != 0 ? bytes : &kNothing, *sourceEnd = source + size;
        char area[kBytesPerPass];
        // The pivot is empty between calls: each call converts until its
        // source is used up and the pivot drained.
        UChar *pivotSource = pivot_, *pivotTarget = pivot_;
        for (;;) {
            char *target = area;
            UErrorCode err = U_ZERO_ERROR;
            ucnv_convertEx(toUtf8_, from_, &target, area + sizeof area, &source, sourceEnd, pivot_,
                           &pivotSource, &pivotTarget, pivot_ + kPivotUnits, false, last, &err);
            out.append(area, static_cast<size_t>(target - area));
            if (err != U_BUFFER_OVERFLOW_ERROR) break;
        }
        if (last) {
            ucnv_resetToUnicode(from_);
            ucnv_resetFromUnicode(toUtf8_);
        }
    }

    std::unique_ptr<ByteConverter> clone() const override {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *from = ucnv_clone(from_, &err);
        UConverter *toUtf8 = ucnv_clone(toUtf8_, &err);
        if (U_FAILURE(err)) {
            if (from) ucnv_close(from);
            if (toUtf8) ucnv_close(toUtf8);
            return nullptr;
        }
        return std::make_unique<IcuConverter>(from, toUtf8);
    }

  private:
    UConverter *from_;
    UConverter *toUtf8_;
    UChar pivot_[kPivotUnits];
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
// consumed, at least one.
using Unmapped = size_t (*)(const unsigned char *in, size_t left, std::string &out);

// One U+FFFD for the first byte; the next is read afresh.
size_t replaceFirstByte(const unsigned char *, size_t, std::string &out) {
    out += kReplacementUtf8;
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
size_t gb18030Unmapped(const unsigned char *in, size_t left, std::string &out) {
    auto isDigit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
    auto isLead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
    if (left < 4 || !isLead(in[0]) || !isDigit(in[1]) || !isLead(in[2]) || !isDigit(in[3]))
        return replaceFirstByte(in, left, out);
    uint32_t bytes = uint32_t{in[0]} << 24 | uint32_t{in[1]} << 16 | uint32_t{in[2]} << 8 | in[3];
    uint32_t cp = 0xFFFD;
    for (const FourByteForm &f : kGb18030Edition2005)
        if (f.bytes == bytes) cp = f.codePoint;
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

    void convert(const char *bytes, size_t size, bool last, std::string &out) override {
        size_t tail = held_.size() < 3 ? 0 : held_.size() - 3;
        held_.append(bytes, size);
        if (iso2022_) shortenDesignations(tail);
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
        if (last) {
            held_.clear();
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            state_ = Iso2022State();
        }
    }

    std::unique_ptr<ByteConverter> clone() const override {
        std::unique_ptr<ByteConverter> copy = open(name_);
        if (!copy) return copy;
        auto &c = static_cast<IconvConverter &>(*copy);
        c.held_ = held_;
        c.state_ = state_;
        c.restoreState();
        return copy;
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
            size_t taken = unmapped_(reinterpret_cast<const unsigned char *>(in), spanLeft, out);
            in += taken;
            inLeft -= taken;
            spanLeft -= taken;
        }
        return true;
    }

    // The escape sequence or shift at in, given to the converter alone and
    // noted when it takes it; false when it is cut by the end of the piece.
    bool takeControl(char *&in, size_t &inLeft, bool last, std::string &out) {
        size_t length = Iso2022State::controlLength(in, inLeft);
        if (length == 0 && !last) return false;
        if (length == 0) length = inLeft;
        char area[64];
        char *target = area, *from = in;
        size_t targetLeft = sizeof area, left = length;
        size_t done = iconv(cd_, &in, &left, &target, &targetLeft);
        size_t written = static_cast<size_t>(target - area);
        inLeft -= static_cast<size_t>(in - from);
        out.append(area, written);
        if (done != static_cast<size_t>(-1) && written == 0) state_.note(from, length);
        if (in != from) return true;
        // Not taken alone: a single shift, which needs the character after
        // it, or bytes the converter rejects. Read with the text up to the next
        // escape or shift.
        const char *next = std::find_if(in + length, in + inLeft, Iso2022State::isControl);
        return convertSpan(in, inLeft, static_cast<size_t>(next - in), last, out);
    }

    // ESC $ ( @, A and B in held_ from `from` on as ESC $ @, A and B: the
    // same designations in the short form, the only one glibc takes (and
    // not the one some writers use).
    void shortenDesignations(size_t from) {
        for (size_t at = held_.find("\x1B$(", from); at != std::string::npos;
             at = held_.find("\x1B$(", at + 1))
            if (at + 3 < held_.size() && held_[at + 3] >= '@' && held_[at + 3] <= 'B')
                held_.erase(at + 2, 1);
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
    std::string held_;  // bytes of a sequence not yet complete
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

    void convert(const char *bytes, size_t size, bool last, std::string &out) override {
        held_.append(bytes, size);
        std::string euc;  // what goes to the EUC-KR table next
        size_t i = 0;
        for (; i < held_.size(); ++i) {
            uint8_t b = static_cast<uint8_t>(held_[i]);
            size_t left = held_.size() - i;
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
                    replace(euc, out);
                    continue;
                }
                euc += static_cast<char>(b | 0x80);
                euc += static_cast<char>(cell | 0x80);
                ++i;
            } else if (b >= 0x80) {
                replace(euc, out);
            } else {
                if (b == '\n' || b == '\r') shifted_ = false;
                euc += static_cast<char>(b);
            }
        }
        eucKr_->convert(euc.data(), euc.size(), false, out);
        held_.erase(0, i);
        if (last) {
            held_.clear();
            shifted_ = false;
        }
    }

    std::unique_ptr<ByteConverter> clone() const override {
        std::unique_ptr<ByteConverter> table = eucKr_->clone();
        if (!table) return nullptr;
        auto copy = std::make_unique<Iso2022KrConverter>(std::move(table));
        copy->held_ = held_;
        copy->shifted_ = shifted_;
        return copy;
    }

  private:
    static constexpr char kDesignation[] = "\x1B$)C";
    static constexpr const char *kEucKrTable = "windows-949";

    // One U+FFFD after what is waiting for the table.
    void replace(std::string &euc, std::string &out) {
        eucKr_->convert(euc.data(), euc.size(), false, out);
        euc.clear();
        out += kReplacementUtf8;
    }

    std::unique_ptr<ByteConverter> eucKr_;
    std::string held_;  // a designation or a code cut by the end of a piece
    bool shifted_ = false;
};

// ASCII, and every other byte to a private-use character of its own.
class UserDefinedConverter : public ByteConverter {
  public:
    void convert(const char *bytes, size_t size, bool, std::string &out) override {
        for (size_t i = 0; i < size; ++i) {
            uint8_t b = static_cast<uint8_t>(bytes[i]);
            if (b < 0x80) {
                out += static_cast<char>(b);
            } else {
                uint32_t cp = kUserDefinedBase + (b - 0x80);
                out += static_cast<char>(0xE0 | cp >> 12);
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
    }
    std::unique_ptr<ByteConverter> clone() const override {
        return std::make_unique<UserDefinedConverter>();
    }
};

// The UTF-8 of each byte of a stateless single-byte encoding.
using ByteTable = std::array<std::string, 256>;

// A stateless single-byte encoding through a table of each byte's UTF-8,
// made once when opened and shared by the copies.
class ByteTableConverter : public ByteConverter {
  public:
    explicit ByteTableConverter(std::shared_ptr<const ByteTable> table)
        : table_(std::move(table)) {}

    void convert(const char *bytes, size_t size, bool, std::string &out) override {
        const ByteTable &t = *table_;
        for (size_t i = 0; i < size; ++i)
            out += t[static_cast<uint8_t>(bytes[i])];
    }
    std::unique_ptr<ByteConverter> clone() const override {
        return std::make_unique<ByteTableConverter>(table_);
    }

  private:
    std::shared_ptr<const ByteTable> table_;
};

void appendUtf8(uint32_t cp, std::string &out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A Mac page of mac_tables.h: ASCII, and the upper half from its table.
std::unique_ptr<ByteConverter> openMacTable(const std::string &name) {
    const uint16_t *upper = macUpperHalf(name.c_str());
    if (upper == nullptr) return nullptr;
    auto table = std::make_shared<ByteTable>();
    for (uint32_t b = 0; b < 256; ++b)
        appendUtf8(b < 0x80 ? b : upper[b - 0x80], (*table)[b]);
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

std::unique_ptr<ByteConverter> openByteConverter(const std::string &name) {
    const size_t prefix = sizeof kIconvPrefix - 1;
    if (name.compare(0, prefix, kIconvPrefix) == 0)
        return IconvConverter::open(name.substr(prefix));
    if (name.compare(0, sizeof kEbcdicPrefix - 1, kEbcdicPrefix) == 0)
        return openEbcdicPage(name.substr(sizeof kEbcdicPrefix - 1));
    if (name.compare(0, sizeof kTablePrefix - 1, kTablePrefix) == 0)
        return openMacTable(name.substr(sizeof kTablePrefix - 1));
    if (name == kUserDefined) return std::make_unique<UserDefinedConverter>();
    if (name == kIso2022Kr) return Iso2022KrConverter::open();
    return IcuConverter::open(name);
}

}  // namespace tfhost
