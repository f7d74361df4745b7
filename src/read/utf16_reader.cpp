// The UTF-16 readers: units assembled from two bytes in either byte order;
// surrogates are held until their partner arrives. A last byte without a
// partner becomes one U+FFFD, as a cut UTF-8 sequence does.

#include "bulk.h"
#include "bound_kernels.h"
#include "unicode_reader.h"

namespace {

template <bool kBigEndian>
struct Utf16Source {
    static const bool kPairsSurrogates = true;
    static const bool kTakesLines = true;

    // A byte without its partner at the end of input is the last unit: the
    // end is in hand, and the input is not asked again.
    static unicode_reader::Took next(InputBuffer *in, uint32_t *unit) {
        using unicode_reader::Took;
        uint16_t b1 = nextByte(in);
        if (b1 == END_OF_INPUT) return Took::kNothing;
        uint16_t b2 = nextByte(in);
        if (b2 == END_OF_INPUT) {
            *unit = kReplacementChar;
            return Took::kLastUnit;
        }
        *unit =
            kBigEndian ? static_cast<uint16_t>(b1 << 8 | b2) : static_cast<uint16_t>(b2 << 8 | b1);
        return Took::kUnit;
    }

    static uint16_t unitAt(const uint8_t *s) { return kernels::utf16UnitAt<kBigEndian>(s); }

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
        int k = kernels::utf16Run<kBigEndian>(s, limit, run.units);
        if (k == limit) return false;
        // Before it, a plain unit, the dropped half of a pair or a prevChar
        // it does not pair with: the line end ends the chunk.
        uint16_t end = unitAt(s + 2 * k);
        if (end != kLF && end != kCR) return false;
        finishLine(in, p, run, static_cast<uint32_t>(2 * (skip + k + 1)), k, end);
        return true;
    }

    // Units that lie whole in the window and only go into the run, and the
    // second half of a line-end pair among them.
    static void takePlainUnits(InputBuffer *in, unicode_reader::Chunk &c) {
        const uint8_t *from = windowCursor(in);
        const int available = static_cast<int>(windowBytes(in) / 2);
        const int room = unicode_reader::chunkRoom(c);
        uint16_t *out = c.run.units + c.run.count;
        uint16_t prev = c.prev;
        int k = 0;      // units stored
        int taken = 0;  // units consumed: those stored and dropped line ends
        while (k < room && taken < available) {
            int n = available - taken < room - k ? available - taken : room - k;
            int plain = kernels::utf16Run<kBigEndian>(from + 2 * taken, n, out + k);
            k += plain;
            taken += plain;
            if (plain > 0) prev = out[k - 1];
            if (plain == n) break;
            uint16_t u = unitAt(from + 2 * taken);
            if (u != unicode_reader::kLF && u != unicode_reader::kCR) break;
            ++taken;
            if (!unicode_reader::takeLineEnd(c, u, &prev)) break;
        }
        unicode_reader::tookPlainUnits(c, k, prev);
        takeWindowBytes(in, static_cast<uint32_t>(2 * taken));
    }
};

}  // namespace

int ReadUtf16LE(InputBuffer *in, VwProc *p) {
    return unicode_reader::readUnicode<Utf16Source<false>>(in, p);
}

int ReadUtf16BE(InputBuffer *in, VwProc *p) {
    return unicode_reader::readUnicode<Utf16Source<true>>(in, p);
}
