// The instance record: the reading state of one stream, the host's output
// routines and its two user values.

#ifndef TEXTFILTER_PROC_H
#define TEXTFILTER_PROC_H

#include <stdint.h>

#include "textfilter.h"

struct InputBuffer;

typedef void (*SoRoutine)(void);

// Number of output-routine slots: one per SoRtnId 1..145.
const int kSoSlotCount = 145;

struct VwProc {
    // The save record: the fields VwGetData and VwSetData copy.
    uint32_t position;        // input offset to return to (VwStreamTell, open)
    uint16_t prevChar;        // last unit the previous chunk examined (CR/LF pairing)
    uint16_t unused6;         // copied unchanged
    uint16_t stateFlags;      // SF_EOF
    uint16_t unused10;        // copied unchanged
    InputBuffer *inputAlias;  // the same buffer as input; the image carries a tag for it
    uint16_t readerFlags;     // RF_UTF16, RF_BIGENDIAN, RF_EBCDIC
    uint16_t unused18;        // copied unchanged
    uint32_t dbcsCharset;     // double-byte set in effect for the multibyte emitter, 0 none
    uint32_t jisDoubleByte;   // 1 while an ISO-2022-JP double-byte designation holds

    // Fixed at open, or the host's.
    uint32_t charset;    // the file's character set
    InputBuffer *input;  // the stream's input buffer; null while no stream is open
    SoRoutine soSlots[kSoSlotCount];
    uint32_t user1;
    uint32_t user2;
    VwProc *self;
};

#endif
