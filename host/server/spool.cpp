/*
 * Holds a growing run of bytes, first in a string and, once that would pass memoryBytes_, in a
 * temporary file. fd_ says which: below 0 the bytes are in memory_, otherwise in the file, and
 * size_ counts them in both cases. The write that outgrows memory moves the held bytes over, and
 * later writes go straight to the file.
 */
#include "spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace server {

namespace {

std::string temporaryFolder() {
    const char *dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace

Spool::~Spool() {
    if (fd_ >= 0) close(fd_);
}

bool Spool::openFile() {
    std::string dir = temporaryFolder();
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return true;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string path = dir + "/textfilter-server-XXXXXX";
    fd_ = mkostemp(&path[0], O_CLOEXEC);
    if (fd_ < 0) return false;
    // The open descriptor keeps the file alive without its name; its space is freed once the
    // descriptor is closed.
    unlink(path.c_str());
    return true;
}

bool Spool::write(const char *data, size_t size) {
    if (fd_ < 0 && memory_.size() + size <= memoryBytes_) {
        memory_.append(data, size);
        size_ += size;
        return true;
    }
    if (fd_ < 0) {
        if (!openFile()) return false;
        // With a limit of 65536, 60000 bytes held and 6000 more, the 60000 go to offset 0 and then
        // the 6000 to offset 60000. memory_ is let go only after the copy, so a failure here loses
        // nothing held.
        if (!writeToFile(0, memory_.data(), memory_.size())) {
            close(fd_);
            fd_ = -1;
            return false;
        }
        // The swap gives the string's memory back; clear() would keep its capacity.
        std::string().swap(memory_);
    }
    // At its offset, so a write that fails part way is overwritten by the next.
    if (!writeToFile(size_, data, size)) return false;
    size_ += size;
    return true;
}

ssize_t Spool::readAt(uint64_t offset, char *to, size_t max) {
    if (offset >= size_) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(max, size_ - offset));
    if (fd_ < 0) {
        std::memcpy(to, memory_.data() + offset, n);
        return static_cast<ssize_t>(n);
    }
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd_, to + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

void Spool::clear() {
    memory_.clear();
    // The file is not shortened: the next write starts over at offset 0, and readAt stops at
    // size_.
    size_ = 0;
}

bool Spool::writeToFile(uint64_t offset, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool Spool::source(tfhost::Source *source) {
    if (fd_ < 0) {
        *source = tfhost::Source::memory(memory_.data(), memory_.size());
        return true;
    }
    if (lseek(fd_, 0, SEEK_SET) != 0) return false;
    *source = tfhost::Source::descriptor(fd_);
    return true;
}

int Spool::release() {
    int fd = fd_;
    // Forgetting the descriptor keeps the destructor from closing what the caller now owns.
    fd_ = -1;
    return fd;
}

}  // namespace server
