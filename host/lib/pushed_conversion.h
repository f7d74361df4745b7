// pushed_conversion.h -- a conversion fed its input a piece at a time, for a
// host that hands the bytes over as they come and cannot be made to wait for
// more (a JavaScript stream).

#ifndef TFHOST_PUSHED_CONVERSION_H
#define TFHOST_PUSHED_CONVERSION_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert.h"

namespace tfhost {

// Holds the input until it can decide its encoding as convertFile would for
// the bytes held (kSampleBytes of them, or more while they are ASCII, up to
// options.identify.streamReadAhead, or all the input when it ends first);
// then converts it in runs that end at a line end of that encoding, each
// run as a file in that encoding, so it holds about kPushedRunBytes and one
// line at a time. The text is the same as convertFile's for the whole input
// wherever the encoding keeps no state across a line end.
class PushedConversion {
  public:
    explicit PushedConversion(const ConvertOptions &options);

    // Take size bytes; the text they complete is appended to out. False once
    // the conversion has failed (result() says why); what it took is then
    // ignored.
    bool push(const void *bytes, size_t size, std::string &out);
    // The input has ended: the rest of the text appended to out; false when
    // the conversion failed.
    bool finish(std::string &out);

    // The decision (once made), the damage so far, the status.
    const ConvertResult &result() const { return result_; }

  private:
    bool decide(bool ended);
    bool convertHeld(size_t size, std::string &out);
    size_t runEnd() const;

    ConvertOptions options_;
    ConvertOptions runOptions_;  // the decided encoding, named
    ConvertResult result_;
    std::string held_;
    uint64_t heldOffset_ = 0;  // the input offset of held_'s first byte
    bool sawBeyondAscii_ = false;
    bool decided_ = false;
    bool failed_ = false;
};

// Bytes a PushedConversion gathers before it converts a run.
const size_t kPushedRunBytes = 64 * 1024;
// Bytes it holds without a line end before it ends a run at the last byte
// that cannot be inside a character (of the encodings without shift
// states), so a file with no line ends still converts in bounded memory.
const size_t kPushedLongestRun = 4 * 1024 * 1024;

}  // namespace tfhost

#endif
