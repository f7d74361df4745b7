// HostFile objects over a file descriptor and over bytes in memory.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input/input_file.h"
#include "input/interruption.h"

namespace tfhost {

namespace {

// Any other origin value is treated as an offset from the input's start.
const uint32_t kOriginEnd = 2;

// The cast holds only because ops is the first member of FdFile, so a pointer to ops is also a
// pointer to the whole object.
FdFile *fdOf(HostFile *f) {
    return reinterpret_cast<FdFile *>(f);
}

int whence(uint32_t origin) {
    return origin == kOriginEnd ? SEEK_END : SEEK_SET;
}

// A short read is passed on as it is, and zero bytes with return 0 is the end. On failure it
// returns 1 and leaves *got unset; the errno stays in readError, where DescriptorInput::readStatus
// finds it.
int32_t fdRead(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got) {
    ssize_t n;
    do {
        n = ::read(fdOf(f)->fd, dst, want);
    } while (n < 0 && retryAfterSignal());
    FdFile *file = fdOf(f);
    if (n < 0) {
        file->readError = errno;
        return 1;
    }
    *got = static_cast<uint32_t>(n);
    file->position += n;
    // Seeking back lowers position but not furthest, so bytes read twice count once.
    file->furthest = std::max(file->furthest, file->position);
    return 0;
}

int32_t fdSeek64(HostFile *f, uint32_t origin, int64_t offset) {
    FdFile *file = fdOf(f);
    // Refused before base is added: with base 100, offset -30 would give 70, a place in the file
    // but ahead of the input.
    if (origin != kOriginEnd && offset < 0) return 1;
    off_t target = static_cast<off_t>(origin == kOriginEnd ? offset : file->base + offset);
    off_t at = lseek(file->fd, target, whence(origin));
    if (at < 0) return 1;
    // Only a seek from the end can land here. With base 100 and a 150-byte file, offset -80 moves
    // the descriptor to 70, so it must be put back at base + position.
    if (at < file->base) {  // before the input's start: stay where it stood
        lseek(file->fd, static_cast<off_t>(file->base + file->position), SEEK_SET);
        return 1;
    }
    file->position = at - file->base;
    return 0;
}

int32_t fdSeek(HostFile *f, uint32_t origin, int32_t offset) {
    return fdSeek64(f, origin, offset);
}

int32_t fdTell64(HostFile *f, int64_t *offset) {
    off_t at = lseek(fdOf(f)->fd, 0, SEEK_CUR);
    if (at < 0) return 1;
    *offset = at - fdOf(f)->base;
    return 0;
}

int32_t fdTell(HostFile *f, uint32_t *offset) {
    int64_t at = 0;
    if (fdTell64(f, &at) != 0) return 1;
    *offset = static_cast<uint32_t>(at);
    return 0;
}

// Only 64-bit positioning is offered.
int32_t fdGetInfo(HostFile *, uint32_t id, void *) {
    return id == FI_USE_SEEK64 ? 0 : 1;
}

BufferFile *bufferOf(HostFile *f) {
    return reinterpret_cast<BufferFile *>(f);
}

int32_t bufferRead(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got) {
    BufferFile *b = bufferOf(f);
    int64_t size = static_cast<int64_t>(b->size);
    // A seek may leave position beyond size, which makes the difference negative; the outer max
    // turns that into a read of 0 bytes. With size 10, position 8 and want 5, n is 2.
    int64_t n = std::max<int64_t>(0, std::min<int64_t>(want, size - b->position));
    if (n > 0) std::memcpy(dst, b->bytes + b->position, static_cast<size_t>(n));
    b->position += n;
    b->furthest = std::max(b->furthest, b->position);
    *got = static_cast<uint32_t>(n);
    return 0;
}

int32_t bufferSeek64(HostFile *f, uint32_t origin, int64_t offset) {
    BufferFile *b = bufferOf(f);
    int64_t target = origin == kOriginEnd ? static_cast<int64_t>(b->size) + offset : offset;
    // Only targets before the start are refused. One past the end is accepted, and bufferRead then
    // gives 0 bytes there.
    if (target < 0) return 1;
    b->position = target;
    return 0;
}

int32_t bufferSeek(HostFile *f, uint32_t origin, int32_t offset) {
    return bufferSeek64(f, origin, offset);
}

int32_t bufferTell(HostFile *f, uint32_t *offset) {
    *offset = static_cast<uint32_t>(bufferOf(f)->position);
    return 0;
}

int32_t bufferTell64(HostFile *f, int64_t *offset) {
    *offset = bufferOf(f)->position;
    return 0;
}

const HostFile kFdOps = {nullptr,   fdRead,  nullptr,  fdSeek,  fdTell,
                         fdGetInfo, nullptr, fdSeek64, fdTell64};
const HostFile kBufferOps = {nullptr,   bufferRead, nullptr,      bufferSeek,  bufferTell,
                             fdGetInfo, nullptr,    bufferSeek64, bufferTell64};

}  // namespace

// If lseek fails it returns -1, which max turns into a base of 0.
FdFile::FdFile(int descriptor)
    : fd(descriptor), base(std::max<off_t>(0, lseek(descriptor, 0, SEEK_CUR))) {
    ops = kFdOps;
}

// This relies on data being declared before bytes and size, since members are initialised in that
// order. bytes points into this object's own data, so a copied object would point into the other's
// string.
BufferFile::BufferFile(std::string copy)
    : data(std::move(copy)), bytes(data.data()), size(data.size()) {
    ops = kBufferOps;
}

BufferFile::BufferFile(const void *view, size_t viewSize)
    : bytes(static_cast<const char *>(view)), size(viewSize) {
    ops = kBufferOps;
}

}  // namespace tfhost
