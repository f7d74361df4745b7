// spool.h -- a request body held as it arrives: in memory while it is small,
// then in an unnamed temporary file, so nothing is left behind whatever
// becomes of the process and memory stays bounded whatever the size.

#ifndef TEXTFILTER_SERVER_SPOOL_H
#define TEXTFILTER_SERVER_SPOOL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/input_file.h"

namespace server {

class Spool {
  public:
    // Bytes held in memory before they move to a file.
    static const size_t kMemoryBytes = 64 * 1024;

    Spool() = default;
    ~Spool();
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;

    // Hold everything in a file from the start (in $TMPDIR, or /tmp); false
    // with errno set.
    bool openFile();
    // Append size bytes; false with errno set.
    bool write(const char *data, size_t size);
    // What is held, to be read from its start; false with errno set.
    bool source(tfhost::Source *source);
    // The file's descriptor (-1 while the bytes are in memory).
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    // Hand the file's descriptor over (the caller closes it).
    int release();

  private:
    bool writeToFile(const char *data, size_t size);
    std::string memory_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace server

#endif
