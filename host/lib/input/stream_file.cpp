// A HostFile over a descriptor that cannot seek: a kept head, a look-back
// ring of the last bytes read, and the descriptor for the rest.

#include "input/stream_file.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input/interruption.h"

namespace tfhost {

namespace {

const uint32_t kOriginStart = 0;
// A chunk read ahead for sample() or skipped over by a forward seek.
const size_t kReadAheadChunk = 64 * 1024;
// The look-back's first storage, grown by doubling from there.
const size_t kSmallestLookBack = 4 * 1024;

// Valid only while ops_ is the first member of StreamFile: the HostFile pointer is then also the
// object's own address.
StreamFile *streamOf(HostFile *f) {
    return reinterpret_cast<StreamFile *>(f);
}

}  // namespace

StreamFile::StreamFile(int fd, size_t headBytes)
    : StreamFile(
          [fd](uint8_t *dst, size_t want) -> long {
              ssize_t n;
              do {
                  n = ::read(fd, dst, want);
              } while (n < 0 && retryAfterSignal());
              return static_cast<long>(n);
          },
          headBytes) {
    fd_ = fd;
}

StreamFile::StreamFile(Reader reader, size_t headBytes)
    : reader_(std::move(reader)), headLimit_(headBytes) {
    ops_ = kOps;
    head_.reserve(headBytes);
    raiseLookBackLimit(0);
}

std::string StreamFile::sample(size_t maxBytes, int pauseMs, bool *paused) {
    // The head can still grow only while nothing past it has been read.
    if (maxBytes > headLimit_ && end_ <= static_cast<int64_t>(headLimit_)) headLimit_ = maxBytes;
    if (paused != nullptr) *paused = false;
    std::vector<uint8_t> chunk(kReadAheadChunk);
    while (end_ < static_cast<int64_t>(maxBytes) && !atEnd_) {
        // A pause counts once the stream has given something to judge; a
        // sample after one that paused waits no more unless bytes came since.
        if (pauseMs >= 0 && end_ > 0 && !readable(pausedAt_ == end_ ? 0 : pauseMs)) {
            pausedAt_ = end_;
            if (paused != nullptr) *paused = true;
            break;
        }
        size_t want = std::min(chunk.size(), maxBytes - static_cast<size_t>(end_));
        size_t got = 0;
        if (!readMore(chunk.data(), want, &got)) break;
    }
    size_t n = std::min(maxBytes, head_.size());
    return std::string(reinterpret_cast<const char *>(head_.data()), n);
}

uint64_t StreamFile::readOnce(size_t upTo) {
    if (upTo > headLimit_ && end_ <= static_cast<int64_t>(headLimit_)) headLimit_ = upTo;
    if (end_ < static_cast<int64_t>(upTo) && !atEnd_) {
        std::vector<uint8_t> chunk(std::min(kReadAheadChunk, upTo - static_cast<size_t>(end_)));
        size_t got = 0;
        readMore(chunk.data(), chunk.size(), &got);
    }
    return static_cast<uint64_t>(end_);
}

bool StreamFile::read(uint8_t *dst, size_t want, size_t *got) {
    *got = 0;
    if (repositionFailed_) return false;
    raiseLookBackLimit(want);
    // After a seek forward: read up to the new position.
    std::vector<uint8_t> skipped;
    while (position_ > end_ && !atEnd_) {
        if (skipped.empty()) skipped.resize(kReadAheadChunk);
        size_t step = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(skipped.size()), position_ - end_));
        size_t n = 0;
        if (!readMore(skipped.data(), step, &n)) return false;
    }
    size_t n = copyKept(position_, dst, want);
    if (n == 0 && position_ == end_ && !atEnd_ && stalled_ && !readable(0)) stalled_();
    if (n == 0 && position_ == end_ && !readMore(dst, want, &n)) return false;
    position_ += static_cast<int64_t>(n);
    furthest_ = std::max(furthest_, position_);
    *got = n;
    return true;
}

