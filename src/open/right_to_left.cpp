// Sampling the text ahead for Hebrew and Arabic letters.

#include "right_to_left.h"

#include "utf8_decoder.h"

namespace {

// Units or sequences a probe examines at most.
const int kSampleSize = 200;
// The Hebrew and Arabic blocks, U+0590 to U+06FF.
const uint16_t kRangeFirst = 0x0590;
const uint16_t kRangeSpan = 0x016F;
// Percentage of hits the sample must exceed.
const int kThresholdPercent = 50;

bool inRange(uint16_t unit) {
    return static_cast<uint16_t>(unit - kRangeFirst) <= kRangeSpan;
}

int verdict(int hits, int samples) {
    return samples > 0 && hits * 100 / samples > kThresholdPercent ? 1 : 0;
}

}  // namespace

int IsRightToLeftUtf16(InputBuffer *in, const VwProc *p) {
    if (!(p->readerFlags & RF_UTF16)) return 0;
    bool bigEndian = (p->readerFlags & RF_BIGENDIAN) != 0;
    int64_t start = currentPosition(in);
    int samples = 0;
    int hits = 0;
    while (samples < kSampleSize) {
        uint16_t b1 = nextByte(in);
        if (b1 == END_OF_INPUT) break;
        uint16_t b2 = nextByte(in);
        if (b2 == END_OF_INPUT) break;
        uint16_t unit =
            bigEndian ? static_cast<uint16_t>(b1 << 8 | b2) : static_cast<uint16_t>(b2 << 8 | b1);
        if (inRange(unit)) ++hits;
        ++samples;
    }
    seekPosition(in, start);
    return verdict(hits, samples);
}

int IsRightToLeftUtf8(InputBuffer *in, const VwProc *) {
    int64_t start = currentPosition(in);
    int samples = 0;
    int hits = 0;
    while (samples < kSampleSize) {
        uint16_t b = nextByte(in);
        if (b == END_OF_INPUT) break;
        // A character beyond U+FFFF, and a U+FFFD, is never a hit.
        if (b >= 0x80) {
            uint32_t cp = decodeUtf8Sequence(in, b);
            if (cp <= 0xFFFF && inRange(static_cast<uint16_t>(cp))) ++hits;
        }
        ++samples;
    }
    seekPosition(in, start);
    return verdict(hits, samples);
}
