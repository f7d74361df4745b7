// utf8_output.h -- UTF-8 built straight into a large output buffer: the
// kernel that turns UTF-16 units into UTF-8 many at a time, its plain twin,
// and the buffer the writers fill in place and write out in large pieces.

#ifndef TFHOST_UTF8_OUTPUT_H
#define TFHOST_UTF8_OUTPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "vector/host_kernels.h"

namespace tfhost {

// Bytes a writer may store past the end of what it writes (whole vectors and
// words where only some of their bytes count); every bound below includes them.
const size_t kStoreSlack = 32;

// The most bytes utf16ToUtf8 writes for count units: three a unit, three
// for a held high surrogate written as U+FFFD, and the slack.
inline size_t utf16Utf8Bound(size_t count) {
    return 3 * count + 3 + kStoreSlack;
}

// Write count UTF-16 units as UTF-8 at out, which has room for
// utf16Utf8Bound(count) bytes; returns the end of what was written. *held is a
// high surrogate left by the units before (0: none): a low surrogate first in
// these units completes it, anything else writes it as U+FFFD. A high
// surrogate last in the units is not written but left in *held. Unpaired
// surrogates become U+FFFD. Plain stretches go many units at a time: ASCII
// by the widest vectors of the processor's level (hostKernels), characters of
// three UTF-8 bytes eight at a time where the machine has SSE2.
char *utf16ToUtf8At(const HostKernels &level, const uint16_t *units, size_t count, uint16_t *held,
                    char *out);
inline char *utf16ToUtf8(const uint16_t *units, size_t count, uint16_t *held, char *out) {
    // The commonest run, ASCII with nothing held, straight to the kernel.
    const HostKernels &level = hostKernels();
    if (*held == 0) {
        size_t ascii = level.narrowAscii(units, count, out);
        if (ascii == count) return out + count;
        units += ascii;
        count -= ascii;
        out += ascii;
    }
    return utf16ToUtf8At(level, units, count, held, out);
}

// The same, one unit at a time: the plain twin the tests hold the fast form to.
char *utf16ToUtf8Plain(const uint16_t *units, size_t count, uint16_t *held, char *out);

// Bytes collected for one large write. The decoders write into its spare room
// directly and then move its end; the owner writes it out and clears it.
class OutputBuffer {
  public:
    // Its bytes are left as they are, not cleared: only what was written is
    // read, and a conversion of a small input makes one without touching
    // the rest of its capacity.
    explicit OutputBuffer(size_t capacity) : bytes_(new char[capacity]), capacity_(capacity) {}

    const char *data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    size_t spare() const { return capacity_ - size_; }
    void clear() { size_ = 0; }

    // Where the next bytes go; spare() of them may be written.
    char *end() { return bytes_.get() + size_; }
    // Take what was written up to newEnd (at most end() + spare()).
    void advance(char *newEnd) { size_ = static_cast<size_t>(newEnd - bytes_.get()); }
    // Make spare() at least n, growing the buffer only when it holds fewer bytes.
    void reserve(size_t n) {
        if (spare() >= n) return;
        size_t capacity = std::max(2 * capacity_, size_ + n);
        std::unique_ptr<char[]> grown(new char[capacity]);
        std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }
    void put(char c) { bytes_[size_++] = c; }

  private:
    std::unique_ptr<char[]> bytes_;
    size_t capacity_;
    size_t size_ = 0;
};

}  // namespace tfhost

#endif
