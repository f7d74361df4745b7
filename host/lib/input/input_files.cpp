// The kinds of input and the factory that picks one for a source.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input/input_file.h"
#include "input/interruption.h"
#include "input/stream_file.h"

namespace tfhost {

namespace {

// A descriptor that can seek: the filter reads it through an FdFile from
// where the descriptor stood, and sampling reads with pread, leaving the
// position alone.
class DescriptorInput : public InputFile {
  public:
    DescriptorInput(int fd, bool owned) : file_(fd), owned_(owned) {}
    // The descriptor is closed only if this object was given ownership; a caller's descriptor
    // stays open.
    ~DescriptorInput() override {
        if (owned_) close(file_.fd);
    }
    HostFile *hostFile() override { return &file_.ops; }
    uint64_t bytesRead() const override { return static_cast<uint64_t>(file_.furthest); }
    Status readStatus(int *error) const override {
        *error = file_.readError;
        return file_.readError != 0 ? Status::ReadError : Status::Ok;
    }
    std::string sample(size_t maxBytes) override { return sampleAt(0, maxBytes); }
    // Unlike read, pread leaves the descriptor's offset alone, so sampling can happen between the
    // filter's reads without disturbing position. A short result means the end was reached or a
    // read failed.
    std::string sampleAt(uint64_t offset, size_t maxBytes) override {
        std::string bytes(maxBytes, '\0');
        size_t got = 0;
        // One pread may return less than was asked, so the loop goes on until the buffer is full,
        // the end comes or a read fails. With base 10, offset 4096 and 100 bytes already got, the
        // next read starts at 4206.
        while (got < maxBytes) {
            ssize_t n = pread(file_.fd, &bytes[got], maxBytes - got,
                              static_cast<off_t>(file_.base + offset + got));
            if (n < 0 && retryAfterSignal()) continue;
            // A sample that cannot be read is the input's failure, not its end.
            if (n < 0) file_.readError = errno;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }
    uint64_t size() override {
        struct stat st;
        // The comparison keeps the subtraction from going negative, which the unsigned cast would
        // turn into a huge size. An input that starts at or after the file's end has size 0, as
        // has one whose fstat fails.
        return fstat(file_.fd, &st) == 0 && st.st_size > file_.base
                   ? static_cast<uint64_t>(st.st_size - file_.base)
                   : 0;
    }

  private:
    FdFile file_;
    bool owned_;
};

// Bytes in memory: the caller's (a view) or read from a pipe (a copy).
class MemoryInput : public InputFile {
  public:
    explicit MemoryInput(std::string copy) : file_(std::move(copy)) {}
    MemoryInput(const void *data, size_t size) : file_(data, size) {}
    HostFile *hostFile() override { return &file_.ops; }
    uint64_t bytesRead() const override { return static_cast<uint64_t>(file_.furthest); }
    std::string sample(size_t maxBytes) override { return sampleAt(0, maxBytes); }
    std::string sampleAt(uint64_t offset, size_t maxBytes) override {
        // This check must come first: past the end, the unsigned subtraction below would wrap
        // round. With size 10, offset 8 and maxBytes 5, the result is the last 2 bytes.
        if (offset >= file_.size) return "";
        return std::string(file_.bytes + offset,
                           std::min(maxBytes, file_.size - static_cast<size_t>(offset)));
    }
    uint64_t size() override { return file_.size; }

