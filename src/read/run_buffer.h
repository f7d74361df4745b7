// The run buffer a reader collects code units in before handing them to the
// host with one SOTextRun call.

#ifndef TEXTFILTER_RUN_BUFFER_H
#define TEXTFILTER_RUN_BUFFER_H

#include <stdint.h>

#include "output.h"

template <int Capacity>
struct RunBuffer {
    uint16_t units[Capacity];
    int count = 0;

    bool full() const { return count == Capacity; }
    void append(uint16_t unit) { units[count++] = unit; }

    // Hand the units to the host as one run tagged cs; an empty run is not sent.
    void flush(const VwProc *p, uint32_t cs) {
        if (count == 0) return;
        emitTextRun(p, units, static_cast<uint32_t>(count), cs);
        count = 0;
    }
};

// Units the UTF-8 and UTF-16 readers and the line emitters collect at most.
const int kRunUnits = 2048;

#endif
