// Byte-order marks and the zero-byte pattern of unmarked UTF-16.

#include "unicode_sniff.h"

#include "input_buffer.h"

namespace {

// Bytes sampled for the zero-byte pattern.
const int kSampleBytes = 16;

int foundUtf16(VwProc *p, OpenInfo *info, bool bigEndian) {
    info->outputCharset = CS_UNICODE;
    p->readerFlags |= RF_UTF16;
    if (bigEndian)
        p->readerFlags |= RF_BIGENDIAN;
    else
        p->readerFlags &= ~RF_BIGENDIAN;
    return 1;
}

// True when the byte-order mark b1 b2 (and a third byte for UTF-8) is found;
// then the input stands after it.
bool foundByteOrderMark(VwProc *p, OpenInfo *info, uint16_t b1, uint16_t b2) {
    if (b1 == 0xFE && b2 == 0xFF) return foundUtf16(p, info, true);
    if (b1 == 0xFF && b2 == 0xFE) return foundUtf16(p, info, false);
    if (b1 == 0xEF && b2 == 0xBB && nextByte(p->input) == 0xBF) {
        info->outputCharset = CS_UNICODE;
        return true;
    }
    return false;
}

// UTF-16 without a mark: zero bytes on exactly one side of the first 16 bytes.
int detectZeroBytePattern(VwProc *p, OpenInfo *info) {
    InputBuffer *in = p->input;
    seekFrom(in, 0, 0);
    bool evenZero = true;
    bool oddZero = true;
    for (int n = 0; n < kSampleBytes; ++n) {
        uint16_t b = nextByte(in);
        if (b == END_OF_INPUT) break;
        if (b != 0) {
            if (n % 2 == 0)
                evenZero = false;
            else
                oddZero = false;
        }
        // Other bytes on both sides: the rest cannot make the pattern, and
        // a stream need not wait for it.
        if (!evenZero && !oddZero) break;
    }
    seekAbsolute(in, 0);
    if (evenZero && !oddZero) return foundUtf16(p, info, true);
    if (oddZero && !evenZero) return foundUtf16(p, info, false);
    return 0;
}

}  // namespace

int detectUnicode(VwProc *p, OpenInfo *info) {
    InputBuffer *in = p->input;
    seekAbsolute(in, 0);
    uint16_t b1 = nextByte(in);
    uint16_t b2 = nextByte(in);
    if (b1 == END_OF_INPUT || b2 == END_OF_INPUT) {
        seekAbsolute(in, 0);
        return 0;
    }
    if (foundByteOrderMark(p, info, b1, b2)) return 1;
    return detectZeroBytePattern(p, info);
}
