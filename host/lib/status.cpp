// The texts of the statuses.

#include "status.h"

#include <cerrno>
#include <cstring>

namespace tfhost {

// Turns failures into statuses and statuses into one-line texts. An errno from an input goes
// through statusOfErrno, where a value without a status of its own becomes ReadError; for that
// status the two-argument statusMessage can still give the system's own words, if the caller kept
// the errno.
const char *statusMessage(Status s) {
    switch (s) {
        case Status::Ok:
            return "OK";
        case Status::NoSuchFile:
            return "No such file or directory";
        case Status::PermissionDenied:
            return "Permission denied";
        case Status::IsDirectory:
            return "Is a directory";
        case Status::ReadError:
            return "Cannot read the input";
        case Status::EmptyFile:
            return "Empty file";
        case Status::NoMemory:
            return "Out of memory";
        case Status::Refused:
            return "The filter refused it";
        case Status::WriteError:
            return "Cannot write the output";
        case Status::CannotReposition:
            return "Cannot reposition in a stream";
        case Status::BinaryFile:
            return "Binary file";
        case Status::Damaged:
            return "Damaged input";
        case Status::LowConfidence:
            return "Identified below the minimum confidence";
    }
    // Reached only by a value outside the enum. Without a default label, compilers can warn when a
    // new status has no text.
    return "Unknown status";
}

std::string statusMessage(Status s, int error) {
    // An error of 0 keeps the fixed text, since strerror(0) would describe success.
    if (s == Status::ReadError && error != 0) return std::strerror(error);
    return statusMessage(s);
}

Status statusOfErrno(int error) {
    switch (error) {
        case ENOENT:
            return Status::NoSuchFile;
        case EACCES:
            return Status::PermissionDenied;
        case EISDIR:
            return Status::IsDirectory;
        default:
            return Status::ReadError;
    }
}

}  // namespace tfhost
