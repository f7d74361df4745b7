// An in-memory HostFile for tests: logs every host call in a compact form and
// injects faults on request.

#ifndef TESTS_MEMORY_FILE_H
#define TESTS_MEMORY_FILE_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "textfilter.h"

struct MemoryFile {
    HostFile ops;  // first member: the filter sees this
    std::string data;
    int64_t position = 0;

    // Faults and answers.
    uint32_t readChunk = 0;          // at most this many bytes per read; 0: as many as asked
    int failReadFrom = 0;            // the read call (1-based) from which every read fails
    std::set<int> failingSeeks;      // seek calls (1-based, seek and seek64 counted together)
    bool tellWritesNothing = false;  // tell and tell64 return 0 and write nothing
    std::map<uint32_t, int32_t> infoAnswers;  // getInfo status by id; absent ids answer 1
    MemoryFile *altFile = nullptr;            // what FI_ALT_FILE hands out

    // Calls seen, as "read(2048)=5 seek(0,0) tell=5 info(24)=1 ...", while
    // logging is on.
    std::vector<std::string> log;
    bool logging = true;
    int reads = 0;
    int seeks = 0;

    explicit MemoryFile(std::string bytes = std::string(), bool with64 = false);
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    // Offer or withdraw the 64-bit slots (FI_USE_SEEK64 is answered separately).
    void set64BitSlots(bool present);
    // The log joined with spaces, then cleared.
    std::string takeLog();
};

#endif
