// Running the textfilter command as a child process.

#ifndef TESTS_COMMAND_H
#define TESTS_COMMAND_H

#include <string>
#include <vector>

struct CommandResult {
    int status = -1;  // exit status; -1 when a signal ended it
    int signal = 0;   // the signal that ended it, or 0
    std::string out;
    std::string err;
    long maxResidentKiB = 0;
};

// Run the command with args, feeding input on standard input: from a file, or
// through a pipe (which cannot seek).
CommandResult runTextfilter(const std::vector<std::string> &args, const std::string &input = "",
                            bool throughPipe = false);

// The rest of what a test may ask of the command's surroundings.
struct CommandSetting {
    std::string input;         // bytes on standard input
    bool throughPipe = false;  // fed through a pipe rather than from a file
    std::string folder;        // the working folder; empty: the test's own
    std::string stdoutPath;    // a file standard output is opened on (/dev/full); empty: captured
    // Read this many bytes of standard output through a pipe, then close it.
    size_t readThenClose = 0;
    // Standard descriptors (0, 1, 2) the command is started without.
    std::vector<int> closed;
};

CommandResult runTextfilter(const std::vector<std::string> &args, const CommandSetting &setting);

// Start the command with args in folder, its output and errors to /dev/null;
// the caller waits for it.
int startTextfilter(const std::vector<std::string> &args, const std::string &folder = "");

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);
// A fresh scratch folder, removed when the test program ends.
std::string scratchDir();

#endif
