// stream_file.h -- a HostFile over a descriptor that cannot seek (a pipe, a
// FIFO, a terminal, a socket, a character device), or over any other source
// of bytes that is read forward (a front end's stream objects).
//
// The filter reads forward but steps back now and then: to the start after
// looking at the first bytes, over a line end it looked past, to where a
// probe of the text ahead began. A StreamFile keeps what those steps need and
// nothing more, so memory stays flat however long the stream:
//
//   - the head: the first bytes of the stream, kept for its whole life (at
//     least what identification samples);
//   - the look-back: the last bytes read, at least as many as the largest
//     read the filter has asked for plus a margin for its probes. Its memory
//     grows with the bytes that arrive, up to that size, so a large read
//     asked of a short stream costs only what the stream holds.
//
// A seek into what was kept moves there; any other seek fails, and from then
// on every read fails too, so the filter ends the stream rather than take a
// wrong byte. repositionFailed() tells the host the stream was cut short.

#ifndef TFHOST_STREAM_FILE_H
#define TFHOST_STREAM_FILE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encodings/replacement_tally.h"
#include "textfilter.h"

namespace tfhost {

class StreamFile {
  public:
    // The first headBytes of the stream stay readable for its whole life.
    static constexpr size_t kDefaultHeadBytes = 64 * 1024;
    // The look-back keeps at least this much beyond the largest read asked
    // for: what the filter steps back, and the bytes behind the text a writer
    // holds before it counts its U+FFFD (64 KiB), where a damaged byte is
    // then looked for.
    static constexpr size_t kLookBackMargin = 256 * 1024;

    // Where the bytes come from: up to want of them into dst; how many were
    // read, 0 at the end, or -1 with errno set.
    using Reader = std::function<long(uint8_t *dst, size_t want)>;

    // Reads fd (left open) from where it stands; that point is offset 0.
    explicit StreamFile(int fd, size_t headBytes = kDefaultHeadBytes);
    // Reads what reader gives; its first byte is offset 0.
    explicit StreamFile(Reader reader, size_t headBytes = kDefaultHeadBytes);
    StreamFile(const StreamFile &) = delete;
    StreamFile &operator=(const StreamFile &) = delete;

    HostFile *hostFile() { return &ops_; }

    // Up to maxBytes from the start, read ahead as needed (the head grows to
    // hold them); the position the filter sees does not move. With pauseMs
    // (0 or more) and a descriptor, the bytes that came before the stream
    // paused that long, and *paused says it did.
    std::string sample(size_t maxBytes, int pauseMs = -1, bool *paused = nullptr);
    // Called when the filter asks for bytes the descriptor has none of yet,
    // before the read waits for them (a front end writes out what it holds).
    void whenStalled(std::function<void()> hook) { stalled_ = std::move(hook); }
    // One read of the source more toward upTo bytes kept from the start (the
    // head grows to hold them, while nothing past it has been read): the
    // bytes taken from the source so far.
    uint64_t readOnce(size_t upTo);

    // Up to maxBytes of what is still kept from offset on ("" when offset is
    // not kept); nothing is read.
    std::string kept(uint64_t offset, size_t maxBytes) const;
    // The first offset from offset on that is kept.
    uint64_t keptFrom(uint64_t offset) const;
    // The U+FFFD that stood in every byte taken so far.
    const ReplacementTally &tally() const { return tally_; }

    // A wait for the source failed with error (a signal that ends the reads):
    // it counts as a failed read, and no read follows.
    void failReads(int error) { readError_ = error; }
    // Bytes taken from the source so far.
    uint64_t bytesTaken() const { return static_cast<uint64_t>(end_); }
    // How far into the stream the filter has read.
    uint64_t bytesRead() const { return static_cast<uint64_t>(furthest_); }
    // A seek fell outside what was kept (the filter saw it fail).
    bool repositionFailed() const { return repositionFailed_; }
    // The errno of a failed read, or 0; after one, every read fails.
    int readError() const { return readError_; }
    // Bytes held in memory now, for measurements.
    size_t bytesKept() const { return head_.capacity() + ring_.capacity(); }

  private:
    static int32_t readOp(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got);
    static int32_t seekOp(HostFile *f, uint32_t origin, int32_t offset);
    static int32_t seek64Op(HostFile *f, uint32_t origin, int64_t offset);
    static int32_t tellOp(HostFile *f, uint32_t *offset);
    static int32_t tell64Op(HostFile *f, int64_t *offset);
    static int32_t getInfoOp(HostFile *f, uint32_t id, void *ptr);
    static const HostFile kOps;  // what every stream file's ops_ holds

    bool read(uint8_t *dst, size_t want, size_t *got);
    bool seek(uint32_t origin, int64_t offset);
    // Take up to want bytes from the descriptor into dst and keep them. False
    // on a read error; *got 0 at the end of the stream.
    bool readMore(uint8_t *dst, size_t want, size_t *got);
    void keep(const uint8_t *data, size_t size);
    // The look-back keeps at least want bytes plus the margin from now on.
    void raiseLookBackLimit(size_t want);
    // Storage in the look-back for incoming bytes, within its limit.
    void makeRoom(size_t incoming);
    // Copy up to want kept bytes from offset at on; how many were copied.
    size_t copyKept(int64_t at, uint8_t *dst, size_t want) const;
    bool isKept(int64_t offset) const;
    int64_t lookBackStart() const { return end_ - static_cast<int64_t>(ringFill_); }

    // Whether the descriptor has bytes (or its end) for a read within waitMs;
    // true where there is nothing to wait for (no descriptor, the end, a
    // failed read) and after a signal that ends the reads (which then fail).
    bool readable(int waitMs);

    HostFile ops_;  // first member: the filter is handed its address
    Reader reader_;
    int fd_ = -1;            // the descriptor read, when there is one
    int64_t pausedAt_ = -1;  // where a sample last found the stream paused
    std::function<void()> stalled_;
    size_t headLimit_;
    std::vector<uint8_t> head_;  // bytes [0, head_.size())
    std::vector<uint8_t> ring_;  // the last ringFill_ bytes before end_, circular
    size_t lookBackLimit_ = 0;   // what ring_ may grow to
    size_t ringFill_ = 0;
    size_t ringNext_ = 0;   // where the byte at end_ will go
    int64_t end_ = 0;       // bytes taken from the descriptor
    int64_t position_ = 0;  // the filter's position
    int64_t furthest_ = 0;
    bool repositionFailed_ = false;
    int readError_ = 0;
    ReplacementTally tally_;
    bool atEnd_ = false;
};

}  // namespace tfhost

#endif
