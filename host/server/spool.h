// spool.h -- a request body held on disk as it arrives: an unnamed temporary
// file, so nothing is left behind whatever becomes of the process.

#ifndef TEXTFILTER_SERVER_SPOOL_H
#define TEXTFILTER_SERVER_SPOOL_H

#include <cstddef>
#include <cstdint>

namespace server {

class Spool {
  public:
    Spool() = default;
    ~Spool();
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;

    // Make the file in $TMPDIR (or /tmp); false with errno set.
    bool open();
    // Append size bytes; false with errno set.
    bool write(const char *data, size_t size);
    // Back to the start, for reading it.
    bool rewind();
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    // Hand the descriptor over (the caller closes it).
    int release();

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace server

#endif
