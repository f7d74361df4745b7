// Line-based reading for single-byte, double-byte and 7-bit text: ReadLine,
// the line-end look-ahead, the two line loops, the 7-bit emitter and form
// feeds.

#include "bulk.h"
#include "output.h"
#include "pelmark.h"
#include "readers.h"
#include "run_buffer.h"
#include "bound_kernels.h"

namespace {

const uint16_t kLF = 0x0A;
const uint16_t kCR = 0x0D;
const uint16_t kTab = 0x09;
const uint16_t kFormFeed = 0x0C;

// After line-end byte e, consume the rest of the line end: e f, e e f, or e.
void consumeLineEnd(InputBuffer *in, uint16_t e) {
    uint16_t f = (e == kLF) ? kCR : kLF;
    if (kBulkPaths && windowBytes(in) >= 2) {
        // Both bytes of the look-ahead lie in the window: look at them in
        // place and take only what belongs to the line end.
        const uint8_t *ahead = windowCursor(in);
        if (ahead[0] == f) takeWindowBytes(in, 1);
        if (ahead[0] == e && ahead[1] == f) takeWindowBytes(in, 2);
        return;
    }
    uint16_t next = nextByte(in);
    if (next == f || next == END_OF_INPUT) return;
    if (next != e) {
        stepBack(in, 1);
        return;
    }
    uint16_t after = nextByte(in);
    if (after == f) return;
    stepBack(in, after == END_OF_INPUT ? 1 : 2);
}

// Copy the stretch of the window that holds no NUL, CR or LF into the line,
// up to its limit; the number of bytes copied.
uint32_t copyPlainBytes(InputBuffer *in, uint8_t *to, uint32_t room) {
    uint32_t n = windowBytes(in);
    if (n > room) n = room;
    int k = kernels::lineBytesRun(windowCursor(in), static_cast<int>(n), to);
    takeWindowBytes(in, static_cast<uint32_t>(k));
    return static_cast<uint32_t>(k);
}

// A line that is one run (single bytes of a set without lead bytes, or
// double-byte characters with printable ASCII among them where it stands for
// itself, or an empty line) and lies whole in the window, with the CR or LF
// that ends it, taken without the line record: the input and the host end as
// ReadLine, the emitter and the rest of the line end leave them, before the
// line's break. False, having
// taken nothing, for any other line.
bool takeOneRunLine(VwProc *p, RunBuffer<kRunUnits> &run) {
    InputBuffer *in = p->inputAlias;
    const uint8_t *s = windowCursor(in);
    uint32_t window = windowBytes(in);
    int limit = window < static_cast<uint32_t>(kLineBytes) ? static_cast<int>(window) : kLineBytes;
    int units = 0;
    int n = TakeLineText(p, s, limit, run.units, &units);
    if (n >= limit || (s[n] != kLF && s[n] != kCR)) return false;
    const uint16_t lineEnd = s[n];
    takeWindowBytes(in, static_cast<uint32_t>(n + 1));
    run.count = units;
    run.flush(p, p->charset);
    consumeLineEnd(in, lineEnd);
    return true;
}

// The line loop of ReadByteText and ReadSevenBitText; takesLines: lines that
// are one run may go straight from the window.
template <typename Emit>
int readLines(VwProc *p, bool takesLines, Emit emit) {
    if (p->stateFlags & SF_EOF) {
        emitBreak(p, BREAK_END_OF_INPUT);
        return 0;
    }
    LineRecord line;
    RunBuffer<kRunUnits> run;
    for (;;) {
        if (kBulkPaths && takesLines && takeOneRunLine(p, run)) {
            if (emitBreak(p, BREAK_PARAGRAPH)) return 0;
            continue;
        }
        uint16_t lineEnd = 0;
        uint16_t kind = ReadLine(p, &line, &lineEnd);
        if (line.byteCount > 0) emit(&line, kind);
        // The line's text is out before the look past its end, which may
        // wait for a byte that has not come yet.
        if (lineEnd != 0) consumeLineEnd(p->inputAlias, lineEnd);
        if (kind == BREAK_END_OF_INPUT) {
            p->stateFlags |= SF_EOF;
            emitBreak(p, BREAK_END_OF_INPUT);
            return 0;
        }
        if (emitBreak(p, kind)) return 0;
    }
}

}  // namespace

uint16_t ReadLine(VwProc *p, LineRecord *line, uint16_t *lineEnd) {
    InputBuffer *in = p->inputAlias;
    uint16_t kind = BREAK_PARAGRAPH;
    int count = 0;
    while (count < kLineBytes) {
        if (kBulkPaths) {
            count +=
                copyPlainBytes(in, line->bytes + count, static_cast<uint32_t>(kLineBytes - count));
            if (count == kLineBytes) break;
        }
        uint16_t b = nextByte(in);
        if (b == END_OF_INPUT) {
            kind = BREAK_END_OF_INPUT;
            break;
        }
        if (b == kLF || b == kCR) {
            *lineEnd = b;
            break;
        }
        if (b != 0) line->bytes[count++] = static_cast<uint8_t>(b);
    }
    if (count == kLineBytes) kind = BREAK_SPLIT;
    line->byteCount = static_cast<uint16_t>(count);
    line->bytes[count] = 0;
    line->bytes[count + 1] = 0;
    return kind;
}

int ReadByteText(VwProc *p) {
    return readLines(p, true,
                     [p](LineRecord *line, uint16_t kind) { EmitMultibyteLine(p, line, kind); });
}

int ReadSevenBitText(VwProc *p) {
    return readLines(p, false, [p](LineRecord *line, uint16_t) { EmitSevenBitLine(p, line); });
}

void EmitSevenBitLine(VwProc *p, const LineRecord *line) {
    RunBuffer<kRunUnits> run;
    for (int i = 0; i < line->byteCount; ++i) {
        uint8_t b = line->bytes[i];
        if (b >= 0x20 && b <= 0x7E) {
            run.append(b);
        } else if (b == kTab) {
            run.flush(p, p->charset);
            emitSpecialChar(p, SPECIAL_TAB);
        } else if (b == kFormFeed) {
            run.flush(p, p->charset);
            EmitFormFeed(p);
        }
    }
    run.flush(p, p->charset);
}

void EmitFormFeed(const VwProc *p) {
    uint32_t flags = 0;
    uint32_t size = sizeof flags;
    if (UTGetGlobalOption(OPT_TEXT_FLAGS, &flags, &size) == 0 && (flags & TF_FORMFEED_AS_NUL)) {
        const uint16_t nul = 0;
        emitTextRun(p, &nul, 1, p->charset);
    } else {
        emitSpecialChar(p, SPECIAL_PAGE_BREAK);
    }
}
