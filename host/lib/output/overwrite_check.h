// overwrite_check.h -- the rule that no conversion writes over one of its own
// inputs, checked for a whole run before any file is touched: the command and
// the Dask converter both plan through it.

#ifndef TFHOST_OVERWRITE_CHECK_H
#define TFHOST_OVERWRITE_CHECK_H

#include <string>
#include <vector>

namespace tfhost {

// One line for each output that is one of the inputs: the same file (device
// and inode) under any name or link, "OUTPUT: Is the input INPUT; refusing
// to write over it". "-" stands for standard input among the inputs and for
// standard output among the outputs (checked only when it is a regular
// file: appending to a file while reading it would never end). An input that
// cannot be looked at, or an output that does not exist yet, is no other file.
std::vector<std::string> outputsThatAreInputs(const std::vector<std::string> &inputs,
                                              const std::vector<std::string> &outputs);

}  // namespace tfhost

#endif
