// The UTF-16 readers: units assembled from two bytes in either byte order;
// surrogates are held until their partner arrives.

#include <string.h>

#include "bulk.h"
#include "unicode_reader.h"

namespace {

template <bool kBigEndian>
struct Utf16Source {
    static const bool kPairsSurrogates = true;
    static const bool kTakesLines = true;
    static const int kBlock = 8;  // units a vector holds

    static bool next(InputBuffer *in, uint16_t *unit) {
        uint16_t b1 = nextByte(in);
        if (b1 == END_OF_INPUT) return false;
        uint16_t b2 = nextByte(in);
        if (b2 == END_OF_INPUT) return false;
        *unit =
            kBigEndian ? static_cast<uint16_t>(b1 << 8 | b2) : static_cast<uint16_t>(b2 << 8 | b1);
        return true;
    }

    static uint16_t unitAt(const uint8_t *s) {
        return kBigEndian ? static_cast<uint16_t>(s[0] << 8 | s[1])
                          : static_cast<uint16_t>(s[1] << 8 | s[0]);
    }

    // One bit per byte of the eight units, set for those that need more
    // than a place in the run.
    static uint32_t specialUnits(Units8 u) {
        using namespace unicode_reader;
        // Every unit below U+000E counts: the few plain ones among them are
        // rare and go one by one.
        auto special = (u <= kCR) | ((u & 0xFFFE) == kLineSeparator) | (u == kByteOrderMark) |
                       ((u & 0xF800) == 0xD800) | ((u - 0xFDD0) < 0x20);
        return byteBits(special);
    }

    // From s on, up to n units: how many plain units come first, eight at a
    // time, up to the first unit that needs more than a place in the run or
    // the last whole block. A whole block is stored at out even when only its
    // first units are plain: the run has room for it, and the rest is
    // overwritten.
    static int plainBlocks(const uint8_t *s, int n, uint16_t *out) {
        int k = 0;
        while (k + kBlock <= n) {
            Units8 block = loadUnits8<kBigEndian>(s + 2 * k);
            uint32_t special = specialUnits(block);
            memcpy(out + k, &block, sizeof block);
            if (special != 0) return k + firstSetLane(special, 2);
            k += kBlock;
        }
        return k;
    }

    // A whole chunk at once when it is of the commonest kind: plain units and
    // the CR or LF that ends them, all in the window, behind the second half
    // of a line-end pair when the chunk begins with one. Hands the run to the
    // host, leaves the line end in prevChar and returns true; returns false
    // having taken nothing when the chunk holds anything else.
    static bool takeLine(InputBuffer *in, VwProc *p, RunBuffer<kRunUnits> &run) {
        using namespace unicode_reader;
        const uint8_t *from = windowCursor(in);
        int available = static_cast<int>(windowBytes(in) / 2);
        if (available == 0) return false;
        int skip = completesPair(unitAt(from), p->prevChar) ? 1 : 0;
        const uint8_t *s = from + 2 * skip;
        // The line end must come before the chunk's limit.
        int limit = available - skip < kChunkUnits ? available - skip : kChunkUnits;
        int k = plainBlocks(s, limit, run.units);
        if (k >= limit) return false;
        // Before it, a plain unit, the dropped half of a pair or a prevChar
        // it does not pair with: the line end ends the chunk.
        uint16_t end = unitAt(s + 2 * k);
        if (end != kLF && end != kCR) return false;
        finishLine(in, p, run, static_cast<uint32_t>(2 * (skip + k + 1)), k, end);
        return true;
    }

    // Units that lie whole in the window and only go into the run.
    static void takePlainUnits(InputBuffer *in, unicode_reader::Chunk &c) {
        using unicode_reader::isPlainUnit;
        const uint8_t *from = windowCursor(in);
        int available = static_cast<int>(windowBytes(in) / 2);
        int room = unicode_reader::chunkRoom(c);
        int n = available < room ? available : room;
        uint16_t *out = c.run.units + c.run.count;
        uint16_t prev = c.prev;
        int k = 0;
        int taken = 0;  // bytes consumed: units and dropped line ends
        for (;;) {
            int plain = plainBlocks(from + taken, n - k, out + k);
            k += plain;
            taken += 2 * plain;
            while (k + kBlock > n && k < n && isPlainUnit<kPairsSurrogates>(unitAt(from + taken))) {
                out[k++] = unitAt(from + taken);
                taken += 2;
            }
            if (k > 0) prev = unitAt(from + taken - 2);
            if (k == room || taken + 2 > 2 * available) break;
            uint16_t u = unitAt(from + taken);
            if (u != unicode_reader::kLF && u != unicode_reader::kCR) break;
            taken += 2;
            if (!unicode_reader::takeLineEnd(c, u, &prev)) break;
            // The units so far are in; go on behind the dropped line end (the
            // second half of a pair comes first in a chunk, so this recurs once).
            unicode_reader::tookPlainUnits(c, k, prev);
            takeWindowBytes(in, static_cast<uint32_t>(taken));
            takePlainUnits(in, c);
            return;
        }
        unicode_reader::tookPlainUnits(c, k, prev);
        takeWindowBytes(in, static_cast<uint32_t>(taken));
    }
};

}  // namespace

int ReadUtf16LE(InputBuffer *in, VwProc *p) {
    return unicode_reader::readUnicode<Utf16Source<false>>(in, p);
}

int ReadUtf16BE(InputBuffer *in, VwProc *p) {
    return unicode_reader::readUnicode<Utf16Source<true>>(in, p);
}
