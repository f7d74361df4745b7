// The readers VwStreamRead chooses from, and the line machinery they share.
// Every reader runs chunks until the host answers a break with STOP_ANSWER
// and returns 0.

#ifndef TEXTFILTER_READERS_H
#define TEXTFILTER_READERS_H

#include <stdint.h>

#include "input_buffer.h"
#include "proc.h"

int ReadUtf8(InputBuffer *in, VwProc *p);
int ReadUtf16LE(InputBuffer *in, VwProc *p);
int ReadUtf16BE(InputBuffer *in, VwProc *p);
int ReadEbcdic(InputBuffer *in, VwProc *p);
int ReadByteText(VwProc *p);
int ReadSevenBitText(VwProc *p);

// The unit that stands for what cannot be decoded.
const uint32_t kReplacementChar = 0xFFFD;

// Bytes a line holds at most.
const int kLineBytes = 1022;

// One line of raw bytes, none of them NUL, followed by two NULs.
struct LineRecord {
    uint16_t byteCount;
    uint8_t bytes[1024];
};

// Fill line from the input up to a line end, the end of input or kLineBytes
// bytes; the break kind that ends the line. At a line end *lineEnd is its
// first byte (CR or LF), taken, and the look past it for the rest of the
// line end is the caller's, after the line is out; otherwise *lineEnd stays.
uint16_t ReadLine(VwProc *p, LineRecord *line, uint16_t *lineEnd);

// Hand a non-empty line to the host; kind is what ReadLine answered for it.
void EmitMultibyteLine(VwProc *p, LineRecord *line, uint16_t kind);
void EmitSevenBitLine(VwProc *p, const LineRecord *line);

// From s on, the bytes (up to limit) that the emitter would put into the
// line's first run, as a line begins, with no NUL, CR or LF among them: for a
// set without lead bytes every byte from 0x20 on; for a double-byte set its
// characters, lead byte and trail, and (where printable ASCII stands for
// itself) printable ASCII between them; none in EUC-JP files. How many bytes;
// their units go to out, and their number to *units.
int TakeLineText(const VwProc *p, const uint8_t *s, int limit, uint16_t *out, int *units);

// A form feed: a page break, or one 0x0000 unit when the host asks for it.
void EmitFormFeed(const VwProc *p);

#endif
