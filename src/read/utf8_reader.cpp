// The UTF-8 reader: one 16-bit unit per sequence, surrogate values passed
// through as ordinary units.

#include "bulk.h"
#include "unicode_reader.h"
#include "utf8_tables.h"

namespace {

struct Utf8Source {
    static const bool kPairsSurrogates = false;
    static const bool kTakesLines = true;

    static bool next(InputBuffer *in, uint16_t *unit) {
        uint16_t b = nextByte(in);
        if (b == END_OF_INPUT) return false;
        *unit = b < 0x80 ? b : decodeUtf8Sequence(in, b);
        return true;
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
        int k = 0;
        for (;;) {
            if (k + 16 > limit) return false;
            Bytes16 v = loadBytes16(s + k);
            // Bytes from 0x80 on, and tab to CR, as the plain stretches test.
            uint32_t look = byteBits((v >= 0x80) | (static_cast<Bytes16>(v - 0x09) < 5));
            widen16(s + k, run.units + k);
            if (look != 0) {
                k += firstSetLane(look, 1);
                break;
            }
            k += 16;
        }
        uint8_t end = s[k];
        if (end != kLF && end != kCR) return false;
        finishLine(in, p, run, static_cast<uint32_t>(skip + k + 1), k, end);
        return true;
    }

    // Plain ASCII, two- and three-byte sequences that lie whole in the window.
    static void takePlainUnits(InputBuffer *in, unicode_reader::Chunk &c) {
        using unicode_reader::isPlainUnit;
        const uint8_t *from = windowCursor(in);
        const uint8_t *s = from;
        const uint8_t *end = s + windowBytes(in);
        uint16_t *start = c.run.units + c.run.count;
        uint16_t *out = start;
        uint16_t *limit = out + unicode_reader::chunkRoom(c);
        uint16_t prev = c.prev;
        while (out < limit) {
            // Sixteen ASCII bytes at a time, tried only from a plain ASCII
            // byte (not from the line end or tab that stopped the last try).
            if (end - s >= 16 && limit - out >= 16 && *s < 0x80 &&
                static_cast<uint8_t>(*s - 0x09) >= 5) {
                Bytes16 v = loadBytes16(s);
                // Bytes from 0x80 on, and tab to CR (VT and FF are plain but
                // rare enough to go one by one).
                auto look = (v >= 0x80) | (static_cast<Bytes16>(v - 0x09) < 5);
                uint32_t bits = byteBits(look);
                widen16(s, out);
                if (bits == 0) {
                    out += 16;
                    s += 16;
                    prev = s[-1];
                    continue;
                }
                int plain = firstSetLane(bits, 1);
                out += plain;
                s += plain;
                prev = s[-1];
                // The commonest stop: the LF or CR that ends the line.
                if (*s == 0x0A || *s == 0x0D) {
                    uint8_t e = *s++;
                    if (unicode_reader::takeLineEnd(c, e, &prev)) continue;
                    break;
                }
                continue;
            }
            if (s == end) break;
            uint8_t b = *s;
            uint16_t u;
            int length;
            if (b == 0x0A || b == 0x0D) {
                ++s;
                if (unicode_reader::takeLineEnd(c, b, &prev)) continue;
                break;
            } else if (b < 0x80) {
                u = b;
                length = 1;
            } else if (b >= 0xE0 && b <= 0xEF && end - s >= 3) {
                // A stretch of three-byte sequences (CJK text) in a loop of its own.
                bool stopped = false;
                do {
                    u = static_cast<uint16_t>((b & 0x0F) << 12 | (s[1] & 0x3F) << 6 |
                                              (s[2] & 0x3F));
                    if (!isPlainUnit<kPairsSurrogates>(u)) {
                        stopped = true;
                        break;
                    }
                    *out++ = u;
                    s += 3;
                    prev = u;
                    b = s < end ? *s : 0;
                } while (b >= 0xE0 && b <= 0xEF && end - s >= 3 && out < limit);
                if (stopped) break;
                continue;
            } else if (b >= 0xC0 && b <= 0xDF && end - s >= 2) {
                u = static_cast<uint16_t>((b & 0x1F) << 6 | (s[1] & 0x3F));
                length = 2;
            } else {
                break;
            }
            if (!isPlainUnit<kPairsSurrogates>(u)) break;
            *out++ = u;
            s += length;
            prev = u;
        }
        unicode_reader::tookPlainUnits(c, static_cast<int>(out - start), prev);
        takeWindowBytes(in, static_cast<uint32_t>(s - from));
    }
};

}  // namespace

int ReadUtf8(InputBuffer *in, VwProc *p) {
    return unicode_reader::readUnicode<Utf8Source>(in, p);
}
