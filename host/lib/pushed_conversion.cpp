// A conversion fed a piece at a time: decided once from what it holds, then
// converted in runs that end at line ends.

#include "pushed_conversion.h"

#include <algorithm>
#include <memory>

#include "input/input_file.h"
#include "output/sink.h"

namespace tfhost {

namespace {

const char kByteOrderMarkLe[] = "\xFF\xFE";

// Bytes below this are no lead or trail byte of any encoding without shift
// states: a character begins after each.
const uint8_t kBelowEveryTrail = 0x40;

bool beyondAscii(const void *bytes, size_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < size; ++i)
        if (p[i] >= 0x80) return true;
    return false;
}

// The offset after the last line end in bytes of encoding e; 0 when there
// is none, or e's line ends cannot be told from its bytes alone.
size_t afterLastLineEnd(const std::string &bytes, const Encoding &e) {
    if (e.charsetId == CS_UTF16LE || e.charsetId == CS_UTF16BE) {
        bool le = e.charsetId == CS_UTF16LE;
        for (size_t i = bytes.size() & ~size_t{1}; i >= 2; i -= 2) {
            uint8_t lo = static_cast<uint8_t>(bytes[i - (le ? 2 : 1)]);
            uint8_t hi = static_cast<uint8_t>(bytes[i - (le ? 1 : 2)]);
            if (lo == '\n' && hi == 0) return i;
        }
        return 0;
    }
    if (e.family == Family::Ebcdic) {
        size_t at = bytes.find_last_of(std::string("\x25\x15", 2));
        return at == std::string::npos ? 0 : at + 1;
    }
    if (e.family == Family::Unicode || e.charsetId == CS_UNICODE) return 0;
    if (e.family == Family::Transcoded && std::string(e.name).compare(0, 6, "utf-32") == 0)
        return 0;
    size_t at = bytes.rfind('\n');
    return at == std::string::npos ? 0 : at + 1;
}

// Where a run without a line end may end: after the last byte below every
// trail, for the encodings without shift states that are read a byte at a
// time; 0 for the others.
size_t afterLastSafeByte(const std::string &bytes, const Encoding &e) {
    bool bytewise =
        e.charsetId == CS_UTF8 || e.family == Family::SingleByte || e.family == Family::DoubleByte;
    if (!bytewise) return 0;
    for (size_t i = bytes.size(); i > 0; --i)
        if (static_cast<uint8_t>(bytes[i - 1]) < kBelowEveryTrail) return i;
    return 0;
}

}  // namespace

PushedConversion::PushedConversion(const ConvertOptions &options) : options_(options) {}

bool PushedConversion::push(const void *bytes, size_t size, std::string &out) {
    if (failed_) return false;
    if (size == 0) return true;
    held_.append(static_cast<const char *>(bytes), size);
    if (!decided_) {
        if (!sawBeyondAscii_) sawBeyondAscii_ = beyondAscii(bytes, size);
        bool enough = held_.size() >= kSampleBytes &&
                      (sawBeyondAscii_ || held_.size() >= options_.identify.streamReadAhead);
        if (!enough) return true;
        if (!decide(false)) return false;
    }
    if (held_.size() < kPushedRunBytes) return true;
    size_t end = runEnd();
    return end == 0 || convertHeld(end, out);
}

bool PushedConversion::finish(std::string &out) {
    if (failed_) return false;
    if (!decided_ && !decide(true)) return false;
    if (held_.empty() && heldOffset_ == 0) result_.empty = true;
    return held_.empty() || convertHeld(held_.size(), out);
}

bool PushedConversion::decide(bool ended) {
    // Before the end, what is held up to its last line end, so no character
    // cut by the end of a piece counts against a reading.
    size_t size = held_.size();
    size_t line = held_.rfind('\n');
    if (!ended && line != std::string::npos && line + 1 >= size / 2) size = line + 1;
    std::unique_ptr<InputFile> input;
    result_.status = openInput(Source::memory(held_.data(), size), &input, &result_.error);
    if (result_.status == Status::Ok) result_ = identifyOpenInput(*input, options_);
    result_.empty = false;  // told at the end, by what was converted
    decided_ = true;
    if (result_.status != Status::Ok) {
        failed_ = true;
        return false;
    }
    const Encoding *e = result_.detection.encoding;
    runOptions_ = options_;
    // UTF-16 without its order known: the order the mark gives, so the runs
    // after the first read the same.
    if (e->charsetId == CS_UNICODE)
        e = findEncoding(held_.compare(0, 2, kByteOrderMarkLe) == 0 ? "utf-16le" : "utf-16be");
    runOptions_.encoding = e;
    runOptions_.mixedWith = result_.detection.mixedWith;
    runOptions_.binary = true;  // decided above, for the whole input
    return true;
}

size_t PushedConversion::runEnd() const {
    const Encoding &e = *runOptions_.encoding;
    size_t end = afterLastLineEnd(held_, e);
    if (end == 0 && held_.size() >= kPushedLongestRun) end = afterLastSafeByte(held_, e);
    return end;
}

bool PushedConversion::convertHeld(size_t size, std::string &out) {
    StringSink sink;
    sink.text.swap(out);
    ConvertResult run = convertFile(Source::memory(held_.data(), size), runOptions_, sink);
    out.swap(sink.text);
    result_.damage += run.damage;
    if (result_.firstDamage < 0 && run.firstDamage >= 0)
        result_.firstDamage = static_cast<int64_t>(heldOffset_) + run.firstDamage;
    result_.bytesIn += run.bytesIn;
    result_.bytesOut += run.bytesOut;
    held_.erase(0, size);
    heldOffset_ += size;
    if (run.status != Status::Ok) {
        result_.status = run.status;
        result_.error = run.error;
        failed_ = true;
        return false;
    }
    return true;
}

}  // namespace tfhost
