// Byte converters: ICU's, glibc iconv's for the few encodings ICU lacks or
// maps differently from iconv, and the one-line user-defined set.

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cerrno>

#include "encodings/byte_converter.h"

namespace tfhost {

namespace {

const char kReplacementUtf8[] = "\xEF\xBF\xBD";  // U+FFFD
const UChar kReplacement = 0xFFFD;
const char kIconvPrefix[] = "iconv:";
const char kUserDefined[] = "x-user-defined";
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

// glibc iconv for encodings without shift states: a copy is a fresh
// descriptor holding the same unfinished sequence.
class IconvConverter : public ByteConverter {
  public:
    IconvConverter(std::string name, iconv_t cd) : name_(std::move(name)), cd_(cd) {}
    ~IconvConverter() override { iconv_close(cd_); }

    static std::unique_ptr<ByteConverter> open(const std::string &name) {
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
        return std::make_unique<IconvConverter>(name, cd);
    }

    void convert(const char *bytes, size_t size, bool last, std::string &out) override {
        held_.append(bytes, size);
        char *in = &held_[0];
        size_t inLeft = held_.size();
        char area[kBytesPerPass];
        while (inLeft > 0) {
            char *target = area;
            size_t targetLeft = sizeof area;
            size_t done = iconv(cd_, &in, &inLeft, &target, &targetLeft);
            out.append(area, static_cast<size_t>(target - area));
            if (done != static_cast<size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            if (errno == EINVAL && !last) break;  // a sequence cut by the end of the piece
            // Malformed, or cut by the end of the input: one U+FFFD for its first byte.
            out += kReplacementUtf8;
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
    std::string name_;
    iconv_t cd_;
    std::string held_;  // bytes of a sequence not yet complete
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

}  // namespace

std::unique_ptr<ByteConverter> openByteConverter(const std::string &name) {
    const size_t prefix = sizeof kIconvPrefix - 1;
    if (name.compare(0, prefix, kIconvPrefix) == 0)
        return IconvConverter::open(name.substr(prefix));
    if (name == kUserDefined) return std::make_unique<UserDefinedConverter>();
    return IcuConverter::open(name);
}

}  // namespace tfhost
