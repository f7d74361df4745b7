// Recognising Unicode from the first bytes of the file.

#ifndef TEXTFILTER_UNICODE_SNIFF_H
#define TEXTFILTER_UNICODE_SNIFF_H

#include "proc.h"

// 1 when the file is UTF-16 (RF_UTF16 set, byte order in RF_BIGENDIAN) or
// UTF-8 with a byte-order mark (RF_UTF16 clear); 0 otherwise. A mark is
// stepped over; otherwise the input is left at offset 0.
int detectUnicode(VwProc *p, OpenInfo *info);

#endif
