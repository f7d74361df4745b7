// Inputs over a caller's callbacks: one that can seek, read like a file, and
// one that cannot, read like a pipe.

#include "callback_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input/stream_file.h"

namespace tfcapi {

namespace {

const uint32_t kOriginEnd = 2;

// The caller's read, with its answer checked: bytes read, 0 at the end, -1 on
// a failure or an impossible answer (*failed set).
long checkedRead(tfh_read_fn read, void *context, void *dst, size_t want, bool *failed) {
    long n = read(context, dst, want);
    if (n >= 0 && static_cast<unsigned long>(n) <= want) return n;
    *failed = true;
    errno = EIO;
    return -1;
}

// A source that can seek. The filter's HostFile calls read and seek; samples
// are read at an offset and the position put back.
class SeekableInput : public CallbackInput {
  public:
    SeekableInput(tfh_read_fn read, tfh_seek_fn seek, void *context)
        : read_(read), seek_(seek), context_(context) {
        file_.ops = kOps;
        file_.self = this;
    }

    HostFile *hostFile() override { return &file_.ops; }
    uint64_t bytesRead() const override { return static_cast<uint64_t>(furthest_); }
    bool callbackFailed() const override { return failed_; }
    tfhost::Status readStatus(int *error) const override {
        *error = failed_ ? EIO : 0;
        return failed_ ? tfhost::Status::ReadError : tfhost::Status::Ok;
    }
    std::string sample(size_t maxBytes) override { return sampleAt(0, maxBytes); }
    std::string sampleAt(uint64_t offset, size_t maxBytes) override {
        std::string bytes(maxBytes, '\0');
        size_t got = 0;
        if (moveTo(static_cast<int64_t>(offset))) {
            while (got < maxBytes) {
                long n = checkedRead(read_, context_, &bytes[got], maxBytes - got, &failed_);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
        }
        bytes.resize(got);
        at_ = -1;  // the next read of the filter's puts its own position back
        return bytes;
    }

  private:
    struct File {
        HostFile ops;  // first member
        SeekableInput *self;
    };
    static SeekableInput *of(HostFile *f) { return reinterpret_cast<File *>(f)->self; }

    // Put the caller's source at offset, unless it stands there already.
    bool moveTo(int64_t offset) {
        if (at_ == offset) return true;
        if (seek_(context_, offset) != 0) return false;
        at_ = offset;
        return true;
    }

    static int32_t readOp(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got) {
        SeekableInput *in = of(f);
        if (in->failed_ || !in->moveTo(in->position_)) return 1;
        long n = checkedRead(in->read_, in->context_, dst, want, &in->failed_);
        if (n < 0) return 1;
        *got = static_cast<uint32_t>(n);
        in->position_ += n;
        in->at_ = in->position_;
        in->furthest_ = std::max(in->furthest_, in->position_);
        return 0;
    }
    // Only offsets from the start are asked of the caller: a move from the
    // end has no size to count from, and fails.
    static int32_t seek64Op(HostFile *f, uint32_t origin, int64_t offset) {
        if (origin == kOriginEnd || offset < 0) return 1;
        of(f)->position_ = offset;
        return 0;
    }
    static int32_t seekOp(HostFile *f, uint32_t origin, int32_t offset) {
        return seek64Op(f, origin, offset);
    }
    static int32_t tell64Op(HostFile *f, int64_t *offset) {
        *offset = of(f)->position_;
        return 0;
    }
    static int32_t tellOp(HostFile *f, uint32_t *offset) {
        *offset = static_cast<uint32_t>(of(f)->position_);
        return 0;
    }
    static int32_t getInfoOp(HostFile *, uint32_t id, void *) {
        return id == FI_USE_SEEK64 ? 0 : 1;
    }
    static const HostFile kOps;

    File file_;
    tfh_read_fn read_;
    tfh_seek_fn seek_;
    void *context_;
    int64_t position_ = 0;  // the filter's position
    int64_t at_ = -1;       // where the caller's source stands; -1 unknown
    int64_t furthest_ = 0;
    bool failed_ = false;
};

const HostFile SeekableInput::kOps = {nullptr,   readOp,  nullptr,  seekOp,  tellOp,
                                      getInfoOp, nullptr, seek64Op, tell64Op};

// A source read forward only, through a StreamFile.
class ForwardInput : public CallbackInput {
  public:
    ForwardInput(tfh_read_fn read, void *context)
        : stream_([this, read, context](uint8_t *dst, size_t want) {
              return checkedRead(read, context, dst, want, &failed_);
          }) {}

    HostFile *hostFile() override { return stream_.hostFile(); }
    uint64_t bytesRead() const override { return stream_.bytesRead(); }
    bool callbackFailed() const override { return failed_; }
    std::string sample(size_t maxBytes) override { return stream_.sample(maxBytes); }
    // What the stream keeps, and the U+FFFD that stood in all it read: where
    // the damage is found again.
    std::string sampleAt(uint64_t offset, size_t maxBytes) override {
        return stream_.kept(offset, maxBytes);
    }
    uint64_t keptFrom(uint64_t offset) override { return stream_.keptFrom(offset); }
    const tfhost::ReplacementTally *replacementTally() const override { return &stream_.tally(); }
    tfhost::Status readStatus(int *error) const override {
        *error = stream_.readError();
        if (failed_ && *error == 0) *error = EIO;
        if (*error != 0) return tfhost::Status::ReadError;
        return stream_.repositionFailed() ? tfhost::Status::CannotReposition : tfhost::Status::Ok;
    }

  private:
    bool failed_ = false;  // before stream_, whose reader sets it
    tfhost::StreamFile stream_;
};

}  // namespace

std::unique_ptr<CallbackInput> CallbackInput::make(tfh_read_fn read, tfh_seek_fn seek,
                                                   void *context) {
    if (seek != nullptr) return std::make_unique<SeekableInput>(read, seek, context);
    return std::make_unique<ForwardInput>(read, context);
}

}  // namespace tfcapi
