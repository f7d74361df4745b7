// replacement_tally.h -- the U+FFFD that stood in a stream of bytes, as
// UTF-8 and as UTF-16 in either byte order: what an input that cannot be
// read again keeps as it reads, and what the damage finder counts.

#ifndef TFHOST_ENCODINGS_REPLACEMENT_TALLY_H
#define TFHOST_ENCODINGS_REPLACEMENT_TALLY_H

#include <cstddef>
#include <cstdint>

namespace tfhost {

// U+FFFD that stood in a stream of input bytes read once, in order, piece by
// piece: as UTF-8 (EF BF BD) and as UTF-16 units in either byte order. A
// front end that cannot read its input again (a pipe) keeps one as it reads.
class ReplacementTally {
  public:
    void add(const uint8_t *bytes, size_t size);
    uint64_t utf8() const { return utf8_; }
    uint64_t utf16(bool bigEndian) const { return bigEndian ? utf16be_ : utf16le_; }

  private:
    uint64_t utf8_ = 0, utf16le_ = 0, utf16be_ = 0;
    uint64_t offset_ = 0;       // bytes added so far
    uint8_t last_[2] = {0, 0};  // the two bytes before the next piece, last_[1] the latest
};

}  // namespace tfhost

#endif
