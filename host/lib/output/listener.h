// listener.h -- what receives every call the filter makes on one stream:
// the writers, and anything a stream driver is given to call.

#ifndef TFHOST_LISTENER_H
#define TFHOST_LISTENER_H

#include <cstdint>

namespace tfhost {

// Receives every call the filter makes on one stream.
class Listener {
  public:
    virtual ~Listener() = default;
    virtual void textRun(const uint16_t *units, uint32_t count, uint32_t charset) = 0;
    virtual void specialChar(uint32_t kind) = 0;
    // The answer: STOP_ANSWER ends the read. The end of input always ends it.
    virtual uint32_t breakChunk(uint32_t kind) = 0;
    virtual void readSetup(uint32_t, uint32_t) {}
    virtual void paraAttr(uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void charsetSwitch(uint32_t) {}
    virtual void sectionType(uint32_t, uint32_t, uint32_t) {}
    virtual void sectionFlags(uint32_t) {}
};

}  // namespace tfhost

#endif
