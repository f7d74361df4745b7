// The header the stream fuzzer reads before the file, shared with the seed
// writer (seed_header.cpp) so that seeds name their choices instead of
// numbering them. Layout, one byte each unless said:
//
//   0     file type: an index into kFileTypes
//   1     character set: below kRawCharset an index into kCharsets, else the
//         raw value that follows
//   2..5  a raw character set, little-endian
//   6     buffer size: an index into kBufferKb
//   7     bit 0: form feed as NUL; bits 1..7: an index into kReadChunks
//   8     break answers: bit i answers the i-th break of a cycle of eight
//   9     host fault: bits 0..1 the kind (1 read, 2 seek), bits 2..3 which
//         call (from 1), bits 4..5 save every n-th break
//
// Indexes wrap (an index past the end counts from the start again). Append
// new choices at the end of a table: an entry's place is its meaning in the
// committed corpus.

#ifndef FUZZ_STREAM_HEADER_H
#define FUZZ_STREAM_HEADER_H

#include <cstddef>
#include <cstdint>

#include "textfilter.h"

namespace stream_header {

struct Choice {
    const char *name;
    uint32_t value;
};

const Choice kFileTypes[] = {
    {"4000", 4000}, {"4003", 4003}, {"4004", 4004}, {"4009", 4009}, {"4014", 4014}, {"4022", 4022},
    {"4023", 4023}, {"4025", 4025}, {"1184", 1184}, {"4026", 4026}, {"1170", 1170}, {"0", 0},
};

// Every character set the filter classifies or tests, and a few it does not.
const Choice kCharsets[] = {
    {"none", 0},
    {"utf-8", CS_UTF8},
    {"unicode", CS_UNICODE},
    {"utf-16be", CS_UTF16BE},
    {"utf-16le", CS_UTF16LE},
    {"shift-jis", CS_SHIFTJIS},
    {"gbk", CS_GBK},
    {"uhc", CS_UHC},
    {"big5", CS_BIG5},
    {"euc-jp", CS_EUCJP},
    {"dbcs-other", CS_DBCS_OTHER},
    {"jis", CS_JIS},
    {"katakana", CS_KATAKANA},
    {"ebcdic-37", 0x40250100u},
    {"ebcdic-273", 0x41110100u},
    {"ebcdic-1026", 0x44020100u},
    {"ebcdic-500", 0x41F40100u},
    {"seven-bit", CS_SEVEN_BIT},
    {"ascii-7bit", CS_ASCII_7BIT},
    {"iso-8859-6", 0x00080106u},
    {"windows-1255", 0x14E70100u},
    {"windows-1256", 0x14E80100u},
    {"right-to-left-800a", 0x800A0100u},
    {"windows-1252", 0x14E40100u},
};

const uint8_t kRawCharset = 200;

const Choice kBufferKb[] = {{"default", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"64", 64}};

// Bytes the host delivers per read; 0: as many as asked.
const Choice kReadChunks[] = {{"whole", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"7", 7}, {"100", 100}};

const size_t kHeaderSize = 10;

}  // namespace stream_header

#endif
