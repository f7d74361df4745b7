// Damaged input: U+FFFD that stood in the input, and the first byte an
// encoding's converter cannot read, found by reading the input again.

#include "damage.h"

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <cerrno>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "output/replacement_count.h"
#include "textfilter.h"

namespace tfhost {

namespace {

const size_t kPieceBytes = 1 << 20;  // the input is read again in pieces this large
const UChar kReplacement = 0xFFFD;
const char kIconvPrefix[] = "iconv:";

// Whether any of the sixteen bytes at p is at least floor.
inline bool anyAtLeast(const uint8_t *p, uint8_t floor) {
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i below = _mm_set1_epi8(static_cast<char>(floor - 1));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, below), below)) != 0xFFFF;
#else
    for (int j = 0; j < 16; ++j)
        if (p[j] >= floor) return true;
    return false;
#endif
}

}  // namespace

void ReplacementTally::add(const uint8_t *bytes, size_t size) {
    size_t i = 0;
    while (i < size) {
        // Every match ends in a byte of 0xBD or above: blocks without one are
        // passed over.
        if (i + 16 <= size && !anyAtLeast(bytes + i, 0xBD)) {
            last_[0] = bytes[i + 14];
            last_[1] = bytes[i + 15];
            i += 16;
            continue;
        }
        uint8_t b = bytes[i];
        if (b == 0xBD && last_[1] == 0xBF && last_[0] == 0xEF) ++utf8_;
        // A UTF-16 unit ends at every odd offset.
        if ((offset_ + i) % 2 == 1) {
            if (last_[1] == 0xFD && b == 0xFF) ++utf16le_;
            if (last_[1] == 0xFF && b == 0xFD) ++utf16be_;
        }
        last_[0] = last_[1];
        last_[1] = b;
        ++i;
    }
    offset_ += size;
}

namespace {

// Reads bytes in one encoding forward, noting the U+FFFD they spell and the
// offset of the first sequence it cannot read.
class Reader {
  public:
    virtual ~Reader() = default;
    // The next size bytes, from offset base; last: nothing follows them.
    virtual void read(const char *bytes, size_t size, uint64_t base, bool last) = 0;
    uint64_t standing = 0;
    int64_t firstUnreadable = -1;
    uint64_t standingBeforeFirst = 0;  // of standing, those before firstUnreadable

  protected:
    void unreadable(int64_t offset) {
        if (firstUnreadable >= 0) return;
        firstUnreadable = offset;
        standingBeforeFirst = standing;
    }
};

// ICU's converter, stopped at each sequence it cannot read.
class IcuReader : public Reader {
  public:
    // truncationOnly: only a sequence cut by the end of the input counts (the
    // filter drops unpaired surrogates in UTF-16 rather than replace them).
    IcuReader(UConverter *cnv, bool truncationOnly) : cnv_(cnv), truncationOnly_(truncationOnly) {}
    ~IcuReader() override { ucnv_close(cnv_); }

    static std::unique_ptr<Reader> open(const char *name, bool truncationOnly) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter *cnv = ucnv_open(name, &err);
        if (U_FAILURE(err)) return nullptr;
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        return std::make_unique<IcuReader>(cnv, truncationOnly);
    }

    void read(const char *bytes, size_t size, uint64_t base, bool last) override {
        static const char kNothing = 0;  // ICU takes no null source
        const char *source = size != 0 ? bytes : &kNothing, *end = source + size;
        UChar units[4096];
        for (;;) {
            UChar *target = units;
            const char *before = source;
            UErrorCode err = U_ZERO_ERROR;
            ucnv_toUnicode(cnv_, &target, units + 4096, &source, end, nullptr, last, &err);
            standing += static_cast<uint64_t>(std::count(units, target, kReplacement));
            if (err == U_BUFFER_OVERFLOW_ERROR) continue;
            if (err != U_ILLEGAL_CHAR_FOUND && err != U_INVALID_CHAR_FOUND &&
                err != U_TRUNCATED_CHAR_FOUND)
                break;
            // The sequence it could not read ends where it stopped.
            char invalid[32];
            int8_t length = sizeof invalid;
            UErrorCode ignored = U_ZERO_ERROR;
            ucnv_getInvalidChars(cnv_, invalid, &length, &ignored);
            if (!truncationOnly_ || err == U_TRUNCATED_CHAR_FOUND)
                unreadable(static_cast<int64_t>(base) + (source - bytes) - length);
            if (source == before && target == units && source == end) break;
        }
        if (last) ucnv_resetToUnicode(cnv_);
    }

  private:
    UConverter *cnv_;
    bool truncationOnly_;
};

// glibc iconv's converter (to UTF-8), a byte skipped after each sequence it
// cannot read.
class IconvReader : public Reader {
  public:
    explicit IconvReader(iconv_t cd) : cd_(cd) {}
    ~IconvReader() override { iconv_close(cd_); }

    static std::unique_ptr<Reader> open(const char *name) {
        iconv_t cd = iconv_open("UTF-8", name);
        if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
        return std::make_unique<IconvReader>(cd);
    }

