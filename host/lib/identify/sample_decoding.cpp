// Decoding a sample under an encoding, for the evidence that weighs a
// reading (declared charsets, letter readings): with ICU's converter for it,
// glibc iconv's where the table names one ("iconv:NAME"), ICU's page for the
// EBCDIC pages the host transcodes ("ebcdic:NAME"), or the host's own Mac
// tables ("table:NAME"). A sequence cut by the end of the sample is no error
// (the sample may end inside one).

#include <iconv.h>
#include <unicode/ucnv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "encodings/mac_tables.h"
#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

const char kIconvPrefix[] = "iconv:";
const char kEbcdicPrefix[] = "ebcdic:";
const char kTablePrefix[] = "table:";

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// Opening a converter costs far more than decoding a sample with it: each
// thread keeps the converters it opened, by name, for its later samples,
// and closes them when it ends.
class Converters {
  public:
    ~Converters() {
        for (auto &c : icu_)
            if (c.second != nullptr) ucnv_close(c.second);
        for (auto &c : iconv_)
            if (c.second != kNoIconv) iconv_close(c.second);
    }
    // ICU's converter for name, reset and calling back as stopAtError asks;
    // null when ICU has none.
    UConverter *icu(const char *name, bool stopAtError) {
        auto it = icu_.find(name);
        if (it == icu_.end()) {
            UErrorCode err = U_ZERO_ERROR;
            UConverter *c = ucnv_open(name, &err);
            it = icu_.emplace(name, U_SUCCESS(err) ? c : nullptr).first;
        }
        UConverter *c = it->second;
        if (c == nullptr) return nullptr;
        ucnv_resetToUnicode(c);
        UErrorCode err = U_ZERO_ERROR;
        if (stopAtError)
            ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        else
            ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
        return c;
    }
    // glibc iconv's descriptor from name to UTF-16LE, in its initial state.
    iconv_t iconv(const char *name) {
        auto it = iconv_.find(name);
        if (it == iconv_.end()) it = iconv_.emplace(name, iconv_open("UTF-16LE", name)).first;
        if (it->second != kNoIconv) ::iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

  private:
    std::map<std::string, UConverter *> icu_;
    std::map<std::string, iconv_t> iconv_;
};

Converters &threadConverters() {
    thread_local Converters converters;
    return converters;
}

bool decodeWithIcu(const char *name, const char *in, size_t n, bool stopAtError, bool flush,
                   Decoded *out) {
    UConverter *converter = threadConverters().icu(name, stopAtError);
    if (converter == nullptr) return false;
    UErrorCode err = U_ZERO_ERROR;
    out->text.assign(n + 1, u'\0');
    UChar *target = reinterpret_cast<UChar *>(&out->text[0]);
    UChar *start = target;
    const char *end = in + n;
    ucnv_toUnicode(converter, &target, start + out->text.size(), &in, end, nullptr, flush, &err);
    out->text.resize(static_cast<size_t>(target - start));
    out->clean = U_SUCCESS(err);
    UErrorCode pendingErr = U_ZERO_ERROR;
    int32_t pending = out->clean ? ucnv_toUCountPending(converter, &pendingErr) : 0;
    out->pending = U_SUCCESS(pendingErr) && pending > 0 ? static_cast<size_t>(pending) : 0;
    return true;
}

bool decodeWithIconv(const char *name, const char *in, size_t n, bool stopAtError, bool flush,
                     Decoded *out) {
    iconv_t cd = threadConverters().iconv(name);
    if (cd == kNoIconv) return false;
    std::string units(4 * n + 16, '\0');
    char *inp = const_cast<char *>(in);
    size_t inLeft = n;
    char *outp = &units[0];
    size_t outLeft = units.size();
    out->clean = true;
    while (inLeft > 0) {
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == EINVAL) out->pending = inLeft;
        if (errno == EINVAL && flush) out->clean = false;  // cut by the end of the input
        if (errno != EILSEQ || outLeft < 2) break;         // EINVAL: cut by the end
        out->clean = false;
        if (stopAtError) break;
        std::memcpy(outp, "\xFD\xFF", 2);  // U+FFFD, little-endian
        outp += 2;
        outLeft -= 2;
        ++inp;
        --inLeft;
    }
    size_t got = (units.size() - outLeft) / 2;
    out->text.resize(got);
    for (size_t i = 0; i < got; ++i)
        out->text[i] = static_cast<char16_t>(static_cast<uint8_t>(units[2 * i]) |
                                             static_cast<uint8_t>(units[2 * i + 1]) << 8);
    return true;
}

// A page of mac_tables.h: every byte maps.
bool decodeWithTable(const uint16_t *upper, const char *in, size_t n, Decoded *out) {
    out->text.resize(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(in[i]);
        out->text[i] = b < 0x80 ? b : static_cast<char16_t>(upper[b - 0x80]);
    }
    out->clean = true;
    out->pending = 0;
    return true;
}

}  // namespace

bool decodeSample(const Encoding *e, const SampleBytes &s, size_t maxBytes, bool stopAtError,
                  Decoded *out) {
    if (e->icuName == nullptr) return false;
    const char *in = reinterpret_cast<const char *>(s.data);
    size_t n = s.size < maxBytes ? s.size : maxBytes;
    bool flush = s.whole && n == s.size;  // the end of the input ends the last sequence
    if (std::strncmp(e->icuName, kIconvPrefix, sizeof kIconvPrefix - 1) == 0)
        return decodeWithIconv(e->icuName + sizeof kIconvPrefix - 1, in, n, stopAtError, flush,
                               out);
    if (std::strncmp(e->icuName, kEbcdicPrefix, sizeof kEbcdicPrefix - 1) == 0)
        return decodeWithIcu(e->icuName + sizeof kEbcdicPrefix - 1, in, n, stopAtError, flush, out);
    if (std::strncmp(e->icuName, kTablePrefix, sizeof kTablePrefix - 1) == 0) {
        const uint16_t *upper = macUpperHalf(e->icuName + sizeof kTablePrefix - 1);
        return upper != nullptr && decodeWithTable(upper, in, n, out);
    }
    return decodeWithIcu(e->icuName, in, n, stopAtError, flush, out);
}

bool decodesCleanly(const Encoding *e, const SampleBytes &s) {
    if (e->family != Family::SingleByte && e->family != Family::DoubleByte) return false;
    Decoded d;
    if (!decodeSample(e, s, s.size, true, &d) || !d.clean) return false;
    if (e->family == Family::SingleByte)
        for (char16_t u : d.text)
            if (u >= 0x80 && u <= 0x9F) return false;
    return true;
}

}  // namespace identify_steps
}  // namespace tfhost
