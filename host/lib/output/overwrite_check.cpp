// Outputs that are inputs, told by device and inode.

#include "output/overwrite_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <utility>

namespace tfhost {

namespace {

using FileId = std::pair<dev_t, ino_t>;

// Uses stat, not lstat, so a symbolic link gives the identity of the file it leads to. On false
// *id is left as it was, so test the result before using it.
bool identify(const std::string &path, bool output, FileId *id) {
    struct stat st;
    int r;
    if (path == "-")
        r = fstat(output ? STDOUT_FILENO : STDIN_FILENO, &st);
    else
        r = stat(path.c_str(), &st);
    // One terminal can serve as both standard input and output under the same device and inode;
    // without this test that would count as an overwrite.
    if (r != 0 || (output && path == "-" && !S_ISREG(st.st_mode))) return false;
    *id = {st.st_dev, st.st_ino};
    return true;
}

}  // namespace

std::vector<std::string> outputsThatAreInputs(const std::vector<std::string> &inputs,
                                              const std::vector<std::string> &outputs) {
    std::map<FileId, std::string> byId;
    FileId id;
    // emplace keeps the first entry, so of two inputs naming one file the earlier is reported.
    for (const std::string &input : inputs)
        if (identify(input, false, &id)) byId.emplace(id, input);
    std::vector<std::string> messages;
    for (const std::string &output : outputs) {
        if (!identify(output, true, &id)) continue;
        auto found = byId.find(id);
        if (found != byId.end())
            messages.push_back((output == "-" ? std::string("standard output") : output) +
                               ": Is the input " + found->second + "; refusing to write over it");
    }
    return messages;
}

}  // namespace tfhost