    void read(const char *bytes, size_t size, uint64_t base, bool last) override {
        if (held_.empty()) heldBase_ = base;
        held_.append(bytes, size);
        char *in = &held_[0];
        size_t left = held_.size();
        char area[1 << 14];
        while (left > 0) {
            char *target = area;
            size_t room = sizeof area;
            size_t done = iconv(cd_, &in, &left, &target, &room);
            standing += countReplacements(area, static_cast<size_t>(target - area));
            if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
            if (errno == EINVAL && !last) break;  // cut by the end of the piece
            unreadable(static_cast<int64_t>(heldBase_) + (in - &held_[0]));
            ++in;
            --left;
        }
        size_t used = held_.size() - left;
        held_.erase(0, used);
        heldBase_ += used;
        if (last) {
            held_.clear();
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
    }

  private:
    iconv_t cd_;
    std::string held_;
    uint64_t heldBase_ = 0;
};

// The filter read the bytes themselves as UTF-8 or UTF-16: e is, or its own
// rule found Unicode over e.
bool readsUnicode(const Encoding &e, uint32_t fileCharset) {
    if (e.family == Family::Transcoded) return false;
    return e.family == Family::Unicode || fileCharset == CS_UTF8 || fileCharset == CS_UTF16LE ||
           fileCharset == CS_UTF16BE;
}

// The reader for input the filter read as e (Unicode as fileCharset says);
// null where nothing can be damaged or no converter opens.
std::unique_ptr<Reader> openReader(const Encoding &e, uint32_t fileCharset) {
    if (readsUnicode(e, fileCharset)) {
        if (fileCharset == CS_UTF16LE) return IcuReader::open("UTF-16LE", true);
        if (fileCharset == CS_UTF16BE) return IcuReader::open("UTF-16BE", true);
        return IcuReader::open("UTF-8", false);
    }
    if (e.family == Family::Jis) return IcuReader::open("ISO-2022-JP", false);
    if (e.icuName == nullptr) return nullptr;
    std::string name = e.icuName;
    const size_t prefix = sizeof kIconvPrefix - 1;
    if (name.compare(0, prefix, kIconvPrefix) == 0) return IconvReader::open(name.c_str() + prefix);
    if (name == "x-user-defined") return nullptr;
    return IcuReader::open(name.c_str(), false);
}

}  // namespace

struct InputScan::State {
    InputFile &input;
    std::unique_ptr<Reader> reader;
    uint64_t position = 0;
    bool unicode;
    uint32_t fileCharset;
    // Only a line start is surely a character's start (the bytes of a pair,
    // and ISO-2022's designations, are read from there).
    bool afterLineEnd;
    State(InputFile &in, const Encoding &e, uint32_t charset)
        : input(in),
          reader(openReader(e, charset)),
          unicode(readsUnicode(e, charset)),
          fileCharset(charset),
          afterLineEnd(!unicode && e.family != Family::SingleByte && e.family != Family::Ebcdic &&
                       e.family != Family::SevenBit) {}
};

InputScan::InputScan(InputFile &input, const Encoding &e, uint32_t fileCharset)
    : state_(std::make_unique<State>(input, e, fileCharset)) {}

InputScan::~InputScan() = default;

void InputScan::advanceTo(uint64_t upTo, bool end) {
    State &s = *state_;
    if (!s.reader) return;
    while (s.position < upTo) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kPieceBytes, upTo - s.position));
        std::string piece = s.input.sampleAt(s.position, want);
        if (piece.empty()) {
            // A stream that no longer keeps these bytes: go on from the first
            // it keeps, at a character's start.
            uint64_t kept = s.input.keptFrom(s.position);
            if (kept <= s.position || kept >= upTo) break;
            s.position = kept + resynchronize(s.input.sampleAt(kept, want), kept);
            continue;
        }
        bool last = end && s.position + piece.size() >= upTo;
        s.reader->read(piece.data(), piece.size(), s.position, last);
        s.position += piece.size();
    }
}

size_t InputScan::resynchronize(const std::string &bytes, uint64_t offset) const {
    const State &s = *state_;
    if (s.unicode && s.fileCharset != CS_UTF8) return offset % 2;  // UTF-16: a whole unit
    size_t at = 0;
    if (s.unicode) {  // UTF-8: past continuation bytes
        while (at < bytes.size() && at < 3 && (static_cast<uint8_t>(bytes[at]) & 0xC0) == 0x80)
            ++at;
        return at;
    }
    if (!s.afterLineEnd) return 0;
    at = bytes.find('\n');
    return at == std::string::npos ? bytes.size() : at + 1;
}

uint64_t InputScan::standingBeforeDamage() const {
    const State &s = *state_;
    if (!s.reader) return 0;
    return s.reader->firstUnreadable >= 0 ? s.reader->standingBeforeFirst : standing();
}

uint64_t InputScan::standing() const {
    const State &s = *state_;
    // A stream kept a tally as it came, since it cannot be read again whole.
    const ReplacementTally *tally = s.input.replacementTally();
    if (tally != nullptr && s.unicode) {
        if (s.fileCharset == CS_UTF16LE) return tally->utf16(false);
        if (s.fileCharset == CS_UTF16BE) return tally->utf16(true);
        return tally->utf8();
    }
    return s.reader ? s.reader->standing : 0;
}

int64_t InputScan::firstUnreadable() const {
    return state_->reader ? state_->reader->firstUnreadable : -1;
}

Damage measureDamage(InputFile &input, const Encoding &e, uint32_t fileCharset, uint64_t written,
                     uint64_t bytesRead) {
    Damage d;
    if (written == 0) return d;
    InputScan scan(input, e, fileCharset);
    scan.advanceTo(bytesRead, true);
    uint64_t standing = scan.standing();
    d.count = written > standing ? written - standing : 0;
    if (d.count != 0) d.firstOffset = scan.firstUnreadable();
    return d;
}

Damage damageWritten(const ReplacementCounter &counted, InputFile &input, const Encoding &e,
                     uint32_t fileCharset, StandingCheck *check) {
    if (counted.damaged() && check != nullptr) return {1, check->firstUnreadable()};
    return measureDamage(input, e, fileCharset, counted.written(), input.bytesRead());
}

}  // namespace tfhost
