// What identification looks at: the first 64 KiB of an input and, when it
// is larger, four pieces from further in (at a quarter, half and three
// quarters of it, and its end), so that a file whose first megabyte is ASCII
// is still identified by the letters after it. Each piece is cut at line
// ends so that no character is split where two pieces meet; UTF-16 and
// UTF-32 (zero bytes in the start) keep their pieces whole, aligned to
// their units. The cost stays bounded: at most 128 KiB, whatever the size.

#include <cstring>

#include "evidence.h"
#include "input/input_file.h"

namespace tfhost {

namespace {

const size_t kPieceBytes = 16 * 1024;
// ASCII kept before the first byte beyond it that a stream's read-ahead finds.
const size_t kLineLead = 1024;
const int kPieces = 4;

// The text up to and with its last line end; all of it when it has none.
std::string upToLastLineEnd(const std::string &bytes) {
    size_t end = bytes.rfind('\n');
    return end == std::string::npos ? bytes : bytes.substr(0, end + 1);
}

// The text after its first line end; all of it when it has none.
std::string afterFirstLineEnd(const std::string &bytes) {
    size_t start = bytes.find('\n');
    return start == std::string::npos ? bytes : bytes.substr(start + 1);
}

}  // namespace

std::string identificationSample(InputFile &input) {
    std::string head = input.sample(kSampleBytes);
    uint64_t total = input.size();
    if (head.size() < kSampleBytes || total <= head.size() + kPieceBytes) return head;
    bool units = std::memchr(head.data(), 0, head.size()) != nullptr;
    std::string sample = units ? head : upToLastLineEnd(head);
    for (int k = 1; k <= kPieces; ++k) {
        uint64_t offset = k == kPieces ? total - kPieceBytes : total / kPieces * k;
        offset = offset / 4 * 4;
        if (offset < head.size()) continue;
        std::string piece = input.sampleAt(offset, kPieceBytes);
        if (units)
            sample += piece.substr(0, piece.size() / 4 * 4);
        else
            sample += upToLastLineEnd(afterFirstLineEnd(piece));
    }
    return sample;
}

namespace {

// Bytes ASCII reads the same in every encoding identification weighs: no
// byte above it, no escape (ISO-2022), no zero byte (UTF-16).
bool plainAscii(const std::string &bytes) {
    for (unsigned char c : bytes)
        if (c >= 0x80 || c == 0x1B || c == 0) return false;
    return true;
}

size_t firstBeyondAscii(const std::string &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!plainAscii(bytes.substr(i, 1))) return i;
    return std::string::npos;
}

// A stream whose start is plain ASCII holds too little evidence: read on,
// keeping the bytes for the filter, until a byte beyond ASCII comes (and a
// piece after it), the stream ends, pauses, or reaches the bound. The
// sample gains the piece from the line before that byte on; *bound says
// which bound decided, if one did.
std::string readPastAsciiStart(InputFile &input, const std::string &head,
                               const IdentifyOptions &options, std::string *bound) {
    uint64_t taken = head.size();
    uint64_t seen = taken;  // bytes looked at for one beyond ASCII
    uint64_t found = 0;     // where it is, once found (0: not yet)
    while (true) {
        uint64_t want = found != 0 ? found + kSampleBytes : taken + kSampleBytes;
        if (want > options.streamReadAhead) want = options.streamReadAhead;
        if (taken >= want) {
            if (found == 0)
                *bound = "ASCII for the " + std::to_string(options.streamReadAhead >> 20) +
                         " MiB read ahead";
            break;
        }
        bool paused = false;
        uint64_t now = input.readAhead(static_cast<size_t>(want), options.streamPauseMs, &paused);
        if (paused && found == 0)
            *bound = "the stream paused after " + std::to_string(now) + " bytes";
        if (paused || now == taken) break;  // paused, ended or failed
        taken = now;
        if (found == 0) {
            std::string piece = input.sampleAt(seen, static_cast<size_t>(taken - seen));
            size_t at = firstBeyondAscii(piece);
            if (at != std::string::npos) found = seen + at;
            seen = taken;
        }
    }
    if (found == 0) return "";
    uint64_t from = found > kLineLead ? found - kLineLead : 0;
    return afterFirstLineEnd(input.sampleAt(from, kSampleBytes));
}

}  // namespace

Detection identifyInput(InputFile &input, const IdentifyOptions &options) {
    std::string sample = identificationSample(input);
    std::string bound;
    if (input.isStream() && options.streamReadAhead > sample.size() &&
        sample.size() >= kSampleBytes && plainAscii(sample))
        sample += readPastAsciiStart(input, sample, options, &bound);
    // A sample shorter than asked for is all the input holds, unless the
    // stream paused before it came whole.
    bool whole = sample.size() < kSampleBytes && !input.samplePaused();
    if (input.samplePaused() && bound.empty())
        bound = "the stream paused after " + std::to_string(sample.size()) + " bytes";
    Detection d =
        identify(reinterpret_cast<const uint8_t *>(sample.data()), sample.size(), whole, options);
    if (!bound.empty()) d.reason += " (" + bound + ")";
    return d;
}

}  // namespace tfhost