bool StreamFile::readable(int waitMs) {
    if (fd_ < 0 || readError_ != 0 || atEnd_) return true;
    struct pollfd wait = {fd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&wait, 1, waitMs);
    } while (ready < 0 && retryAfterSignal());
    // A signal that ends the reads fails them; the read reports it.
    if (ready < 0) failReads(errno);
    return ready != 0;
}

// A forward seek only records the offset; the next read does the skipping. A refused seek leaves
// position_ alone but sets repositionFailed_, which is not cleared again.
bool StreamFile::seek(uint32_t origin, int64_t offset) {
    // The end of a stream is unknown until it is reached.
    if (origin != kOriginStart || offset < 0 || repositionFailed_ ||
        (offset < end_ && !isKept(offset))) {
        repositionFailed_ = true;
        return false;
    }
    position_ = offset;
    return true;
}

bool StreamFile::readMore(uint8_t *dst, size_t want, size_t *got) {
    *got = 0;
    if (readError_ != 0) return false;  // a stream that failed stays failed
    // A request for 0 bytes must not reach the reader, whose 0 would be taken for the end.
    if (atEnd_ || want == 0) return true;
    long n = reader_(dst, want);
    if (n < 0) {
        readError_ = errno;
        return false;
    }
    if (n == 0) {
        atEnd_ = true;
        return true;
    }
    keep(dst, static_cast<size_t>(n));
    *got = static_cast<size_t>(n);
    return true;
}

void StreamFile::keep(const uint8_t *data, size_t size) {
    tally_.add(data, size);
    // The head holds the first min(end_, headLimit_) bytes without a gap, which is why sample and
    // readOnce raise the limit only while end_ has not passed it. With a limit of 65536 and end_
    // at 60000, a chunk of 10000 adds 5536 bytes here.
    if (end_ < static_cast<int64_t>(headLimit_)) {
        size_t room = headLimit_ - static_cast<size_t>(end_);
        head_.insert(head_.end(), data, data + std::min(room, size));
    }
    end_ += static_cast<int64_t>(size);
    makeRoom(size);
    size_t capacity = ring_.size();
    // A chunk that fills the whole ring replaces it, and only the chunk's tail is kept. The oldest
    // byte is then at index 0, where the next one will go.
    if (size >= capacity) {
        std::memcpy(ring_.data(), data + size - capacity, capacity);
        ringNext_ = 0;
        ringFill_ = capacity;
        return;
    }
    // The copy may wrap: with capacity 8, ringNext_ 6 and 5 new bytes, 2 go to indexes 6 and 7, 3
    // go to 0 to 2, and ringNext_ becomes 3.
    size_t first = std::min(size, capacity - ringNext_);
    std::memcpy(ring_.data() + ringNext_, data, first);
    std::memcpy(ring_.data(), data + first, size - first);
    ringNext_ = (ringNext_ + size) % capacity;
    ringFill_ = std::min(capacity, ringFill_ + size);
}

void StreamFile::raiseLookBackLimit(size_t want) {
    lookBackLimit_ = std::max(lookBackLimit_, want + kLookBackMargin);
}

void StreamFile::makeRoom(size_t incoming) {
    size_t capacity = ring_.size();
    if (ringFill_ + incoming <= capacity || capacity >= lookBackLimit_) return;
    size_t wanted = std::max({ringFill_ + incoming, 2 * capacity, kSmallestLookBack});
    std::vector<uint8_t> grown(std::min(wanted, lookBackLimit_));
    // Lay the kept bytes out from the start, oldest first: those from the
    // oldest to the ring's end, then those that wrapped to its start.
    size_t oldest = (ringNext_ + capacity - ringFill_) % std::max<size_t>(capacity, 1);
    size_t first = std::min(ringFill_, capacity - oldest);
    std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(oldest), first, grown.begin());
    std::copy_n(ring_.begin(), ringFill_ - first,
                grown.begin() + static_cast<std::ptrdiff_t>(first));
    ring_.swap(grown);
    ringNext_ = ringFill_;
}

