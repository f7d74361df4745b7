// spool.h -- a request body held as it arrives: in memory while it is small,
// then in an unnamed temporary file, so nothing is left behind whatever
// becomes of the process and memory stays bounded whatever the size.

#ifndef TEXTFILTER_SERVER_SPOOL_H
#define TEXTFILTER_SERVER_SPOOL_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/input_file.h"

namespace server {

class Spool {
  public:
    // Bytes held in memory before they move to a file, unless told otherwise.
    static const size_t kMemoryBytes = 64 * 1024;

    explicit Spool(size_t memoryBytes = kMemoryBytes) : memoryBytes_(memoryBytes) {}
    ~Spool();
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;

    // Hold everything in a file from the start (in $TMPDIR, or /tmp); false
    // with errno set.
    bool openFile();
    // Append size bytes; false with errno set, and nothing appended.
    bool write(const char *data, size_t size);
    // Up to max bytes from offset into to (fewer only at the end); -1 with
    // errno set when the file cannot be read.
    ssize_t readAt(uint64_t offset, char *to, size_t max);
    // Drop everything held, keeping the file (if any) for what comes next.
    void clear();
    // What is held, to be read from its start; false with errno set.
    bool source(tfhost::Source *source);
    // The file's descriptor (-1 while the bytes are in memory).
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    // Hand the file's descriptor over (the caller closes it).
    int release();

  private:
    bool writeToFile(uint64_t offset, const char *data, size_t size);
    size_t memoryBytes_;
    std::string memory_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace server

#endif
