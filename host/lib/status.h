// status.h -- why a conversion failed, as a code, and the line the command
// prints for it.

#ifndef TFHOST_STATUS_H
#define TFHOST_STATUS_H

#include <string>

namespace tfhost {

enum class Status {
    Ok,
    NoSuchFile,        // the path names nothing
    PermissionDenied,  // the input cannot be opened for reading
    IsDirectory,       // the path names a folder
    ReadError,         // the input could not be opened or read (errno says why)
    EmptyFile,         // the filter found no bytes
    NoMemory,          // the filter could not allocate its record
    Refused,           // the filter refused the file
    WriteError,        // the sink failed
    CannotReposition,  // the filter had to go back in an input that cannot
    BinaryFile,        // the input is not text
    Damaged,           // under strict: a byte the encoding cannot read
    LowConfidence,     // identified below the caller's minimum confidence
};

// The one-line text for a status, in the words and style of strerror ("No
// such file or directory", "Empty file", ...), so that a line about an input
// reads like one about an output.
const char *statusMessage(Status s);

// The same, with the system's words for error (an errno) where the status has
// no text of its own (ReadError) and error is not 0.
std::string statusMessage(Status s, int error);

// The status for an errno from opening or reading an input.
Status statusOfErrno(int error);

}  // namespace tfhost

#endif
