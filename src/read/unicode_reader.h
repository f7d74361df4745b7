// The chunk loop shared by the UTF-8 and UTF-16 readers. A unit source turns
// input bytes into one 16-bit unit, or one character beyond U+FFFF, at a time; the loop classifies
// the units, pairs CR and LF through prevChar, and ends chunks at paragraph ends, at its limits and
// at the end of input.

#ifndef TEXTFILTER_UNICODE_READER_H
#define TEXTFILTER_UNICODE_READER_H

#include "bulk.h"
#include "output.h"
#include "readers.h"
#include "run_buffer.h"

namespace unicode_reader {

const uint16_t kTab = 0x0009;
const uint16_t kLF = 0x000A;
const uint16_t kCR = 0x000D;
const uint16_t kLineSeparator = 0x2028;
const uint16_t kParagraphSeparator = 0x2029;
const uint16_t kByteOrderMark = 0xFEFF;

// Units, tabs and line separators a chunk holds at most, and tabs at most
// before the chunk is cut.
const int kChunkUnits = 2048;
const int kChunkTabs = 10;

inline bool isHighSurrogate(uint16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool isLowSurrogate(uint16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
inline bool isSurrogate(uint16_t u) {
    return (u & 0xF800) == 0xD800;
}
inline bool isNoncharacter(uint16_t u) {
    return u >= 0xFDD0 && u <= 0xFDEF;
}

// A line end that is the second half of a CR LF or LF CR pair begun by prev.
inline bool completesPair(uint16_t unit, uint16_t prev) {
    return (unit == kLF && prev == kCR) || (unit == kCR && prev == kLF);
}

// What a unit source's next() took: a unit; the last unit, which the end of
// input cut short, so the chunk ends after it without asking the input
// again; or nothing, at the end of input.
enum class Took { kUnit, kLastUnit, kNothing };

// Bytes that hold a surrogate pair: two UTF-16 units, or one four-byte UTF-8
// sequence; the input steps back over them to cut a chunk before the pair.
const uint32_t kSurrogatePairBytes = 4;

struct Chunk {
    RunBuffer<kRunUnits> run;
    int counted = 0;
    int tabs = 0;
    bool ended = false;
    uint16_t prev = 0;
    uint16_t kind = BREAK_PARAGRAPH;

    void begin(uint16_t prevChar) {
        counted = 0;
        tabs = 0;
        ended = false;
        prev = prevChar;
        kind = BREAK_PARAGRAPH;
    }
};

// A surrogate pair: appended if it fits in this chunk, otherwise the input
// steps back to the pair's first byte and the chunk is cut before it. The
// unit that becomes the previous one.
inline uint16_t appendPair(InputBuffer *in, Chunk &c, uint16_t high, uint16_t low) {
    if (c.counted + 2 < kChunkUnits) {
        c.run.append(high);
        c.run.append(low);
        c.counted += 2;
        return low;
    }
    stepBack(in, kSurrogatePairBytes);
    c.kind = BREAK_SPLIT;
    c.ended = true;
    return c.run.count > 0 ? c.run.units[c.run.count - 1] : 0;
}

// A low surrogate after the held high surrogate: the pair; any other is dropped.
inline uint16_t pairSurrogates(InputBuffer *in, Chunk &c, uint16_t low) {
    if (!isHighSurrogate(c.prev)) return low;
    return appendPair(in, c, c.prev, low);
}

// A character beyond U+FFFF, decoded whole: its surrogate pair.
inline uint16_t appendSupplementary(InputBuffer *in, Chunk &c, uint32_t cp) {
    uint32_t offset = cp - 0x10000;
    return appendPair(in, c, static_cast<uint16_t>(0xD800 + (offset >> 10)),
                      static_cast<uint16_t>(0xDC00 + (offset & 0x3FF)));
}

// Act on one unit; the unit that becomes the previous one.
template <bool kPairsSurrogates>
uint16_t classify(InputBuffer *in, const VwProc *p, Chunk &c, uint16_t unit) {
    switch (unit) {
        case kParagraphSeparator:
            c.ended = true;
            return unit;
        case kByteOrderMark:
            return unit;
        case kLineSeparator:
            c.run.flush(p, CS_UNICODE);
            emitSpecialChar(p, SPECIAL_LINE_BREAK);
            ++c.counted;
            return unit;
        case kTab:
            ++c.tabs;
            c.run.flush(p, CS_UNICODE);
            emitSpecialChar(p, SPECIAL_TAB);
            ++c.counted;
            return unit;
        case kLF:
        case kCR:
            if (completesPair(unit, c.prev)) return 0;
            c.ended = true;
            return unit;
        default:
            break;
    }
    if (kPairsSurrogates) {
        if (isHighSurrogate(unit) || isNoncharacter(unit)) return unit;
        if (isLowSurrogate(unit)) return pairSurrogates(in, c, unit);
    }
    c.run.append(unit);
    ++c.counted;
    return unit;
}

// A unit that only goes into the run: no line end, tab, separator or mark,
// and (for UTF-16) no surrogate or noncharacter. The common ranges come
// first: the letters of most scripts lie between U+202A and U+D7FF.
template <bool kPairsSurrogates>
inline bool isPlainUnit(uint16_t u) {
    if (u > kParagraphSeparator && u < 0xD800) return true;
    if (u > kCR && u < kLineSeparator) return true;
    if (u < kCR) return u != kTab && u != kLF;
    if (u <= kParagraphSeparator || u == kByteOrderMark) return false;
    return !kPairsSurrogates || !(isHighSurrogate(u) || isLowSurrogate(u) || isNoncharacter(u));
}

// Units a chunk may still take, counting the run's room.
inline int chunkRoom(const Chunk &c) {
    return kChunkUnits - c.counted;
}

// Record n plain units that a source wrote behind the run; prev is the
// previous unit after them.
inline void tookPlainUnits(Chunk &c, int n, uint16_t prev) {
    c.run.count += n;
    c.counted += n;
    c.prev = prev;
}

// A CR or LF met among plain units, as the classification treats it: the
// second half of a pair is dropped (true: go on), any other ends the chunk.
inline bool takeLineEnd(Chunk &c, uint16_t unit, uint16_t *prev) {
    if (completesPair(unit, *prev)) {
        *prev = 0;
        return true;
    }
    c.ended = true;
    *prev = unit;
    return false;
}

// The end of a chunk that a source took whole: bytes of input that held the
// run of count units in run and the line end `end`.
inline void finishLine(InputBuffer *in, VwProc *p, RunBuffer<kRunUnits> &run, uint32_t bytes,
                       int count, uint16_t end) {
    takeWindowBytes(in, bytes);
    run.count = count;
    run.flush(p, CS_UNICODE);
    p->prevChar = end;
}

// One chunk: decode units until a paragraph end, a limit or the end of input;
// flush and return the break kind.
template <typename Source>
uint16_t readChunk(InputBuffer *in, VwProc *p, Chunk &c) {
    c.begin(p->prevChar);
    for (;;) {
        if (kBulkPaths) {
            Source::takePlainUnits(in, c);
            if (c.run.full()) c.run.flush(p, CS_UNICODE);
            if (c.counted >= kChunkUnits) {
                c.kind = BREAK_SPLIT;
                break;
            }
            if (c.ended) break;
        }
        uint32_t unit;
        Took took = Source::next(in, &unit);
        if (took == Took::kNothing) {
            c.kind = BREAK_END_OF_INPUT;
            break;
        }
        if (unit > 0xFFFF)
            c.prev = appendSupplementary(in, c, unit);
        else
            c.prev = classify<Source::kPairsSurrogates>(in, p, c, static_cast<uint16_t>(unit));
        if (c.run.full()) c.run.flush(p, CS_UNICODE);
        if (took == Took::kLastUnit) {
            c.kind = BREAK_END_OF_INPUT;
            break;
        }
        if (c.counted >= kChunkUnits || c.tabs > kChunkTabs) {
            c.kind = BREAK_SPLIT;
            break;
        }
        if (c.ended) break;
    }
    c.run.flush(p, CS_UNICODE);
    p->prevChar = c.prev;
    return c.kind;
}

template <typename Source>
int readUnicode(InputBuffer *in, VwProc *p) {
    Chunk chunk;
    for (;;) {
        bool tookLine = false;
        if constexpr (kBulkPaths && Source::kTakesLines)
            tookLine = Source::takeLine(in, p, chunk.run);
        uint16_t kind = tookLine ? BREAK_PARAGRAPH : readChunk<Source>(in, p, chunk);
        if (emitBreak(p, kind)) return 0;
    }
}

}  // namespace unicode_reader

#endif
