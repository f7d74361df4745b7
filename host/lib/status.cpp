// The texts of the statuses.

#include "status.h"

#include <cerrno>
#include <cstring>

namespace tfhost {

const char *statusMessage(Status s) {
    switch (s) {
        case Status::Ok:
            return "ok";
        case Status::NoSuchFile:
            return "no such file";
        case Status::PermissionDenied:
            return "permission denied";
        case Status::IsDirectory:
            return "is a directory";
        case Status::ReadError:
            return "cannot read the input";
        case Status::EmptyFile:
            return "empty file";
        case Status::NoMemory:
            return "out of memory";
        case Status::Refused:
            return "the filter refused it";
        case Status::WriteError:
            return "cannot write the output";
        case Status::CannotReposition:
            return "cannot reposition in a stream";
        case Status::BinaryFile:
            return "binary file";
    }
    return "unknown status";
}

std::string statusMessage(Status s, int error) {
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
