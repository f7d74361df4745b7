// atomic_output.h -- an output file that is written whole or not at all.
//
// A regular file (or a name where nothing is yet) is written to a temporary
// file in the same folder and renamed over the target on commit() (flushed to
// disk first when it replaces a file); until then the old file stays as it
// was, and a failed or abandoned output leaves nothing behind. Where the file
// system allows it the temporary file is unnamed (O_TMPFILE) until commit(),
// which links it under a fresh temporary name for the instant of the rename,
// so even a killed run leaves nothing. A target that is a symbolic link is written through: the
// file it names is replaced, the link stays. A replaced file keeps its
// permission bits (and its owner and group where the system allows); it is a
// new file under that name, so other hard links to it keep the old text. Devices, FIFOs and sockets
// are written in place, and a path that names one of the process's own descriptors (/dev/stdout,
// /dev/fd/N) writes to that descriptor.
//
// Temporary files are named ".textfilter-PID-XXXXXX-NAME", marked with the
// user extended attribute kTemporaryMark (value "PID-XXXXXX") and locked
// while in use. A run that opens an output in a folder first removes what a
// killed run left there, and only what the mark proves to be one: a name alone
// is never proof, and on a file system without user attributes nothing is
// removed that this process did not make. removePendingOutputs() removes this
// process's own, from a signal handler.

#ifndef TFHOST_ATOMIC_OUTPUT_H
#define TFHOST_ATOMIC_OUTPUT_H

#include <cstddef>
#include <string>
#include <vector>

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
    // The same, the file replaced kept as backup first (a hard link to it,
    // replacing what backup was), so that either name always holds the old
    // text. False with errno set when the backup cannot be made: nothing is
    // replaced then. With no file replaced it is commit().
    bool commit(const std::string &backup);
    // Drop what was written: the temporary file goes, the target stays.
    void abandon();

    // The file written: the target with its links followed.
    const std::string &finalPath() const { return final_; }
    // The named temporary file while the output is open (empty when in place
    // or while the temporary file is unnamed).
    const std::string &temporaryPath() const { return temporary_; }
    // The target is written as it stands (a device, a FIFO, a descriptor).
    bool writesInPlace() const { return inPlace_; }
    // What the folder's sweep left on open(): files named like temporary
    // outputs of ended runs that carry no mark.
    const std::vector<std::string> &leftoversKept() const { return leftovers_; }

  private:
    bool openInPlace(const std::string &path);
    bool openTemporary();
    bool openNamedTemporary();
    bool linkUnnamed();
    bool keepAs(const std::string &backup);
    void release();

    std::string final_;
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1;  // where removePendingOutputs finds the temporary file
    bool replaces_ = false;
    bool sweep_ = true;
    bool inPlace_ = false;
    std::vector<std::string> leftovers_;
    unsigned mode_ = 0;  // the permission bits of the file replaced
    unsigned owner_ = 0, group_ = 0;
};

// The prefix of every temporary output file's name, and the user extended
// attribute that marks one.
extern const char kTemporaryPrefix[];
extern const char kTemporaryMark[];

// The process id in name when it has the whole form of a temporary output's
// name (".textfilter-PID-XXXXXX-NAME"), else 0.
long temporaryOutputOwner(const std::string &name);

// path is a temporary output file of this command: named so and carrying the
// mark that matches its name. A walk of a tree leaves out these and no other.
bool isMarkedTemporaryOutput(const std::string &path);

// Remove the temporary files in folder whose run has ended: its process is
// gone, nothing holds the file's lock (a run in another process namespace
// still does) and the file carries its mark. Returns the files named like
// such leftovers that were kept for want of the mark. AtomicOutput does this
// once per folder and process; a front end whose workers outlive a run (a
// cluster) calls it between runs.
std::vector<std::string> removeLeftoverOutputs(const std::string &folder);

// Remove every temporary file this process has not committed yet. Safe to
// call from a signal handler.
void removePendingOutputs();

// On SIGINT, SIGTERM and SIGHUP: remove pending outputs, then end by the
// signal as if it had not been caught.
void removePendingOutputsOnSignals();

}  // namespace tfhost

#endif