  private:
    BufferFile file_;
};

// A descriptor that cannot seek, read as it comes with a bounded look-back.
class StreamInput : public InputFile {
  public:
    StreamInput(int fd, bool owned) : fd_(fd), owned_(owned), file_(fd) {}
    ~StreamInput() override {
        if (owned_) close(fd_);
    }
    HostFile *hostFile() override { return file_.hostFile(); }
    uint64_t bytesRead() const override { return file_.bytesRead(); }
    std::string sample(size_t maxBytes) override {
        // Each call passes the current pause limit and hands samplePaused_ to be updated, so
        // samplePaused() speaks of the latest sample only.
        return file_.sample(maxBytes, pauseMs_, &samplePaused_);
    }
    std::string sampleAt(uint64_t offset, size_t maxBytes) override {
        return file_.kept(offset, maxBytes);
    }
    void pauseSamplesAfter(int pauseMs) override { pauseMs_ = pauseMs; }
    bool samplePaused() const override { return samplePaused_; }
    void whenStalled(std::function<void()> hook) override { file_.whenStalled(std::move(hook)); }
    bool isStream() const override { return true; }
    // The wait and the read are separate steps: poll decides whether anything has come, and only
    // then is a single read made. On a timeout or a failed poll nothing is read, and the count
    // taken so far is returned.
    uint64_t readAhead(size_t upTo, int pauseMs, bool *paused) override {
        struct pollfd wait = {fd_, POLLIN, 0};
        int ready;
        do {
            // A closed writer also makes poll return above zero, through POLLHUP, so the end of
            // the stream reaches readOnce and is not taken for a pause. A negative pauseMs waits
            // without limit.
            ready = poll(&wait, 1, pauseMs);
        } while (ready < 0 && retryAfterSignal());
        *paused = ready == 0;
        // errno still holds poll's error here, because retryAfterSignal sets EINTR again before it
        // refuses a retry.
        if (ready < 0) file_.failReads(errno);  // a signal that ends the reads
        return ready <= 0 ? file_.bytesTaken() : file_.readOnce(upTo);
    }
    uint64_t keptFrom(uint64_t offset) override { return file_.keptFrom(offset); }
    const ReplacementTally *replacementTally() const override { return &file_.tally(); }
    Status readStatus(int *error) const override {
        *error = file_.readError();
        // A read error takes precedence over a failed reposition, and *error is 0 when
        // CannotReposition is returned.
        if (*error != 0) return Status::ReadError;
        return file_.repositionFailed() ? Status::CannotReposition : Status::Ok;
    }

  private:
    int fd_;
    bool owned_;
    StreamFile file_;
    // Negative means no pause limit, so until pauseSamplesAfter is called a sample waits for all
    // its bytes or the end.
    int pauseMs_ = -1;
    bool samplePaused_ = false;
};

// Callers may pass a null error when they want only the status.
Status fail(int err, int *error) {
    if (error != nullptr) *error = err;
    return statusOfErrno(err);
}

// Takes over fd when owned is true: each failure path closes it, and on success the new input
// object does so in its destructor. *file is left untouched on failure.
Status openDescriptor(int fd, bool owned, std::unique_ptr<InputFile> *file, int *error) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // Saved before close, which may overwrite errno.
        int err = errno;
        if (owned) close(fd);
        return fail(err, error);
    }
    // Opening a directory read-only succeeds, so it has to be turned away here, with the error a
    // read would give.
    if (S_ISDIR(st.st_mode)) {
        if (owned) close(fd);
        return fail(EISDIR, error);
    }
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        *file = std::make_unique<DescriptorInput>(fd, owned);
    else
        *file = std::make_unique<StreamInput>(fd, owned);
    return Status::Ok;
}

}  // namespace

Source Source::path(std::string p) {
    // Only the exact string "-" is special; a file of that name can be reached as "./-". Standard
    // input becomes a descriptor source, so it is not closed when the input is destroyed.
    if (p == "-") return standardInput();
    Source s;
    s.kind = Kind::Path;
    s.filePath = std::move(p);
    return s;
}

Source Source::memory(const void *data, size_t n) {
    Source s;
    s.kind = Kind::Memory;
    // Only the pointer is stored, here and in the view made from it, so the bytes must outlive the
    // input as well as the Source.
    s.bytes = data;
    s.byteCount = n;
    return s;
}

Source Source::descriptor(int fd) {
    Source s;
    s.kind = Kind::Descriptor;
    s.fd = fd;
    return s;
}

Source Source::standardInput() {
    return descriptor(STDIN_FILENO);
}

Status openInput(const Source &source, std::unique_ptr<InputFile> *file, int *error) {
    // Cleared first, so that a caller who passes error reads 0 after a success.
    if (error != nullptr) *error = 0;
    switch (source.kind) {
        case Source::Kind::Memory:
            *file = std::make_unique<MemoryInput>(source.bytes, source.byteCount);
            return Status::Ok;
        case Source::Kind::Descriptor:
            // Not owned: the caller's descriptor stays open, even when opening the input fails.
            return openDescriptor(source.fd, false, file, error);
        case Source::Kind::Path:
            break;
    }
    // Opening a FIFO waits for a writer.
    int fd;
    // A signal can break off the wait for a FIFO's writer; the thread's InterruptCheck then
    // decides whether to open again or give up with EINTR.
    do {
        fd = open(source.filePath.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && retryAfterSignal());
    if (fd < 0) return fail(errno, error);
    // This descriptor was opened here, so ownership passes on and no close is needed in this
    // function.
    return openDescriptor(fd, true, file, error);
}

}  // namespace tfhost
