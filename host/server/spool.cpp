#include "spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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

bool Spool::open() {
    std::string dir = temporaryFolder();
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return true;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string path = dir + "/textfilter-server-XXXXXX";
    fd_ = mkostemp(&path[0], O_CLOEXEC);
    if (fd_ < 0) return false;
    unlink(path.c_str());
    return true;
}

bool Spool::write(const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        size_ += static_cast<uint64_t>(n);
    }
    return true;
}

bool Spool::rewind() {
    return lseek(fd_, 0, SEEK_SET) == 0;
}

int Spool::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

}  // namespace server
