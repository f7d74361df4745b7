/*
 * Collects bytes in a string until an append would pass the memory limit, then moves them to a
 * temporary file and appends there. A descriptor of 0 or more marks file mode, and write and
 * source choose their path by it. The Spool closes the descriptor unless release has handed it
 * over.
 */
#include "spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
    // mkostemp fills in the X's within path itself, so the unlink below gets the real name.
    fd_ = mkostemp(&path[0], O_CLOEXEC);
    if (fd_ < 0) return false;
    unlink(path.c_str());
    return true;
}

bool Spool::write(const char *data, size_t size) {
    if (fd_ < 0 && memory_.size() + size <= kMemoryBytes) {
        memory_.append(data, size);
        size_ += size;
        return true;
    }
    if (fd_ < 0) {
        // The held bytes go first to keep their order; exactly 65536 bytes still fit in memory.
        if (!openFile() || !writeToFile(memory_.data(), memory_.size())) return false;
        std::string().swap(memory_);
    }
    if (!writeToFile(data, size)) return false;
    size_ += size;
    return true;
}

bool Spool::writeToFile(const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        // A signal may interrupt the call before anything is written; a short write just continues
        // with the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool Spool::source(tfhost::Source *source) {
    if (fd_ < 0) {
        *source = tfhost::Source::memory(memory_.data(), memory_.size());
        return true;
    }
    // Writing left the offset at the end.
    if (lseek(fd_, 0, SEEK_SET) != 0) return false;
    *source = tfhost::Source::descriptor(fd_);
    return true;
}

int Spool::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

}  // namespace server
