// damage.h -- damaged input: the U+FFFD a conversion writes for bytes it
// could not read, told apart from the U+FFFD that stood in the input, and
// the offset of the first byte it could not read.
//
// The writers count every U+FFFD they write (countReplacements). Text a
// transcoding file made has its damage from that file's converter, which
// wrote it. For other text, when there are any, an InputScan reads the input
// again through the converter that made the text (the text decoder's
// tables), counting the U+FFFD that stood there and finding the first byte
// it cannot read: the damage is the difference of the two counts. Clean
// text, the common case, costs only the count of the writers.

#ifndef TFHOST_DAMAGE_H
#define TFHOST_DAMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "encodings/encodings.h"
#include "encodings/replacement_tally.h"
#include "input/input_file.h"
#include "input/transcoding_file.h"
#include "output/writers.h"

namespace tfhost {

// What a conversion wrote for damaged input.
struct Damage {
    uint64_t count = 0;        // U+FFFD written for bytes that could not be read
    int64_t firstOffset = -1;  // the input offset of the first of them; -1: none
};

// Reads an input again, forward, as the encoding the filter read it in
// (fileCharset: the filter's reading of Unicode, CS_UTF8, CS_UTF16LE or
// CS_UTF16BE), through the encoding's converter.
class InputScan {
  public:
    InputScan(InputFile &input, const Encoding &e, uint32_t fileCharset);
    ~InputScan();
    InputScan(const InputScan &) = delete;
    InputScan &operator=(const InputScan &) = delete;

    // Read on up to offset upTo (end: the input ends there).
    void advanceTo(uint64_t upTo, bool end);
    // Known to hold no damage up to offset: only the U+FFFD that stood there
    // are counted (by their bytes, which is fast), and the converter starts
    // after it, at a character's start. Not for a stream, nor for an encoding
    // read through a converter with shift states (transcoded), whose reading
    // starts at 0.
    void skipTo(uint64_t offset);
    // U+FFFD that stood in the input read so far.
    uint64_t standing() const;
    // Of those, the ones before the first byte the converter could not read
    // (all of them while there is none).
    uint64_t standingBeforeDamage() const;
    // The offset of the first byte the converter could not read; -1: none yet.
    int64_t firstUnreadable() const;

  private:
    // Where, in bytes kept from offset on, a character surely begins.
    size_t resynchronize(const std::string &bytes, uint64_t offset) const;
    struct State;
    std::unique_ptr<State> state_;
};

// What a writer asks when it writes a U+FFFD, under strict (to stop at the
// first damage) or to locate the damage while the bytes are at hand: how many
// stood in the input read so far before its first byte that cannot be read.
// Text a transcoding file made is judged by that file's own converter;
// other text by an InputScan.
class StandingCheck : public ReplacementCheck {
  public:
    StandingCheck(InputFile &input, const Encoding &e, const TranscodingFile *transcoding)
        : input_(input), encoding_(e), transcoding_(transcoding) {}
    // What the filter read the bytes as (StreamDriver::fileCharset), once open.
    void setFileCharset(uint32_t charset) { fileCharset_ = charset; }
    uint64_t standingSoFar() override;
    bool foundDamage() override;
    // Where the first damage is, the input read to where the filter stands
    // (under strict: the damage that stopped the writer).
    int64_t firstUnreadable();
    // The damage of the whole text, its writer having written `written`
    // U+FFFD: what the check's reading, gone on to the filter's end, finds.
    Damage measure(uint64_t written);

  private:
    InputScan &scan();
    InputFile &input_;
    const Encoding &encoding_;
    const TranscodingFile *transcoding_;
    uint32_t fileCharset_ = 0;
    std::unique_ptr<InputScan> scan_;
};

// The damage a finished stream's writer wrote (counted): where it stopped at
// damage under strict (check), that first damage; else what check (locating
// it as it was written) or measureDamage finds, for a filter reading with an
// input buffer of bufferKiB (the conversion's, which it knows without asking
// the filter's options). Text a transcoding file made has its damage from
// that file's converter, which wrote it.
Damage damageWritten(const ReplacementCounter &counted, InputFile &input, const Encoding &e,
                     uint32_t fileCharset, StandingCheck *check, uint32_t bufferKiB,
                     const TranscodingFile *transcoding = nullptr);

// The damage of a conversion that wrote `written` U+FFFD from input read as
// e (bytesRead bytes of it): written less the U+FFFD that stood in the
// input, and where the first damaged byte is. Reads the input again only
// when written is not 0; cleanWhileRead is ReplacementCounter::cleanWhileRead
// (0: unknown), which spares the converter what came before it, as far as a
// filter reading with a buffer of bufferKiB may have read ahead of its text.
Damage measureDamage(InputFile &input, const Encoding &e, uint32_t fileCharset, uint64_t written,
                     uint64_t bytesRead, uint64_t cleanWhileRead, uint32_t bufferKiB);

}  // namespace tfhost

#endif
