// Reading fuzz input: small numbers and choices from the first bytes.

#ifndef FUZZ_INPUT_H
#define FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

// Hands out the fuzz input front to back through one cursor, pos_, which all the readers share, so
// the order of calls decides which bytes feed what. Past the end, numbers are built from 0 and
// strings come out short, so callers need no length check.
class FuzzInput {
  public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u16() { return byte() | static_cast<uint32_t>(byte()) << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    template <typename T, size_t N>
    T pick(const T (&choices)[N]) {
        return choices[byte() % N];
    }
    std::string rest() {
        std::string out(reinterpret_cast<const char *>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return out;
    }
    std::string take(size_t n) {
        // pos_ never passes size_, so the subtraction cannot wrap; with 3 bytes left, take(8)
        // returns 3.
        n = n < size_ - pos_ ? n : size_ - pos_;
        std::string out(reinterpret_cast<const char *>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    bool empty() const { return pos_ >= size_; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

#endif
