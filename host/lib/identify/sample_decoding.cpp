// Decoding a sample under an encoding, for the evidence that weighs a
// reading (declared charsets, letter readings), with the encoding's
// converter. A sequence cut by the end of the sample is no error (the sample
// may end inside one).

#include <map>
#include <memory>
#include <string>

#include "encodings/byte_converter.h"
#include "evidence.h"

namespace tfhost {
namespace identify_steps {

namespace {

// Opening a converter costs far more than decoding a sample with it: each
// thread keeps the converters it opened, by name, for its later samples.
ByteConverter *threadConverter(const char *name) {
    thread_local std::map<std::string, std::unique_ptr<ByteConverter>> converters;
    auto it = converters.find(name);
    if (it == converters.end()) it = converters.emplace(name, openPageConverter(name)).first;
    if (it->second) it->second->reset();
    return it->second.get();
}

// Well-formed UTF-8 (a converter's) as UTF-16 units.
void appendUtf16(const std::string &utf8, std::u16string &out) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(utf8.data());
    size_t n = utf8.size(), i = 0;
    while (i < n) {
        uint32_t cp = p[i];
        size_t length = cp < 0x80 ? 1 : cp < 0xE0 ? 2 : cp < 0xF0 ? 3 : 4;
        if (length > 1) cp &= 0x7F >> length;
        for (size_t k = 1; k < length && i + k < n; ++k)
            cp = cp << 6 | (p[i + k] & 0x3F);
        i += length;
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            out += static_cast<char16_t>(0xD7C0 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        }
    }
}

}  // namespace

bool decodeSample(const Encoding *e, const SampleBytes &s, size_t maxBytes, bool stopAtError,
                  Decoded *out) {
    if (e->icuName == nullptr) return false;
    ByteConverter *converter = threadConverter(e->icuName);
    if (converter == nullptr) return false;
    const char *in = reinterpret_cast<const char *>(s.data);
    size_t n = s.size < maxBytes ? s.size : maxBytes;
    bool flush = s.whole && n == s.size;  // the end of the input ends the last sequence
    std::string text;
    converter->convert(in, n, flush, text);
    out->pending = flush ? 0 : converter->pending();
    int64_t first = converter->reading().firstUnreadable;
    out->clean = first < 0;
    if (stopAtError && !out->clean) {
        // Only the text before the first byte it could not read.
        converter->reset();
        text.clear();
        converter->convert(in, static_cast<size_t>(first), false, text);
    }
    out->text.clear();
    appendUtf16(text, out->text);
    return true;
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
