// stream_driver.h -- the one driver of the filter's calling sequence: alloc,
// install the output routines, open, section, reads, close, free. The host,
// the benchmark and the test support all drive streams through it, each with
// its own output routines.

#ifndef TFHOST_STREAM_DRIVER_H
#define TFHOST_STREAM_DRIVER_H

#include <cstdint>
#include <memory>

#include "output/listener.h"
#include "textfilter.h"

namespace tfhost {

// The entry points of one build of the filter: the linked one, or another
// loaded beside it (the tests' byte-at-a-time reference build).
struct FilterApi {
    VwProc *(*allocProc)();
    void (*freeProc)(VwProc *);
    void (*localUp)(uint32_t, uint32_t *, VwProc *);
    void (*localDown)(uint32_t, uint32_t *);
    void (*setSoRtn)(uint32_t, void (*)(void), VwProc *);
    void (*setUser)(uint32_t, uint32_t, VwProc *);
    int32_t (*open)(HostFile *, uint32_t, uint32_t, OpenInfo *, VwProc *);
    int32_t (*section)(void *, VwProc *);
    int32_t (*read)(void *, VwProc *);
    int32_t (*tell)(void *, VwProc *);
    int32_t (*seek)(void *, VwProc *);
    void (*getData)(void *, VwProc *);
    void (*setData)(const void *, VwProc *);
    void (*close)(void *, VwProc *);
};

// The filter this program links.
const FilterApi &linkedFilter();

// Output routines installed by hand, for hosts that take the filter's calls
// without a Listener (the benchmark's null host, the tests' recorder).
class Routines {
  public:
    virtual ~Routines() = default;
    // On a fresh record: VwLocalUp, VwSetSoRtn for each routine, VwSetUser.
    virtual void install(VwProc *p, const FilterApi &api) = 0;
    // True once the routines have seen the end of input.
    virtual bool sawEnd() const = 0;
};

struct StreamRequest {
    uint32_t fileId;
    uint32_t fileCharset;
    // The character set the host mapping gives the file types that ask it
    // (TFFileIdAsksHost), on the opening thread for the open only; 0 leaves
    // the mapping as it is.
    uint32_t mappedCharset = 0;
    // Call VwStreamSection after the open (tests that make the call
    // themselves turn it off).
    bool section = true;
};

// Drives one stream, pulled one read at a time. The constructor allocates
// the record, installs the routines and opens the stream (streams on other
// threads open at the same time); readOnce() makes one
// VwStreamRead; the destructor closes and frees (closing a record whose open
// failed does nothing, so a host that opens it again by hand is covered too).
// A front end may stop after any read and destroy the driver.
class StreamDriver {
  public:
    StreamDriver(HostFile *file, const StreamRequest &request, Listener &listener);
    StreamDriver(HostFile *file, const StreamRequest &request, Routines &routines,
                 const FilterApi &api = linkedFilter());
    ~StreamDriver();
    StreamDriver(const StreamDriver &) = delete;
    StreamDriver &operator=(const StreamDriver &) = delete;

    // VwStreamOpen's result (ERR_NO_MEMORY when no record could be had); the
    // stream can be read when it is 0.
    int32_t openResult() const { return openResult_; }
    // What the open settled.
    const OpenInfo &openInfo() const { return info_; }
    uint32_t outputCharset() const { return info_.outputCharset; }
    uint32_t fileCharset() const { return info_.fileCharset; }

    // One VwStreamRead, unless the end of input has been seen; false once it
    // has (or when the stream is not open).
    bool readOnce();
    bool ended() const;

    // The record, for hosts that save and return (VwGetData, VwStreamSeek).
    VwProc *record() const { return proc_; }
    const FilterApi &api() const { return api_; }

  private:
    class ListenerRoutines;
    void start(HostFile *file, const StreamRequest &request);

    std::unique_ptr<ListenerRoutines> own_;
    Routines *routines_;
    const FilterApi &api_;
    VwProc *proc_ = nullptr;
    OpenInfo info_{};
    int32_t openResult_ = 0;
};

struct StreamOutcome {
    int32_t openResult = 0;  // VwStreamOpen's result; the rest is valid when 0
    uint32_t outputCharset = 0;
    uint32_t fileCharset = 0;
    bool ended = false;  // the end of input was reported
};

// Run one stream to its end through a StreamDriver. Thread-safe.
StreamOutcome runStream(HostFile *file, const StreamRequest &request, Listener &listener);

}  // namespace tfhost

#endif
