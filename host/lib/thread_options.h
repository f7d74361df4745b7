// thread_options.h -- the filter's options (input buffer size, text flags)
// for the calling thread only, so that calls converting different files with
// different settings on different threads do not disturb one another, and
// nothing stays set once a call returns.

#ifndef TFHOST_THREAD_OPTIONS_H
#define TFHOST_THREAD_OPTIONS_H

#include <cstdint>

namespace tfhost {

// For its lifetime the calling thread's filter reads bufferKiB and textFlags
// (TF_FORMFEED_AS_NUL, ...), whatever other threads or the process have set.
class ThreadFilterOptions {
  public:
    ThreadFilterOptions(uint32_t bufferKiB, uint32_t textFlags);
    ~ThreadFilterOptions();
    ThreadFilterOptions(const ThreadFilterOptions &) = delete;
    ThreadFilterOptions &operator=(const ThreadFilterOptions &) = delete;
};

}  // namespace tfhost

#endif
