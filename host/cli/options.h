// The command line of textfilter.

#ifndef TEXTFILTER_CLI_OPTIONS_H
#define TEXTFILTER_CLI_OPTIONS_H

#include <string>
#include <vector>

#include "output/line_ends.h"
#include "tfhost.h"

struct Options {
    const tfhost::Encoding *encoding = nullptr;  // -e; null: identify each file
    std::string output;                          // -o; empty: standard output
    std::string outputDir;                       // --output-dir; empty: not given
    // -i: each file replaced by its text; --backup keeps the original as
    // FILE+SUFFIX; --force converts a file that already holds only UTF-8.
    bool inPlace = false;
    std::string backupSuffix;
    bool force = false;
    int jobs = 1;            // -j (default: the processors the process may use)
    bool recursive = false;  // -r: folders given convert what is below
    bool events = false;
    bool bidi = false;
    bool verbose = false;
    bool detect = false;  // --detect: name each file's encoding, convert nothing
    bool binary = false;  // --binary: read files that look binary all the same
    bool strict = false;  // --strict: a file with damaged bytes fails (exit 3)
    bool info = false;
    bool list = false;                                 // -l: list the encodings, one a line
    bool quiet = false;                                // -q: no progress line, no summary
    tfhost::LineEnds lineEnds = tfhost::LineEnds::Lf;  // --line-ends
    bool keepBom = false;  // --keep-bom: UTF-8 output opens with a mark where the input did
    bool help = false;
    bool version = false;
    unsigned bufferKb = 0;  // 0: the filter's default
    bool formfeedAsNul = false;
    long fileType = -1;  // -1: the encoding's own file type
    // Identification: --json and --all shape --detect's output; below
    // --min-confidence a file fails, or reads in --fallback; --prefer and
    // --lang are hints.
    bool json = false;
    bool all = false;
    int minConfidence = 0;
    const tfhost::Encoding *fallback = nullptr;
    tfhost::IdentifyHints hints;
    const tfhost::Encoding *mixedWith = nullptr;        // -e utf-8,LEGACY
    size_t streamReadAhead = tfhost::kStreamReadAhead;  // --stream-read-ahead, in bytes
    std::vector<std::string> inputs;
};

// Fill options from the arguments; false with a message on a usage error.
bool parseOptions(int argc, char **argv, Options *options, std::string *error);

void printUsage(std::FILE *to);

#endif
