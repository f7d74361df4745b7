// input_file.h -- where the filter's bytes come from: the HostFile objects the
// filter reads through, and the factory that picks one for a source.

#ifndef TFHOST_INPUT_FILE_H
#define TFHOST_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "status.h"
#include "textfilter.h"

namespace tfhost {

class ReplacementTally;

// ---- HostFile objects ------------------------------------------------------------

// A HostFile over a POSIX file descriptor, with 64-bit positioning offered.
// The input is what follows the offset the descriptor stands at when the
// FdFile is made (as cat reads it), so the filter's offsets count from there.
// The descriptor stays open.
struct FdFile {
    HostFile ops;  // first member
    int fd;
    int64_t base;          // the descriptor's offset of the input's first byte
    int64_t position = 0;  // where the descriptor stands, as the filter moved it
    int64_t furthest = 0;  // the furthest offset the filter has read to
    int readError = 0;     // the errno of a failed read, which the filter takes for the end
    explicit FdFile(int descriptor);
};

// A HostFile over bytes in memory: its own copy, or a view of the caller's.
struct BufferFile {
    HostFile ops;      // first member
    std::string data;  // the copy; empty for a view
    const char *bytes;
    size_t size;
    int64_t position = 0;
    int64_t furthest = 0;  // the furthest offset the filter has read to
    explicit BufferFile(std::string copy);
    BufferFile(const void *view, size_t viewSize);
    BufferFile(const BufferFile &) = delete;
    BufferFile &operator=(const BufferFile &) = delete;
};

// ---- Sources and the factory -----------------------------------------------------

// Where the bytes come from: a path ("-" is standard input), bytes in memory
// (the caller keeps them alive while they are read), or an open descriptor
// (left open).
struct Source {
    enum class Kind { Path, Memory, Descriptor };
    Kind kind = Kind::Path;
    std::string filePath;         // Path
    const void *bytes = nullptr;  // Memory
    size_t byteCount = 0;
    int fd = -1;  // Descriptor

    static Source path(std::string p);
    static Source memory(const void *data, size_t n);
    static Source descriptor(int fd);
    // Standard input: what path("-") stands for.
    static Source standardInput();
};

// An open input: the HostFile the filter reads, whatever the source's kind.
class InputFile {
  public:
    virtual ~InputFile() = default;
    virtual HostFile *hostFile() = 0;
    // Up to maxBytes from the start of the input, for identification. The
    // filter's position is not moved. A stream's sample may end where the
    // stream paused (see pauseSamplesAfter).
    virtual std::string sample(size_t maxBytes) = 0;
    // For a stream: from now on a sample ends where the stream, having given
    // at least one byte, gives no more for pauseMs (negative: a sample waits
    // for every byte it asks, or the end). Whether the latest sample ended
    // so, short of the input's end.
    virtual void pauseSamplesAfter(int) {}
    virtual bool samplePaused() const { return false; }
    // For a stream: hook is called whenever the filter asks for bytes that
    // have not come yet, before the read waits for them (null: no hook).
    virtual void whenStalled(std::function<void()>) {}
    // Up to maxBytes from offset on ("" past the end), for identification's
    // look further into a large file; "" where the input cannot be read at
    // an offset (a stream). The filter's position is not moved.
    virtual std::string sampleAt(uint64_t, size_t) { return ""; }
    // The first offset from offset on that sampleAt can still give: offset
    // itself, or for a stream that no longer keeps it, where what it keeps
    // begins.
    virtual uint64_t keptFrom(uint64_t offset) { return offset; }
    // For an input that cannot be read again whole (a stream), the U+FFFD that
    // stood in what has been read (see encodings/replacement_tally.h); null for the others.
    virtual const ReplacementTally *replacementTally() const { return nullptr; }
    // A stream: what sample() and readAhead() read is kept for the filter.
    virtual bool isStream() const { return false; }
    // For a stream: wait up to pauseMs for bytes (or the end), then take one
    // read more toward upTo bytes kept from the start; how many bytes have
    // been taken in all, and *paused when none came in time.
    virtual uint64_t readAhead(size_t, int, bool *paused) {
        *paused = false;
        return 0;
    }
    // The input's size in bytes, where it is known (0 for a stream).
    virtual uint64_t size() { return 0; }
    // How far into the input the filter has read (a byte read twice counts once).
    virtual uint64_t bytesRead() const = 0;
    // Whether the filter got every byte it asked for: Ok, ReadError (a read
    // failed; *error is its errno) or CannotReposition (a stream could not go
    // back as far as the filter asked). The filter takes either for the end of
    // its input, so a host checks this after the stream.
    virtual Status readStatus(int *error) const {
        *error = 0;
        return Status::Ok;
    }
};

// Open source. A regular file or a block device (also on standard input) is
// read through its descriptor; memory through a view; anything that cannot seek
// (a pipe, a FIFO, a terminal, a socket, a character device) through a
// StreamFile, which keeps a bounded look-back. The one place an input's kind
// is chosen.
Status openInput(const Source &source, std::unique_ptr<InputFile> *file, int *error = nullptr);

}  // namespace tfhost

#endif
