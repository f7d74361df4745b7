// listing.h -- the lines of --detect, one per file in the order the files
// were given, each written as soon as it and every line before it are known
// (jobs identify files out of order), so a reader sees each file as it is
// decided and a reader that has gone away is noticed at once.

#ifndef TEXTFILTER_CLI_LISTING_H
#define TEXTFILTER_CLI_LISTING_H

#include <mutex>
#include <string>
#include <vector>

#include "output/sink.h"

class Listing {
  public:
    Listing(tfhost::Sink &out, size_t files) : out_(out), lines_(files), known_(files, false) {}

    // File index's line, with its line end ("" for a file that has none: it
    // failed, and said so on standard error). False once a write has failed.
    bool add(size_t index, std::string line);
    // The errno of the write that failed, or 0.
    int writeError();

  private:
    std::mutex lock_;
    tfhost::Sink &out_;
    std::vector<std::string> lines_;
    std::vector<bool> known_;
    size_t next_ = 0;  // the first line not yet written
    int error_ = 0;
};

#endif
