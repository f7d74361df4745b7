// The EBCDIC reader: graphic bytes pass through as units carrying the file's
// character set; tab, form feed and the line-end controls become output; the
// other controls are dropped.

#include "bulk.h"
#include "output.h"
#include "readers.h"
#include "run_buffer.h"
#include "bound_kernels.h"

namespace {

const uint16_t kTab = 0x05;
const uint16_t kTabAlternative = 0x29;
const uint16_t kFormFeed = 0x0C;
const uint16_t kNewLine = 0x15;
const uint16_t kLineFeed = 0x25;
const uint16_t kFirstGraphic = 0x40;
const uint16_t kLastGraphic = 0xFE;

// A chunk is cut after the character that makes this many emitted, or the
// tab or form feed that makes kChunkTabs + 1.
const int kChunkChars = 1022;
const int kChunkTabs = 10;
const int kEbcdicRunUnits = 1024;

// Graphic bytes that lie in the window, up to room of them, into the run; the
// number taken, the last one in *last.
int takeGraphicBytes(InputBuffer *in, RunBuffer<kEbcdicRunUnits> &run, int room, uint16_t *last) {
    int n = static_cast<int>(windowBytes(in));
    if (n > room) n = room;
    if (n > kEbcdicRunUnits - run.count) n = kEbcdicRunUnits - run.count;
    const uint8_t *from = windowCursor(in);
    int k = kernels::ebcdicRun(from, n, run.units + run.count);
    if (k == 0) return 0;
    run.count += k;
    *last = from[k - 1];
    takeWindowBytes(in, static_cast<uint32_t>(k));
    return k;
}

uint16_t readChunk(InputBuffer *in, VwProc *p, RunBuffer<kEbcdicRunUnits> &run) {
    uint16_t kind = BREAK_PARAGRAPH;
    uint16_t prev = p->prevChar;
    int chars = 0;
    int tabs = 0;
    bool ended = false;
    while (!ended && kind != BREAK_SPLIT) {
        if (kBulkPaths) {
            chars += takeGraphicBytes(in, run, kChunkChars + 1 - chars, &prev);
            if (chars > kChunkChars) {
                kind = BREAK_SPLIT;
                break;
            }
        }
        uint16_t b = nextByte(in);
        if (b >= kFirstGraphic && b <= kLastGraphic) {
            run.append(b);
            ++chars;
        } else if (b == kTab || b == kTabAlternative || b == kFormFeed) {
            run.flush(p, p->charset);
            if (b == kFormFeed)
                EmitFormFeed(p);
            else
                emitSpecialChar(p, SPECIAL_TAB);
            ++chars;
            ++tabs;
        } else if (b == kNewLine || b == kLineFeed) {
            // NL or LF ends the line; a CR before LF is dropped like any
            // other control, so CR LF is one line end.
            ended = true;
        } else if (b == END_OF_INPUT) {
            kind = BREAK_END_OF_INPUT;
            ended = true;
        }
        prev = b;
        if (chars > kChunkChars || tabs > kChunkTabs) kind = BREAK_SPLIT;
    }
    p->prevChar = prev;
    run.flush(p, p->charset);
    return kind;
}

}  // namespace

int ReadEbcdic(InputBuffer *in, VwProc *p) {
    RunBuffer<kEbcdicRunUnits> run;
    while (!emitBreak(p, readChunk(in, p, run))) {
    }
    return 0;
}
