// Running the textfilter command as a child process.

#ifndef TESTS_COMMAND_H
#define TESTS_COMMAND_H

#include <string>
#include <vector>

struct CommandResult {
    int status = -1;  // exit status
    std::string out;
    std::string err;
    long maxResidentKiB = 0;
};

// Run the command with args, feeding input on standard input.
// Run the command with args, feeding input on standard input: from a file, or
// through a pipe (which cannot seek).
CommandResult runTextfilter(const std::vector<std::string> &args, const std::string &input = "",
                            bool throughPipe = false);

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);
// A fresh scratch folder, removed when the test program ends.
std::string scratchDir();

#endif
