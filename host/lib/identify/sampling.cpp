// What identification looks at: the first 64 KiB of an input and, when it
// is larger, pieces from further in (at a quarter, half and three quarters
// of it, and its end, or what lies past the head of a smaller one), so that
// a file whose first megabyte is ASCII is still identified by the letters
// after it. A head that is plain ASCII is read on, by path as a stream is,
// to the first byte beyond ASCII, and the window around it joins the sample.
// Each piece is cut where no character can be split: at a line end near its
// edge, else, in a long line, after a byte below 0x40 (no trail byte of any
// double-byte set, no part of a UTF-8 sequence); UTF-16 and UTF-32 (zero
// bytes in the start) keep their pieces whole, aligned to their units. The
// cost stays bounded: at most 192 KiB, whatever the size.

#include <algorithm>
#include <cstring>

#include "evidence.h"
#include "input/input_file.h"

namespace tfhost {

namespace {

const size_t kPieceBytes = 16 * 1024;
// ASCII kept before the first byte beyond it, and how far a piece's edge is
// looked at for a line end before a long line is cut elsewhere.
const size_t kLineLead = 1024;
const int kPieces = 4;
// Below every trail byte of the double-byte sets and every byte of a UTF-8
// sequence: a character starts after it.
const unsigned char kBelowEveryTrail = 0x40;

bool endsCharacter(unsigned char c) {
    return c < kBelowEveryTrail;
}

// Where text may start near from (at most kLineLead on): after a line end,
// else after a byte below 0x40; from itself when the bytes there allow none.
size_t safeStart(const std::string &bytes, size_t from) {
    size_t limit = std::min(bytes.size(), from + kLineLead);
    const void *nl = std::memchr(bytes.data() + from, '\n', limit - from);
    if (nl != nullptr) return static_cast<size_t>(static_cast<const char *>(nl) - bytes.data()) + 1;
    for (size_t i = from; i < limit; ++i)
        if (endsCharacter(static_cast<unsigned char>(bytes[i]))) return i + 1;
    return from;
}

// Where text may end near the end of bytes: after its last line end in the
// last kLineLead, else after its last byte below 0x40 there.
size_t safeEnd(const std::string &bytes) {
    size_t floor = bytes.size() > kLineLead ? bytes.size() - kLineLead : 0;
    for (size_t i = bytes.size(); i > floor; --i)
        if (bytes[i - 1] == '\n') return i;
    for (size_t i = bytes.size(); i > floor; --i)
        if (endsCharacter(static_cast<unsigned char>(bytes[i - 1]))) return i;
    return bytes.size();
}

// A piece from inside the input, cut at safe places on both sides.
std::string innerPiece(const std::string &piece) {
    size_t start = safeStart(piece, 0);
    std::string rest = piece.substr(start);
    return rest.substr(0, safeEnd(rest));
}

}  // namespace

std::string identificationSample(InputFile &input) {
    std::string head = input.sample(kSampleBytes);
    uint64_t total = input.size();
    if (head.size() < kSampleBytes || total <= head.size()) return head;
    bool units = std::memchr(head.data(), 0, head.size()) != nullptr;
    std::string sample = units ? head : head.substr(0, safeEnd(head));
    // The pieces, none before the end of the one before, the last the end of
    // the input: every file past the head is sampled beyond it.
    uint64_t next = head.size();
    for (int k = 1; k <= kPieces; ++k) {
        uint64_t offset =
            k == kPieces ? (total > kPieceBytes ? total - kPieceBytes : 0) : total / kPieces * k;
        offset = std::max(offset, next) / 4 * 4;
        if (offset >= total) continue;
        std::string piece = input.sampleAt(offset, kPieceBytes);
        next = offset + piece.size();
        if (units)
            sample += piece.substr(0, piece.size() / 4 * 4);
        else
            sample += offset == head.size() ? piece.substr(0, safeEnd(piece)) : innerPiece(piece);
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
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80 || c == 0x1B || c == 0) return i;
    }
    return std::string::npos;
}

// The bytes around the first byte beyond ASCII, at found: its whole line,
// or in a long line from kLineLead before it (all ASCII, so no character is
// cut), and kSampleBytes from there, cut at a safe place.
std::string windowAround(InputFile &input, uint64_t found) {
    uint64_t from = found > kLineLead ? found - kLineLead : 0;
    std::string bytes = input.sampleAt(from, kLineLead + kSampleBytes);
    size_t at = static_cast<size_t>(found - from);
    size_t start = at;
    while (start > 0 && bytes[start - 1] != '\n')
        --start;
    std::string window = bytes.substr(start);
    return window.substr(0, safeEnd(window));
}

// A file by path whose head is plain ASCII is read on as a stream would be,
// up to the bound: the window around its first byte beyond ASCII, or "".
std::string windowPastAsciiHead(InputFile &input, const std::string &head,
                                const IdentifyOptions &options) {
    const size_t kScanBytes = 1 << 20;
    uint64_t total = input.size();
    for (uint64_t at = head.size(); at < total && at < options.streamReadAhead; at += kScanBytes) {
        std::string piece = input.sampleAt(at, kScanBytes);
        if (piece.empty()) break;
        size_t found = firstBeyondAscii(piece);
        if (found != std::string::npos) return windowAround(input, at + found);
    }
    return "";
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
    return windowAround(input, found);
}

}  // namespace

Detection identifyInput(InputFile &input, const IdentifyOptions &options) {
    std::string sample = identificationSample(input);
    std::string bound;
    bool asciiHead = sample.size() >= kSampleBytes && plainAscii(sample.substr(0, kSampleBytes));
    if (input.isStream() && options.streamReadAhead > sample.size() && asciiHead)
        sample += readPastAsciiStart(input, sample, options, &bound);
    else if (!input.isStream() && asciiHead)
        sample += windowPastAsciiHead(input, sample.substr(0, kSampleBytes), options);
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
