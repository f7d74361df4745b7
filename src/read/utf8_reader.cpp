// The UTF-8 reader: well-formed sequences decoded to UTF-16 units, a
// surrogate pair for a character beyond U+FFFF, one U+FFFD for each maximal
// subpart of an ill-formed sequence.

#include <string.h>

#include "bulk.h"
#include "bound_kernels.h"
#include "unicode_reader.h"
#include "utf8_decoder.h"

namespace {

struct Utf8Source {
    static const bool kPairsSurrogates = false;
    static const bool kTakesLines = true;

    static unicode_reader::Took next(InputBuffer *in, uint32_t *unit) {
        uint16_t b = nextByte(in);
        if (b == END_OF_INPUT) return unicode_reader::Took::kNothing;
        *unit = b < 0x80 ? b : decodeUtf8Sequence(in, b);
        return unicode_reader::Took::kUnit;
    }

    // A whole chunk at once when it is a line of ASCII: plain bytes and the
    // CR or LF that ends them, all in the window, behind the second half of
    // a line-end pair when the chunk begins with one. Hands the run to the
    // host, leaves the line end in prevChar and returns true; returns false
    // having taken nothing when the chunk holds anything else.
    static bool takeLine(InputBuffer *in, VwProc *p, RunBuffer<kRunUnits> &run) {
        using namespace unicode_reader;
        const uint8_t *from = windowCursor(in);
        int available = static_cast<int>(windowBytes(in));
        if (available == 0) return false;
        int skip = completesPair(from[0], p->prevChar) ? 1 : 0;
        const uint8_t *s = from + skip;
        // The line end must come before the chunk's limit.
        int limit = available - skip < kChunkUnits ? available - skip : kChunkUnits;
        int k = kernels::asciiRun(s, limit, run.units);
        if (k == limit || (s[k] != kLF && s[k] != kCR)) return false;
        finishLine(in, p, run, static_cast<uint32_t>(skip + k + 1), k, s[k]);
        return true;
    }

    static bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

    // From s on, up to n bytes and room units: how many well-formed
    // three-byte sequences (CJK text) lie whole there and decode to plain
    // units; their units go to out. The kernel reads each as four bytes at
    // once, so the last three bytes are left to the caller.
    static int takeThreeByteSequences(const uint8_t *s, int n, uint16_t *out, int room) {
        int count = n > 0 ? (n - 1) / 3 : 0;
        if (count > room) count = room;
        return kernels::threeByteRun(s, count, out);
    }

    // The same for stretches of well-formed two- and three-byte sequences:
    // the bytes taken; the number of units to *units.
    static int takeSequences(const uint8_t *s, int n, uint16_t *out, int room, int *units) {
        int i = 0;
        int k = 0;
        for (;;) {
            int three = takeThreeByteSequences(s + i, n - i, out + k, room - k);
            i += 3 * three;
            k += three;
            if (k == room || n - i < 2 || s[i] < 0xC2 || s[i] > 0xDF || !isContinuation(s[i + 1]))
                break;
            uint16_t u = static_cast<uint16_t>((s[i] & 0x1F) << 6 | (s[i + 1] & 0x3F));
            if (!unicode_reader::isPlainUnit<false>(u)) break;
            out[k++] = u;
            i += 2;
        }
        *units = k;
        return i;
    }

    // Plain text that lies whole in the window: ASCII stretches, the second
    // half of a line-end pair, and stretches of multibyte sequences.
    static void takePlainUnits(InputBuffer *in, unicode_reader::Chunk &c) {
        const uint8_t *from = windowCursor(in);
        const uint8_t *s = from;
        const uint8_t *end = s + windowBytes(in);
        uint16_t *start = c.run.units + c.run.count;
        uint16_t *out = start;
        uint16_t *limit = out + unicode_reader::chunkRoom(c);
        uint16_t prev = c.prev;
        while (out < limit && s < end) {
            uint8_t b = *s;
            // The commonest stop: the LF or CR that ends the line.
            if (b == unicode_reader::kLF || b == unicode_reader::kCR) {
                ++s;
                if (unicode_reader::takeLineEnd(c, b, &prev)) continue;
                break;
            }
            int units = 0;
            int taken;
            if (b < 0x80) {
                if (!kernels::isPlainAscii(b)) break;
                int room = static_cast<int>(end - s < limit - out ? end - s : limit - out);
                taken = units = kernels::asciiRun(s, room, out);
            } else {
                taken = takeSequences(s, static_cast<int>(end - s), out,
                                      static_cast<int>(limit - out), &units);
                if (taken == 0) break;
            }
            s += taken;
            out += units;
            prev = out[-1];
        }
        unicode_reader::tookPlainUnits(c, static_cast<int>(out - start), prev);
        takeWindowBytes(in, static_cast<uint32_t>(s - from));
    }
};

}  // namespace

int ReadUtf8(InputBuffer *in, VwProc *p) {
    return unicode_reader::readUnicode<Utf8Source>(in, p);
}
