// atomic_output.h -- an output file that is written whole or not at all.
//
// A regular file (or a name where nothing is yet) is written to a temporary
// file in the same folder and renamed over the target on commit() (flushed to
// disk first when it replaces a file); until then
// the old file stays as it was, and a failed or abandoned output leaves
// nothing behind. A target that is a symbolic link is written through: the
// file it names is replaced, the link stays. A replaced file keeps its
// permission bits (and its owner and group where the system allows); it is a
// new file under that name, so other hard links to it keep the old text. Devices, FIFOs and sockets
// are written in place, and a path that names one of the process's own descriptors (/dev/stdout,
// /dev/fd/N) writes to that descriptor.
//
// Temporary files are named ".textfilter-PID-XXXXXX-NAME" and locked while
// in use, so a run that opens an output in a folder first removes what a
// killed run left there. removePendingOutputs() removes this process's own,
// from a signal handler.

#ifndef TFHOST_ATOMIC_OUTPUT_H
#define TFHOST_ATOMIC_OUTPUT_H

#include <cstddef>
#include <string>

#include "output/sink.h"

namespace tfhost {

class AtomicOutput : public Sink {
  public:
    AtomicOutput() = default;
    ~AtomicOutput() override;  // abandons an output not committed
    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;

    // Open for target. False with errno set when it cannot be written.
    bool open(const std::string &target);
    // Before open: leave what killed runs left in the target's folder alone
    // (a library must not touch other processes' files).
    void skipLeftoverSweep() { sweep_ = false; }
    // Write all of it. False with errno set.
    bool write(const char *data, size_t size) override;
    // Make the output final: renamed over the target.
    // False with errno set, and the temporary file removed.
    bool commit();
    // Drop what was written: the temporary file goes, the target stays.
    void abandon();

    // The file written: the target with its links followed.
    const std::string &finalPath() const { return final_; }
    // The temporary file while the output is open (empty when in place).
    const std::string &temporaryPath() const { return temporary_; }

  private:
    bool openInPlace(const std::string &path);
    bool openTemporary();
    void release();

    std::string final_;
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1;  // where removePendingOutputs finds the temporary file
    bool replaces_ = false;
    bool sweep_ = true;
    unsigned mode_ = 0;  // the permission bits of the file replaced
    unsigned owner_ = 0, group_ = 0;
};

// The prefix of every temporary output file's name.
extern const char kTemporaryPrefix[];

// The process id in name when it has the whole form of a temporary output's
// name (".textfilter-PID-XXXXXX-NAME"), else 0: a file of the user's that
// merely starts with the prefix is neither skipped nor removed.
long temporaryOutputOwner(const std::string &name);

// Remove the temporary files in folder whose run has ended: its process is
// gone and nothing holds the file's lock (a run in another process namespace
// still does). AtomicOutput does this once per folder and process; a front
// end whose workers outlive a run (a cluster) calls it between runs.
void removeLeftoverOutputs(const std::string &folder);

// Remove every temporary file this process has not committed yet. Safe to
// call from a signal handler.
void removePendingOutputs();

// On SIGINT, SIGTERM and SIGHUP: remove pending outputs, then end by the
// signal as if it had not been caught.
void removePendingOutputsOnSignals();

}  // namespace tfhost

#endif
