// output_plan.h -- what the command will convert and where each file goes,
// settled before anything is converted: the folders given with -r walked,
// each input's file below --output-dir, and every plan that would lose data
// (two inputs onto one output, an output that is an input) refused.

#ifndef TEXTFILTER_CLI_OUTPUT_PLAN_H
#define TEXTFILTER_CLI_OUTPUT_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

struct PlannedFile {
    std::string input;   // as given, or found below a folder given with -r
    std::string output;  // with --output-dir: the file written; with -i the input; else empty
    int64_t size = -1;   // the input's size when it is a regular file
};

struct Plan {
    std::vector<PlannedFile> files;
    int64_t totalSize = 0;  // of every input, or -1 when some size is unknown
};

// Plan the conversions o asks for. Below --output-dir every output is at the
// input's path below what was named: a file named goes to its base name, a
// file found below a folder named with -r to its path below that folder, and
// standard input to stdin.txt. Under -i each file is its own output, the one
// exception to "no output is an input". False with one message per fault
// (two inputs onto one output, an output that is an input; under -i the same
// file twice, or a backup that is an input): a plan that cannot run, refused
// before any file is touched.
bool planConversions(const Options &o, Plan *plan, std::vector<std::string> *messages);

// Create folder and the folders above it, as mkdir -p. False with errno set.
bool makeFolders(const std::string &folder);

// The folder part of path ("." when there is none).
std::string parentFolder(const std::string &path);

#endif
