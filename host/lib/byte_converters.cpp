// Byte converters: ICU's, glibc iconv's for the few encodings ICU lacks or
// maps differently from iconv, and the one-line user-defined set.

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cerrno>

#include "byte_converter.h"

namespace tfhost {

namespace {

const char16_t kReplacement = 0xFFFD;
const char kIconvPrefix[] = "iconv:";
const char kUserDefined[] = "x-user-defined";
const char16_t kUserDefinedBase = 0xF780;  // for byte 0x80
// UTF-16 units written per call into a fixed area before they are appended.
const size_t kUnitsPerPass = 16384;

// Every malformed or unmappable sequence becomes one U+FFFD (ICU's own
// substitution gives U+001A for some single-byte sets).
void substituteReplacement(const void *, UConverterToUnicodeArgs *args, const char *, int32_t,
                           UConverterCallbackReason reason, UErrorCode *err) {
    if (reason > UCNV_IRREGULAR) return;
    *err = U_ZERO_ERROR;
    const UChar replacement = kReplacement;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

class IcuConverter : public ByteConverter {
  public:
    explicit IcuConverter(UConverter *cnv) : cnv_(cnv) {}
    ~IcuConverter() override { ucnv_close(cnv_); }

    static std::unique_ptr<ByteConverter> open(const std::string &name) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *cnv = ucnv_open(name.c_str(), &err);
        if (U_FAILURE(err)) return nullptr;
        ucnv_setToUCallBack(cnv, substituteReplacement, nullptr, nullptr, nullptr, &err);
        if (U_FAILURE(err)) {
            ucnv_close(cnv);
            return nullptr;
        }
        return std::make_unique<IcuConverter>(cnv);
    }

    void convert(const char *bytes, size_t size, bool last, std::u16string &out) override {
        const char *source = bytes, *sourceEnd = bytes + size;
        UChar units[kUnitsPerPass];
        for (;;) {
            UChar *target = units;
            UErrorCode err = U_ZERO_ERROR;
            ucnv_toUnicode(cnv_, &target, units + kUnitsPerPass, &source, sourceEnd, nullptr, last,
                           &err);
            out.append(reinterpret_cast<const char16_t *>(units),
                       static_cast<size_t>(target - units));
            if (err != U_BUFFER_OVERFLOW_ERROR) break;
        }
        if (last) ucnv_resetToUnicode(cnv_);
    }

    std::unique_ptr<ByteConverter> clone() const override {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *copy = ucnv_clone(cnv_, &err);
        if (U_FAILURE(err)) return nullptr;
        return std::make_unique<IcuConverter>(copy);
    }

  private:
    UConverter *cnv_;
};

// glibc iconv for encodings without shift states: a copy is a fresh
// descriptor holding the same unfinished sequence.
class IconvConverter : public ByteConverter {
  public:
    IconvConverter(std::string name, iconv_t cd) : name_(std::move(name)), cd_(cd) {}
    ~IconvConverter() override { iconv_close(cd_); }

    static std::unique_ptr<ByteConverter> open(const std::string &name) {
        iconv_t cd = iconv_open("UTF-16LE", name.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
        return std::make_unique<IconvConverter>(name, cd);
    }

    void convert(const char *bytes, size_t size, bool last, std::u16string &out) override {
        held_.append(bytes, size);
        char *in = &held_[0];
        size_t inLeft = held_.size();
        char area[2 * kUnitsPerPass];
        while (inLeft > 0) {
            char *target = area;
            size_t targetLeft = sizeof area;
            size_t done = iconv(cd_, &in, &inLeft, &target, &targetLeft);
            appendUnits(area, static_cast<size_t>(target - area), out);
            if (done != static_cast<size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            if (errno == EINVAL && !last) break;  // a sequence cut by the end of the piece
            // Malformed, or cut by the end of the input: one U+FFFD for its first byte.
            out += kReplacement;
            ++in;
            --inLeft;
        }
        held_.erase(0, held_.size() - inLeft);
        if (last) {
            held_.clear();
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
    }

    std::unique_ptr<ByteConverter> clone() const override {
        std::unique_ptr<ByteConverter> copy = open(name_);
        if (copy) static_cast<IconvConverter &>(*copy).held_ = held_;
        return copy;
    }

  private:
    static void appendUnits(const char *utf16le, size_t size, std::u16string &out) {
        size_t start = out.size(), count = size / 2;
        out.resize(start + count);
        char16_t *p = &out[0] + start;
        for (size_t i = 0; i < count; ++i)
            p[i] = static_cast<char16_t>(static_cast<uint8_t>(utf16le[2 * i]) |
                                         static_cast<uint8_t>(utf16le[2 * i + 1]) << 8);
    }

    std::string name_;
    iconv_t cd_;
    std::string held_;  // bytes of a sequence not yet complete
};

// ASCII, and every other byte to a private-use character of its own.
class UserDefinedConverter : public ByteConverter {
  public:
    void convert(const char *bytes, size_t size, bool, std::u16string &out) override {
        for (size_t i = 0; i < size; ++i) {
            uint8_t b = static_cast<uint8_t>(bytes[i]);
            out += b < 0x80 ? static_cast<char16_t>(b)
                            : static_cast<char16_t>(kUserDefinedBase + (b - 0x80));
        }
    }
    std::unique_ptr<ByteConverter> clone() const override {
        return std::make_unique<UserDefinedConverter>();
    }
};

}  // namespace

std::unique_ptr<ByteConverter> openByteConverter(const std::string &name) {
    const size_t prefix = sizeof kIconvPrefix - 1;
    if (name.compare(0, prefix, kIconvPrefix) == 0)
        return IconvConverter::open(name.substr(prefix));
    if (name == kUserDefined) return std::make_unique<UserDefinedConverter>();
    return IcuConverter::open(name);
}

}  // namespace tfhost
