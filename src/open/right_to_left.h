// Probes that decide whether the Unicode text ahead is mostly Hebrew or
// Arabic. Both leave the input where they found it.

#ifndef TEXTFILTER_RIGHT_TO_LEFT_H
#define TEXTFILTER_RIGHT_TO_LEFT_H

#include "input_buffer.h"
#include "proc.h"

// 1 when more than half of the next 200 UTF-16 units are Hebrew or Arabic.
// Answers 0 without reading when RF_UTF16 is clear.
int IsRightToLeftUtf16(InputBuffer *in, const VwProc *p);

// 1 when more than half of the next 200 UTF-8 sequences are Hebrew or Arabic.
int IsRightToLeftUtf8(InputBuffer *in, const VwProc *p);

#endif
