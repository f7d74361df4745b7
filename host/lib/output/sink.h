// sink.h -- where converted text (or the JSON Lines listing) goes.

#ifndef TFHOST_SINK_H
#define TFHOST_SINK_H

#include <cstddef>
#include <string>

namespace tfhost {

class Sink {
  public:
    virtual ~Sink() = default;
    // Take size bytes; false when they could not be written (errno set).
    virtual bool write(const char *data, size_t size) = 0;
};

// Writes to a descriptor, whole (short writes are continued, EINTR retried).
// The descriptor stays open.
class FdSink : public Sink {
  public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool write(const char *data, size_t size) override;

  private:
    int fd_;
};

// Collects everything in memory.
class StringSink : public Sink {
  public:
    bool write(const char *data, size_t size) override;
    std::string text;
};

}  // namespace tfhost

#endif
