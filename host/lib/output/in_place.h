// in_place.h -- replacing a file by its own text, the one case where an
// output is one of the inputs: the run is checked whole before any file is
// touched, a file that is already UTF-8 can be told before it is converted
// again, and the original can be kept beside it (AtomicOutput::commit).

#ifndef TFHOST_IN_PLACE_H
#define TFHOST_IN_PLACE_H

#include <string>
#include <vector>

namespace tfhost {

// One line for each reason the files cannot be replaced in place: a file
// that is no regular file ("F: Not a regular file; only a regular file is
// replaced in place"), the same file named twice under any name or link
// ("F: Is the same file as G; it would be converted twice"), and, when
// backupSuffix is not empty, a backup that would be one of the files ("B:
// Is the input F; refusing to write over it"). A file that does not exist is
// no conflict: converting it reports it.
std::vector<std::string> inPlaceConflicts(const std::vector<std::string> &files,
                                          const std::string &backupSuffix);

// Whether the file at path holds only well-formed UTF-8 text (an empty file
// does; a NUL byte, which UTF-16 and UTF-32 text of ASCII letters is full of,
// does not): 1 when it does, 0 when it does not, -1 with errno set when it
// cannot be read.
int holdsOnlyUtf8(const std::string &path);

}  // namespace tfhost

#endif
