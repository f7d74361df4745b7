// Damaged input: U+FFFD that stood in the input, and the first byte an
// encoding's converter cannot read, found by reading the input again.

#include "damage.h"

#include <algorithm>
#include <string>

#include "encodings/byte_converter.h"
#include "encodings/byte_tables.h"
#include "textfilter.h"

namespace tfhost {

namespace {

const size_t kPieceBytes = 1 << 20;  // the input is read again in pieces this large
const char kUtf8[] = "UTF-8";
const char kIso2022Jp[] = "ISO-2022-JP";
// What the filter may have read beyond the text it has given: its input
// buffer, a chunk being gathered (a line of 1022 bytes, a run of 2048
// units) and what its probes look at, well within this margin.
const uint64_t kReadAheadMargin = 64 * 1024;
// How far skipTo looks for a character's start (a line end).
const size_t kResyncBytes = 4096;

// Bytes a filter reading with a buffer of kib may have read beyond the text
// it has given.
uint64_t filterReadAhead(uint32_t kib) {
    return uint64_t{kib} * 1024 + kReadAheadMargin;
}

// Reads bytes in one encoding forward through its converter, noting the
// U+FFFD they spell and the offset of the first sequence it cannot read.
// With an encoding, also at each byte that starts no character of it, which
// the converter reads as one but the text decoder does not (see
// startsNoCharacter).
class Reader {
  public:
    Reader(std::unique_ptr<ByteConverter> converter, const Encoding *e)
        : converter_(std::move(converter)) {
        for (int b = 0; b < 256; ++b) {
            startsNothing_[b] = e != nullptr && startsNoCharacter(*e, static_cast<uint8_t>(b));
            any_ = any_ || startsNothing_[b];
        }
    }

    // The next size bytes, from offset base; last: nothing follows them.
    void read(const char *bytes, size_t size, uint64_t base, bool last) {
        // Such a byte is never part of a character, so its first place in
        // the piece is damage wherever the converter stands; none of these
        // encodings can hold a U+FFFD, so none stood before it in the piece.
        int64_t startsNothing = -1;
        uint64_t standingBefore = standing;
        for (size_t k = 0; any_ && firstUnreadable < 0 && k < size && startsNothing < 0; ++k)
            if (startsNothing_[static_cast<uint8_t>(bytes[k])])
                startsNothing = static_cast<int64_t>(base + k);
        readConverted(bytes, size, base, last);
        if (startsNothing >= 0 && (firstUnreadable < 0 || startsNothing < firstUnreadable)) {
            firstUnreadable = startsNothing;
            standingBeforeFirst = standingBefore;
        }
    }
    // Forget what is held: the next bytes begin a character.
    void restart() {
        before_ = standing;
        converter_->reset();
    }
    uint64_t standing = 0;
    int64_t firstUnreadable = -1;
    uint64_t standingBeforeFirst = 0;  // of standing, those before firstUnreadable

  private:
    void readConverted(const char *bytes, size_t size, uint64_t base, bool last) {
        // Bytes that do not follow those read begin a character afresh.
        uint64_t given = converter_->reading().bytes;
        if (given != 0 && base != origin_ + given) restart();
        if (converter_->reading().bytes == 0) origin_ = base;
        text_.clear();
        converter_->convert(bytes, size, last, text_);
        const ConverterReading &r = converter_->reading();
        if (firstUnreadable < 0 && r.firstUnreadable >= 0) {
            firstUnreadable = static_cast<int64_t>(origin_) + r.firstUnreadable;
            standingBeforeFirst = before_ + r.standingBeforeFirst;
        }
        standing = before_ + r.standing;
    }

