// Whole-stream scenarios and the invariants a host relies on, checked without
// a test framework so that the fuzzers share them with the test suite.

#ifndef TESTS_SCENARIO_H
#define TESTS_SCENARIO_H

#include <cstdint>
#include <string>
#include <vector>

#include "recorder.h"

struct Scenario {
    std::string input;
    uint32_t fileId = 4004;
    uint32_t fileCharset = 0;
    uint32_t bufferKb = 0;  // 0: the option stays unset
    bool formfeedAsNul = false;
    uint32_t readChunk = 0;  // bytes the host delivers per read; 0: as many as asked
};

// Everything the filter called on one stream, read to its end, as events
// (see recorder.h), one entry per read.
struct Transcript {
    int32_t openResult = 0;
    uint32_t outputCharset = 0;       // the open's, which runs carry unless shifted
    std::vector<std::string> reads;   // the events of each read, joined
    std::vector<RecordedCall> calls;  // every call of every read
    bool ebcdic = false;              // the EBCDIC reader read it
};

// Check every invariant on the scenario; "" when all hold, else what failed.
//  - every run has 1..2048 units (1..1023 from the EBCDIC reader) and a
//    character set the reader may give; every break kind is 1, 2 or 11;
//  - reading ends, with no more breaks than the input can explain;
//  - the output is the same for other buffer sizes and host read sizes;
//  - stopping at every break and reading again gives the same output;
//  - saving at a break, reading on and returning repeats the continuation.
std::string checkInvariants(const Scenario &s, unsigned savePoints = 3);

// One long read of the whole stream (answers 0 until the end of input).
Transcript readWhole(const Scenario &s);

// How a scripted run misbehaves on the host's side.
struct HostScript {
    std::vector<uint32_t> answers;  // SOBreak answers, used in turn and repeated
    int failingRead = 0;            // this host read (1-based) and all later ones fail
    int failingSeek = 0;            // this host seek (1-based) fails
    unsigned saveEvery = 0;         // save at every n-th break and return there once
};

// Open, section and read to the end with the host's answers and faults;
// "" when the run ended in a defined way with well-formed events.
std::string runScripted(const Scenario &s, const HostScript &script);

#endif
