// What identification looks at: the first 64 KiB of an input and, when it
// is larger, four pieces from further in (at a quarter, half and three
// quarters of it, and its end), so that a file whose first megabyte is ASCII
// is still identified by the letters after it. Each piece is cut at line
// ends so that no character is split where two pieces meet; UTF-16 and
// UTF-32 (zero bytes in the start) keep their pieces whole, aligned to
// their units. The cost stays bounded: at most 128 KiB, whatever the size.

#include <cstring>

#include "convert.h"
#include "evidence.h"

namespace tfhost {

namespace {

const size_t kPieceBytes = 16 * 1024;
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

Detection identifyInput(InputFile &input, const IdentifyOptions &options) {
    std::string sample = identificationSample(input);
    // A sample shorter than asked for is all the input holds.
    bool whole = sample.size() < kSampleBytes;
    return identify(reinterpret_cast<const uint8_t *>(sample.data()), sample.size(), whole,
                    options);
}

}  // namespace tfhost
