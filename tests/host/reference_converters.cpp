/*
 * Converts whole strings between UTF-8 and a named encoding through iconv, ICU or Python, to give
 * tests an independent answer. The prefix of the reference name picks the converter: "icu:" and
 * "python:" are cut off before the rest is used, and a name with neither goes to iconv as it
 * stands. The two free functions open and close a converter on every call, except that Python's
 * tables are kept, while ReferenceDecoder holds one converter open and starts each input from its
 * initial state. Malformed or unmappable input makes a call return false and leaves the output
 * string as it was.
 */
#include "reference_converters.h"

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace {

const char kIcuPrefix[] = "icu:";
const char kPythonPrefix[] = "python:";

// Python's single-byte codec, strictly, through the interpreter the tests
// run under: each byte's character asked once per codec ("-" where the codec
// leaves the byte undefined), as a code point a line.
bool viaPython(const std::string &codec, const std::string &in, std::string *out) {
    // Filled on first use and kept for the life of the process with no lock, so calls must not
    // overlap between threads.
    static std::map<std::string, std::vector<long>> tables;
    std::vector<long> &table = tables[codec];
    // Empty means not asked yet or failed last time, so a codec that failed is tried again on the
    // next call.
    if (table.empty()) {
        std::string command =
            "python3 -c 'import sys\n"
            "for b in range(256):\n"
            "    try: print(ord(bytes([b]).decode(sys.argv[1])))\n"
            "    except UnicodeDecodeError: print(-1)' " +
            codec + " 2>/dev/null";
        FILE *pipe = popen(command.c_str(), "r");
        long cp;
        while (pipe != nullptr && std::fscanf(pipe, "%ld", &cp) == 1)
            table.push_back(cp);
        // A missing interpreter or an unknown codec shows up as a nonzero exit status or too few
        // lines. The table is cleared so that a partial one is not taken for complete by the next
        // call.
        if (pipe == nullptr || pclose(pipe) != 0 || table.size() != 256) {
            table.clear();
            return false;
        }
    }
    std::string text;
    for (char c : in) {
        // char may be signed: without the cast byte 0xE9 would index at -23 instead of 233.
        long cp = table[static_cast<uint8_t>(c)];
        if (cp < 0) return false;
        if (cp < 0x80) {
            text += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Two bytes: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            text += static_cast<char>(0xC0 | cp >> 6);
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Three bytes: U+20AC gives E2, 82, AC.
            text += static_cast<char>(0xE0 | cp >> 12);
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    *out = text;
    return true;
}

bool viaIconv(const char *to, const char *from, const std::string &in, std::string *out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Eight output bytes per input byte, plus room for marks and escape sequences. Output that did
    // not fit would be reported like rejected input.
    std::vector<char> area(in.size() * 8 + 64);
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char *dst = area.data();
    size_t dstLeft = area.size();
    // The second call, without input, writes what the converter still holds and any sequence
    // returning it to its initial state. Both calls move dst on, so the result ends there.
    bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (ok) out->assign(area.data(), dst);
    return ok;
}

// Strictly: a byte or character either converter cannot take fails the whole.
bool viaIcu(const char *to, const char *from, const std::string &in, std::string *out) {
    // ICU calls do nothing once err holds a failure, so a failed open passes through the callback
    // calls and is checked once afterwards.
    UErrorCode err = U_ZERO_ERROR;
    UConverter *fromCnv = ucnv_open(from, &err);
    UConverter *toCnv = ucnv_open(to, &err);
    // ICU substitutes for bad input by default; the stop callbacks turn it into an error.
    ucnv_setToUCallBack(fromCnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(toCnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    std::vector<UChar> units(in.size() * 2 + 16);
    std::vector<char> bytes(in.size() * 8 + 64);
    int32_t count = 0, size = 0;
    if (U_SUCCESS(err))
        count = ucnv_toUChars(fromCnv, units.data(), static_cast<int32_t>(units.size()), in.data(),
                              static_cast<int32_t>(in.size()), &err);
    if (U_SUCCESS(err))
        size = ucnv_fromUChars(toCnv, bytes.data(), static_cast<int32_t>(bytes.size()),
                               units.data(), count, &err);
    if (fromCnv) ucnv_close(fromCnv);
    if (toCnv) ucnv_close(toCnv);
    if (U_FAILURE(err)) return false;
    out->assign(bytes.data(), static_cast<size_t>(size));
    return true;
}

bool convert(const std::string &reference, bool decode, const std::string &in, std::string *out) {
    // Python serves decoding only: an encode request returns false without starting the
    // interpreter.
    if (reference.compare(0, sizeof kPythonPrefix - 1, kPythonPrefix) == 0)
        return decode && viaPython(reference.substr(sizeof kPythonPrefix - 1), in, out);
    const size_t prefix = sizeof kIcuPrefix - 1;
    if (reference.compare(0, prefix, kIcuPrefix) == 0) {
        std::string name = reference.substr(prefix);
        return decode ? viaIcu("UTF-8", name.c_str(), in, out)
                      : viaIcu(name.c_str(), "UTF-8", in, out);
    }
    return decode ? viaIconv("UTF-8", reference.c_str(), in, out)
                  : viaIconv(reference.c_str(), "UTF-8", in, out);
}

}  // namespace

bool referenceDecode(const std::string &reference, const std::string &bytes, std::string *utf8) {
    return convert(reference, true, bytes, utf8);
}

bool referenceEncode(const std::string &reference, const std::string &utf8, std::string *bytes) {
    return convert(reference, false, utf8, bytes);
}

// At most one of the two handles is open. The buffers stay here so that many short inputs reuse
// their memory.
struct ReferenceDecoder::State {
    iconv_t iconv = reinterpret_cast<iconv_t>(-1);
    UConverter *icu = nullptr;
    std::vector<char> bytes;
    std::vector<UChar> units;
};

ReferenceDecoder::ReferenceDecoder(const std::string &reference) : state_(new State) {
    const size_t prefix = sizeof kIcuPrefix - 1;
    if (reference.compare(0, prefix, kIcuPrefix) == 0) {
        UErrorCode err = U_ZERO_ERROR;
        state_->icu = ucnv_open(reference.substr(prefix).c_str(), &err);
        if (state_->icu != nullptr)
            ucnv_setToUCallBack(state_->icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                                &err);
        // A converter that could not be made strict is closed again, so opened() reports false for
        // it.
        if (U_FAILURE(err) && state_->icu != nullptr) {
            ucnv_close(state_->icu);
            state_->icu = nullptr;
        }
    } else {
        state_->iconv = iconv_open("UTF-8", reference.c_str());
    }
}

ReferenceDecoder::~ReferenceDecoder() {
    if (state_->icu != nullptr) ucnv_close(state_->icu);
    if (state_->iconv != reinterpret_cast<iconv_t>(-1)) iconv_close(state_->iconv);
}

bool ReferenceDecoder::opened() const {
    return state_->icu != nullptr || state_->iconv != reinterpret_cast<iconv_t>(-1);
}

bool ReferenceDecoder::decode(const std::string &in, std::string *utf8) {
    State &s = *state_;
    s.bytes.resize(in.size() * 8 + 64);
    if (s.icu != nullptr) {
        UErrorCode err = U_ZERO_ERROR;
        s.units.resize(in.size() * 2 + 16);
        int32_t count = ucnv_toUChars(s.icu, s.units.data(), static_cast<int32_t>(s.units.size()),
                                      in.data(), static_cast<int32_t>(in.size()), &err);
        int32_t size = 0;
        if (U_SUCCESS(err))
            u_strToUTF8(s.bytes.data(), static_cast<int32_t>(s.bytes.size()), &size, s.units.data(),
                        count, &err);
        if (U_FAILURE(err)) return false;
        utf8->assign(s.bytes.data(), static_cast<size_t>(size));
        return true;
    }
    if (s.iconv == reinterpret_cast<iconv_t>(-1)) return false;
    // Returns the converter to its initial state, since an earlier input that failed may have left
    // it in a shift. The ICU branch needs no such step: ucnv_toUChars resets its converter itself.
    iconv(s.iconv, nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    char *dst = s.bytes.data();
    size_t dstLeft = s.bytes.size();
    bool ok = iconv(s.iconv, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
              iconv(s.iconv, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
    if (ok) utf8->assign(s.bytes.data(), dst);
    return ok;
}
