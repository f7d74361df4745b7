// The byte-at-a-time reference build of the filter, loaded beside the
// linked one, and transcripts of what a host receives from either.

#ifndef TESTS_REFERENCE_H
#define TESTS_REFERENCE_H

#include <cstdint>
#include <string>

#include "stream_driver.h"
#include "textfilter.h"

// The entry points of one build of the filter.
using Api = tfhost::FilterApi;

// The filter this program links.
Api linkedApi();
// The reference build at path, loaded once; its open is null when it cannot be loaded.
const Api &referenceApi(const char *path);

struct Run {
    uint32_t kib;           // input buffer size
    uint32_t readChunk;     // bytes the host delivers per read; 0: as many as asked
    bool stopAtEveryBreak;  // answer STOP_ANSWER to every break, or go on to the end
};

// Everything the host receives, reading to the end, with one return to the
// break after the fourth read.
std::string transcript(const Api &api, const std::string &input, uint32_t charset, const Run &r);

#endif
