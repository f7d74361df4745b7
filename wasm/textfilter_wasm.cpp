// The WebAssembly module's entry points: detect, decode and a pushed stream,
// each a thin translation of the JavaScript package's calls into the host
// library's conversion. Every call returns a result the caller frees: its
// text (UTF-8) and one JSON object that says what was decided.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "convert.h"
#include "detection_json.h"
#include "encodings/byte_converter.h"
#include "encodings/encodings.h"
#include "identify/identify.h"
#include "named_options.h"
#include "output/sink.h"
#include "pushed_conversion.h"

#define TFW_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

struct Result {
    std::string text;  // UTF-8
    std::string json;
    std::u16string utf16;  // the text as UTF-16, made when asked for
};

// Well-formed UTF-8 (as the conversion writes it) as UTF-16.
void utf8ToUtf16(const std::string &utf8, std::u16string &out) {
    out.resize(utf8.size());
    const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const unsigned char *end = p + utf8.size();
    char16_t *q = &out[0];
    while (p < end) {
        uint32_t b = *p;
        if (b < 0x80) {
            *q++ = static_cast<char16_t>(b);
            p += 1;
        } else if (b < 0xE0) {
            *q++ = static_cast<char16_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (b < 0xF0) {
            *q++ = static_cast<char16_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else {
            uint32_t cp =
                (b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            cp -= 0x10000;
            *q++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *q++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            p += 4;
        }
    }
    out.resize(static_cast<size_t>(q - &out[0]));
}

std::string quoted(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char *statusName(tfhost::Status s) {
    switch (s) {
        case tfhost::Status::Ok:
            return "ok";
        case tfhost::Status::EmptyFile:
            return "empty";
        case tfhost::Status::BinaryFile:
            return "binary";
        case tfhost::Status::Damaged:
            return "damaged";
        case tfhost::Status::LowConfidence:
            return "low-confidence";
        case tfhost::Status::Refused:
            return "refused";
        case tfhost::Status::NoMemory:
            return "no-memory";
        default:
            return "error";
    }
}

// {"status", "message" (when failed), "detection" (the detection's own JSON
// object), "damage", "firstDamage", "empty"}.
std::string resultJson(const tfhost::ConvertResult &r, bool withDetection) {
    std::string json = "{\"status\":" + quoted(statusName(r.status));
    if (r.status != tfhost::Status::Ok) json += ",\"message\":" + quoted(tfhost::resultMessage(r));
    // A detection once there is one, or a failure to describe.
    if (withDetection && (r.detection.encoding != nullptr || r.status != tfhost::Status::Ok)) {
        std::string detection = tfhost::detectionJson("", r);
        while (!detection.empty() && detection.back() == '\n')
            detection.pop_back();
        json += ",\"detection\":" + detection;
    }
    json += ",\"damage\":" + std::to_string(r.damage);
    json += ",\"firstDamage\":" + std::to_string(r.firstDamage);
    json += std::string(",\"empty\":") + (r.empty ? "true" : "false") + "}";
    return json;
}

Result *failedOption(const std::string &message) {
    auto *r = new Result;
    r->json = "{\"status\":\"bad-option\",\"message\":" + quoted(message) + "}";
    return r;
}

}  // namespace

TFW_EXPORT void *tfw_alloc(size_t size) {
    return std::malloc(size != 0 ? size : 1);
}
TFW_EXPORT void tfw_free(void *p) {
    std::free(p);
}

TFW_EXPORT const char *tfw_result_json(const Result *r) {
    return r->json.c_str();
}
TFW_EXPORT const char *tfw_result_text(const Result *r) {
    return r->text.data();
}
TFW_EXPORT size_t tfw_result_text_size(const Result *r) {
    return r->text.size();
}
// Bytes of the text beyond ASCII: where they are few, JavaScript makes the
// string fastest from the UTF-8, elsewhere from UTF-16.
TFW_EXPORT size_t tfw_result_text_beyond_ascii(const Result *r) {
    size_t n = 0;
    for (char c : r->text)
        n += static_cast<unsigned char>(c) >= 0x80;
    return n;
}
// The text as UTF-16 (little-endian units), and how many units.
TFW_EXPORT const char16_t *tfw_result_utf16(Result *r) {
    if (r->utf16.empty() && !r->text.empty()) utf8ToUtf16(r->text, r->utf16);
    return r->utf16.data();
}
TFW_EXPORT size_t tfw_result_utf16_size(Result *r) {
    tfw_result_utf16(r);
    return r->utf16.size();
}

TFW_EXPORT void tfw_result_free(Result *r) {
    delete r;
}

// A conversion's options, set one at a time by name as the C API and the
// server take them (named_options.h): encoding, bidi, binary, strict,
// candidates, prefer, lang, min-confidence, fallback.
TFW_EXPORT tfhost::ConvertOptions *tfw_options_new() {
    return new tfhost::ConvertOptions;
}
TFW_EXPORT void tfw_options_free(tfhost::ConvertOptions *o) {
    delete o;
}
// 0 when set; else a result whose JSON is {"status":"bad-option","message"}
// (to be freed), the options as they were.
TFW_EXPORT Result *tfw_options_set(tfhost::ConvertOptions *o, const char *name, const char *value) {
    switch (tfhost::setNamedOption(o, name, value)) {
        case tfhost::OptionError::None:
            return nullptr;
        case tfhost::OptionError::UnknownOption:
            return failedOption(std::string("no option ") + name +
                                " (the options: " + tfhost::namedOptionNames() + ")");
        case tfhost::OptionError::BadValue:
            return failedOption(std::string(name) + " " + tfhost::namedOptionUsage(name));
        case tfhost::OptionError::UnknownEncoding:
            break;
    }
    return failedOption(std::string("unknown encoding for ") + name + ": " + value);
}

// The encoding of size bytes at bytes, under the options' hints.
TFW_EXPORT Result *tfw_detect(const uint8_t *bytes, size_t size,
                              const tfhost::ConvertOptions *options) {
    tfhost::ConvertResult r = tfhost::identifyFile(tfhost::Source::memory(bytes, size), *options);
    auto *result = new Result;
    result->json = resultJson(r, true);
    return result;
}

// The text of size bytes at bytes, as the options ask.
TFW_EXPORT Result *tfw_decode(const uint8_t *bytes, size_t size,
                              const tfhost::ConvertOptions *options) {
    tfhost::StringSink sink;
    tfhost::ConvertResult r =
        tfhost::convertFile(tfhost::Source::memory(bytes, size), *options, sink);
    auto *result = new Result;
    result->text.swap(sink.text);
    result->json = resultJson(r, true);
    return result;
}

// A stream: opened with its options (copied), pushed its bytes, finished once.
TFW_EXPORT tfhost::PushedConversion *tfw_stream_open(const tfhost::ConvertOptions *options) {
    return new tfhost::PushedConversion(*options);
}

// The text the bytes complete; its JSON the state so far ("status" "ok" while
// it goes on).
TFW_EXPORT Result *tfw_stream_push(tfhost::PushedConversion *s, const uint8_t *bytes, size_t size) {
    auto *result = new Result;
    s->push(bytes, size, result->text);
    result->json = resultJson(s->result(), s->result().detection.encoding != nullptr);
    return result;
}

TFW_EXPORT Result *tfw_stream_finish(tfhost::PushedConversion *s) {
    auto *result = new Result;
    s->finish(result->text);
    result->json = resultJson(s->result(), true);
    return result;
}

TFW_EXPORT void tfw_stream_close(tfhost::PushedConversion *s) {
    delete s;
}

// Every encoding the module reads, as one JSON array of names.
TFW_EXPORT Result *tfw_encodings() {
    auto *result = new Result;
    result->json = "[";
    for (const tfhost::Encoding &e : tfhost::encodings()) {
        // Those with no converter here (no table of the native build's) left out.
        if (e.icuName != nullptr && !tfhost::openByteConverter(e.icuName)) continue;
        if (result->json.size() > 1) result->json += ',';
        result->json += quoted(e.name);
    }
    result->json += "]";
    return result;
}
