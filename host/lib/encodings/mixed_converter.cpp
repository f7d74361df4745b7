// The mixed converter: a file of UTF-8 pieces and pieces in a legacy
// encoding (a UTF-8 part and a windows-1251 part, say), each valid UTF-8
// sequence as it is and every other byte through the legacy converter.

#include <algorithm>
#include <string>

#include "encodings/byte_converter.h"
#include "encodings/utf8_sequence.h"

namespace tfhost {

namespace {

class MixedConverter : public ByteConverter {
  public:
    explicit MixedConverter(std::unique_ptr<ByteConverter> legacy) : legacy_(std::move(legacy)) {}

    std::unique_ptr<ByteConverter> clone() const override {
        std::unique_ptr<ByteConverter> legacy = legacy_->clone();
        if (!legacy) return nullptr;
        auto copy = std::make_unique<MixedConverter>(std::move(legacy));
        copy->copyReading(*this);
        copy->held_ = held_;
        return copy;
    }

    size_t pending() const override { return held_.size(); }

  protected:
    void decode(const char *bytes, size_t size, bool last, std::string &out) override {
        std::string in = held_ + std::string(bytes, size);
        inFrom_ = static_cast<int64_t>(pieceOffset()) - static_cast<int64_t>(held_.size());
        held_.clear();
        const uint8_t *p = reinterpret_cast<const uint8_t *>(in.data());
        size_t i = 0, run = 0;  // run: where the bytes for the legacy converter start
        while (i < in.size()) {
            if (p[i] < 0x80) {
                // ASCII reads the same either way: inside a legacy run it stays in it.
                if (run == i) {
                    out += static_cast<char>(p[i]);
                    run = i + 1;
                }
                ++i;
                continue;
            }
            long len = utf8SequenceAt(p + i, in.size() - i);
            if (len == 0 || (len < 0 && last)) {
                ++i;  // a byte of the legacy encoding
                continue;
            }
            toLegacy(in, run, i, out);
            if (len < 0) {  // cut by the piece's end: held for the next
                held_ = in.substr(i);
                return;
            }
            out.append(in, i, static_cast<size_t>(len));
            i += static_cast<size_t>(len);
            run = i;
        }
        toLegacy(in, run, i, out);
    }
    void restart() override {
        legacy_->reset();
        held_.clear();
    }

  private:
    // The bytes [from, to) of in, read in the legacy encoding; what it
    // cannot read noted at its offset.
    void toLegacy(const std::string &in, size_t from, size_t to, std::string &out) {
        if (to <= from) return;
        ConverterReading before = legacy_->reading();
        size_t at = out.size();
        legacy_->convert(in.data() + from, to - from, true, out);
        const ConverterReading &after = legacy_->reading();
        int64_t inRun = after.firstUnreadable - static_cast<int64_t>(before.bytes);
        int64_t offset = inFrom_ + static_cast<int64_t>(from) + std::max<int64_t>(0, inRun);
        for (uint64_t n = before.unreadable; n < after.unreadable; ++n)
            unreadable(offset, at);
    }

    std::unique_ptr<ByteConverter> legacy_;
    std::string held_;    // the start of a UTF-8 sequence the last piece cut
    int64_t inFrom_ = 0;  // the offset of the piece's first byte, held_ included
};

}  // namespace

std::unique_ptr<ByteConverter> openMixedConverter(std::unique_ptr<ByteConverter> legacy) {
    if (!legacy) return nullptr;
    return std::make_unique<MixedConverter>(std::move(legacy));
}

}  // namespace tfhost
