// Buffered reading of the host's file object: a window of the file in a heap
// buffer, taken one byte at a time.

#ifndef TEXTFILTER_INPUT_BUFFER_H
#define TEXTFILTER_INPUT_BUFFER_H

#include <stdint.h>

#include "textfilter.h"

struct InputBuffer {
    int32_t remaining;      // bytes after the cursor not yet taken; -1 just before a refill
    uint32_t filled;        // bytes the last refill placed in the buffer; 0 while empty
    int64_t baseOffset;     // file offset of buffer[0]
    const uint8_t *cursor;  // the next byte to take
    HostFile *file;         // the file object read through
    InputBuffer *self;      // the record's own address, freed by releaseInputBuffer
    uint8_t *buffer;        // bufferSize bytes from the process heap
    uint32_t bufferSize;
};

// A new buffer over file, sized by the host option OPT_BUFFER_KB; null when
// memory is short.
InputBuffer *createInputBuffer(HostFile *file);

// Free the buffer and the record.
void releaseInputBuffer(InputBuffer *in);

// Fill the next window and give its first byte, or END_OF_INPUT.
uint16_t refill(InputBuffer *in);

// The next byte (0x00..0xFF) or END_OF_INPUT.
inline uint16_t nextByte(InputBuffer *in) {
    if (--in->remaining < 0) return refill(in);
    return *in->cursor++;
}

// The bytes the next nextByte calls give without a refill, for readers that
// take a stretch of the window at once: windowBytes of them start at
// windowCursor, and takeWindowBytes consumes the first n.
inline uint32_t windowBytes(const InputBuffer *in) {
    return in->remaining > 0 ? static_cast<uint32_t>(in->remaining) : 0;
}
inline const uint8_t *windowCursor(const InputBuffer *in) {
    return in->cursor;
}
inline void takeWindowBytes(InputBuffer *in, uint32_t n) {
    in->cursor += n;
    in->remaining -= static_cast<int32_t>(n);
}

// The file offset of the byte the next nextByte gives (low 32 bits).
inline uint32_t currentOffset(const InputBuffer *in) {
    return static_cast<uint32_t>(in->baseOffset) + in->filled -
           static_cast<uint32_t>(in->remaining);
}

// The file offset of the byte the next nextByte gives, in 64 bits.
inline int64_t currentPosition(const InputBuffer *in) {
    return in->baseOffset + in->filled - in->remaining;
}

// Move to position: inside the window without a host call, otherwise through
// the host's seek (seek64 from 2 GiB on, when the host offers it). 0, or -1
// when the host cannot get there.
int32_t seekPosition(InputBuffer *in, int64_t position);

// Give back the last count bytes taken, at any file size.
inline void stepBack(InputBuffer *in, uint32_t count) {
    seekPosition(in, currentPosition(in) - count);
}

// Move to a 32-bit offset, as seekPosition.
int32_t seekAbsolute(InputBuffer *in, uint32_t offset);

// As seekAbsolute, with offset counted from origin 0 (start), 1 (current
// position) or 2 (end of file).
int32_t seekFrom(InputBuffer *in, uint32_t origin, uint32_t offset);

#endif