    std::unique_ptr<ByteConverter> converter_;
    std::string text_;     // what the converter wrote for the latest piece
    uint64_t origin_ = 0;  // the input offset of the converter's first byte
    uint64_t before_ = 0;  // standing before the latest restart
    bool startsNothing_[256];
    bool any_ = false;
};

// The filter read the bytes themselves as UTF-8 or UTF-16: e is, or its own
// rule found Unicode over e.
bool readsUnicode(const Encoding &e, uint32_t fileCharset) {
    if (e.family == Family::Transcoded) return false;
    return e.family == Family::Unicode || fileCharset == CS_UTF8 || fileCharset == CS_UTF16LE ||
           fileCharset == CS_UTF16BE;
}

// The reader for input the filter read as e, through the converter that made
// its text: the byte tables the host's text decoder reads, or the
// transcoding file's converter. Null where nothing can be damaged, where no
// converter opens, and for UTF-16, whose only damage is an odd last byte
// (the filter drops unpaired surrogates rather than replace them).
std::unique_ptr<Reader> openReader(const Encoding &e, uint32_t fileCharset) {
    std::unique_ptr<ByteConverter> converter;
    const Encoding *byteSet = nullptr;  // the filter read e's bytes itself
    if (readsUnicode(e, fileCharset)) {
        if (fileCharset == CS_UTF16LE || fileCharset == CS_UTF16BE) return nullptr;
        converter = openByteConverter(kUtf8);
    } else if (e.family == Family::Jis) {
        converter = openByteConverter(kIso2022Jp);
    } else if (e.icuName != nullptr) {
        converter = openTableConverter(e.icuName);
        if (!converter) converter = openByteConverter(e.icuName);
        if (e.family != Family::Transcoded) byteSet = &e;
    }
    if (!converter) return nullptr;
    return std::make_unique<Reader>(std::move(converter), byteSet);
}

}  // namespace

struct InputScan::State {
    InputFile &input;
    std::unique_ptr<Reader> reader;
    uint64_t position = 0;
    bool unicode;
    uint32_t fileCharset;
    // Unicode read again: the U+FFFD that stood there are counted by their
    // bytes, which is fast, and the reader runs only until it finds damage.
    ReplacementTally tally;
    int64_t truncated = -1;        // UTF-16: the offset of an odd last byte
    bool transcoded;               // the reader also counts the U+FFFD that stood there
    uint64_t skippedStanding = 0;  // counted by the tally before skipTo's offset
    // Only a line start is surely a character's start (the bytes of a pair,
    // and ISO-2022's designations, are read from there).
    bool afterLineEnd;
    bool readerEnded = false;  // the reader was told the input ends
    State(InputFile &in, const Encoding &e, uint32_t charset)
        : input(in),
          reader(openReader(e, charset)),
          unicode(readsUnicode(e, charset)),
          fileCharset(charset),
          transcoded(e.family == Family::Transcoded),
          afterLineEnd(!unicode && e.family != Family::SingleByte && e.family != Family::Ebcdic &&
                       e.family != Family::SevenBit) {}
};

InputScan::InputScan(InputFile &input, const Encoding &e, uint32_t fileCharset)
    : state_(std::make_unique<State>(input, e, fileCharset)) {}

InputScan::~InputScan() = default;

void InputScan::advanceTo(uint64_t upTo, bool end) {
    State &s = *state_;
    bool utf16 = s.unicode && s.fileCharset != CS_UTF8;
    if (utf16 && end && upTo % 2 == 1 && s.truncated < 0)
        s.truncated = static_cast<int64_t>(upTo - 1);
    // A stream tallied what it read, and holds too little to count again.
    bool tallied = s.unicode && s.input.replacementTally() != nullptr;
    while (s.position < upTo) {
        // Past the first damage only the U+FFFD that stood there are needed:
        // from the tally for Unicode, and none in the byte sets, which map
        // no byte to U+FFFD (a transcoded encoding may).
        bool found = s.reader && s.reader->firstUnreadable >= 0;
        bool readerDone = !s.reader || (found && !tallied && !s.transcoded);
        if (readerDone && (tallied || !s.unicode)) break;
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
        if (s.unicode && !tallied)
            s.tally.add(reinterpret_cast<const uint8_t *>(piece.data()), piece.size());
        if (!readerDone) s.reader->read(piece.data(), piece.size(), s.position, last);
        s.readerEnded = s.readerEnded || last;
        s.position += piece.size();
    }
    // The input ends where an earlier call stopped: a sequence the reader
    // holds is cut by that end.
    if (end && s.reader && !s.readerEnded && s.position >= upTo) {
        s.reader->read("", 0, s.position, true);
        s.readerEnded = true;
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

void InputScan::skipTo(uint64_t offset) {
    State &s = *state_;
    if (s.transcoded || s.input.replacementTally() != nullptr || offset <= s.position) return;
    // The U+FFFD that stood in the bytes passed over, then a character's start.
    while (s.unicode && s.position < offset) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(kPieceBytes, offset - s.position));
        std::string piece = s.input.sampleAt(s.position, want);
        if (piece.empty()) return;
        s.tally.add(reinterpret_cast<const uint8_t *>(piece.data()), piece.size());
        s.position += piece.size();
    }
    std::string start = s.input.sampleAt(offset, kResyncBytes);
    size_t at = resynchronize(start, offset);
    if (s.unicode) {
        s.tally.add(reinterpret_cast<const uint8_t *>(start.data()), std::min(at, start.size()));
        s.skippedStanding = standing();
    }
    s.position = offset + at;
    if (s.reader) s.reader->restart();
}

uint64_t InputScan::standingBeforeDamage() const {
    const State &s = *state_;
    if (!s.reader || s.reader->firstUnreadable < 0) return standing();
    // A stream's reader began at what it kept: those after the damage are
    // taken from its whole tally.
    if (s.unicode && s.input.replacementTally() != nullptr)
        return standing() - (s.reader->standing - s.reader->standingBeforeFirst);
    return s.skippedStanding + s.reader->standingBeforeFirst;
}

uint64_t InputScan::standing() const {
    const State &s = *state_;
    if (s.unicode) {
        const ReplacementTally *tally = s.input.replacementTally();
        if (tally == nullptr) tally = &s.tally;
        if (s.fileCharset == CS_UTF16LE) return tally->utf16(false);
        if (s.fileCharset == CS_UTF16BE) return tally->utf16(true);
        return tally->utf8();
    }
    return s.reader ? s.reader->standing : 0;
}

int64_t InputScan::firstUnreadable() const {
    const State &s = *state_;
    if (s.truncated >= 0) return s.truncated;
    return s.reader ? s.reader->firstUnreadable : -1;
}

uint64_t StandingCheck::standingSoFar() {
    if (transcoding_ != nullptr) {
        // The converter runs ahead of the text: while it has found no damage,
        // every U+FFFD it wrote stood in the input.
        ConverterReading r = transcoding_->reading();
        return r.firstUnreadable >= 0 ? r.standingBeforeFirst : r.standing;
    }
    scan().advanceTo(input_.bytesRead(), false);
    return scan().standingBeforeDamage();
}

bool StandingCheck::foundDamage() {
    if (transcoding_ != nullptr) return transcoding_->reading().firstUnreadable >= 0;
    return scan_ && scan_->firstUnreadable() >= 0;
}

int64_t StandingCheck::firstUnreadable() {
    if (transcoding_ != nullptr) return transcoding_->reading().firstUnreadable;
    scan().advanceTo(input_.bytesRead(), true);
    return scan().firstUnreadable();
}

Damage StandingCheck::measure(uint64_t written) {
    Damage d;
    if (written == 0) return d;
    if (transcoding_ != nullptr) {
        ConverterReading r = transcoding_->reading();
        return {r.unreadable, r.unreadable != 0 ? r.firstUnreadable : -1};
    }
    scan().advanceTo(input_.bytesRead(), true);
    uint64_t standing = scan().standing();
    d.count = written > standing ? written - standing : 0;
    if (d.count != 0) d.firstOffset = scan().firstUnreadable();
    return d;
}

InputScan &StandingCheck::scan() {
    if (!scan_) scan_ = std::make_unique<InputScan>(input_, encoding_, fileCharset_);
    return *scan_;
}

Damage measureDamage(InputFile &input, const Encoding &e, uint32_t fileCharset, uint64_t written,
                     uint64_t bytesRead, uint64_t cleanWhileRead, uint32_t bufferKiB) {
    Damage d;
    if (written == 0) return d;
    InputScan scan(input, e, fileCharset);
    uint64_t ahead = filterReadAhead(bufferKiB);
    // The damage lies past cleanWhileRead - ahead; the converter starts at a
    // character's start at most kResyncBytes past where it skips to.
    if (cleanWhileRead > ahead + kResyncBytes) scan.skipTo(cleanWhileRead - ahead - kResyncBytes);
    scan.advanceTo(bytesRead, true);
    uint64_t standing = scan.standing();
    d.count = written > standing ? written - standing : 0;
    if (d.count != 0) d.firstOffset = scan.firstUnreadable();
    return d;
}

Damage damageWritten(const ReplacementCounter &counted, InputFile &input, const Encoding &e,
                     uint32_t fileCharset, StandingCheck *check, uint32_t bufferKiB,
                     const TranscodingFile *transcoding) {
    if (counted.damaged() && check != nullptr) return {1, check->firstUnreadable()};
    if (check != nullptr) return check->measure(counted.written());
    if (transcoding != nullptr) {
        StandingCheck judge(input, e, transcoding);
        return judge.measure(counted.written());
    }
    return measureDamage(input, e, fileCharset, counted.written(), input.bytesRead(),
                         counted.cleanWhileRead(), bufferKiB);
}

}  // namespace tfhost