std::string StreamFile::kept(uint64_t offset, size_t maxBytes) const {
    std::string bytes(maxBytes, '\0');
    size_t n =
        copyKept(static_cast<int64_t>(offset), reinterpret_cast<uint8_t *>(&bytes[0]), maxBytes);
    bytes.resize(n);
    return bytes;
}

// With a head of 65536 bytes and a look-back from 200000, offset 1000 gives 1000, 70000 gives
// 200000 and 250000 gives itself.
uint64_t StreamFile::keptFrom(uint64_t offset) const {
    if (offset < head_.size()) return offset;
    return std::max<uint64_t>(offset, static_cast<uint64_t>(lookBackStart()));
}

size_t StreamFile::copyKept(int64_t at, uint8_t *dst, size_t want) const {
    size_t copied = 0;
    // Each turn copies one contiguous run, since a range may wrap round the ring or pass from the
    // head into the look-back.
    while (copied < want && at < end_) {
        size_t n;
        const uint8_t *from;
        if (at >= lookBackStart()) {
            size_t back = static_cast<size_t>(end_ - at);
            // Counts back from where the next byte will go: in a ring of 8 with ringNext_ 3, a
            // byte 5 before end_ is at index 6. That run is 2 bytes long, and the next turn goes
            // on from index 0.
            size_t index = (ringNext_ + ring_.size() - back) % ring_.size();
            n = std::min({want - copied, back, ring_.size() - index});
            from = ring_.data() + index;
        } else if (at < static_cast<int64_t>(head_.size())) {
            n = std::min(want - copied, head_.size() - static_cast<size_t>(at));
            from = head_.data() + at;
        } else {
            break;  // not kept; seek() lets no position get here
        }
        std::memcpy(dst + copied, from, n);
        copied += n;
        at += static_cast<int64_t>(n);
    }
    return copied;
}

// Kept, and the bytes from offset on up to end_ are all kept too.
bool StreamFile::isKept(int64_t offset) const {
    // An offset in the head counts only if the look-back begins no later than the head ends;
    // otherwise reading on from it would run into a gap. With a head of 65536, offset 100 is
    // accepted while the look-back starts at 60000 and refused once it starts at 100000.
    int64_t headEnd = static_cast<int64_t>(head_.size());
    return offset >= lookBackStart() || (offset < headEnd && headEnd >= lookBackStart());
}

int32_t StreamFile::readOp(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got) {
    size_t n = 0;
    bool ok = streamOf(f)->read(dst, want, &n);
    *got = static_cast<uint32_t>(n);
    return ok ? 0 : 1;
}

int32_t StreamFile::seekOp(HostFile *f, uint32_t origin, int32_t offset) {
    return streamOf(f)->seek(origin, offset) ? 0 : 1;
}

int32_t StreamFile::seek64Op(HostFile *f, uint32_t origin, int64_t offset) {
    return streamOf(f)->seek(origin, offset) ? 0 : 1;
}

int32_t StreamFile::tellOp(HostFile *f, uint32_t *offset) {
    int64_t at = streamOf(f)->position_;
    // A position that does not fit 32 bits is reported as a failure rather than cut down to a
    // wrong offset; tell64Op has no such limit.
    if (at > static_cast<int64_t>(UINT32_MAX)) return 1;
    *offset = static_cast<uint32_t>(at);
    return 0;
}

int32_t StreamFile::tell64Op(HostFile *f, int64_t *offset) {
    *offset = streamOf(f)->position_;
    return 0;
}

// Only 64-bit positioning is offered.
int32_t StreamFile::getInfoOp(HostFile *, uint32_t id, void *) {
    return id == FI_USE_SEEK64 ? 0 : 1;
}

const HostFile StreamFile::kOps = {nullptr,   readOp,  nullptr,  seekOp,  tellOp,
                                   getInfoOp, nullptr, seek64Op, tell64Op};

}  // namespace tfhost
