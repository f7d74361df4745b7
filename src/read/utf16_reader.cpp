// The UTF-16 readers: units assembled from two bytes in either byte order;
// surrogates are held until their partner arrives.

#include "unicode_reader.h"

namespace {

template <bool kBigEndian>
struct Utf16Source {
    static const bool kPairsSurrogates = true;

    static bool next(InputBuffer *in, uint16_t *unit) {
        uint16_t b1 = nextByte(in);
        if (b1 == END_OF_INPUT) return false;
        uint16_t b2 = nextByte(in);
        if (b2 == END_OF_INPUT) return false;
        *unit = kBigEndian ? static_cast<uint16_t>(b1 << 8 | b2) : static_cast<uint16_t>(b2 << 8 | b1);
        return true;
    }
};

}  // namespace

int ReadUtf16LE(InputBuffer *in, VwProc *p) {
    return unicode_reader::readUnicode<Utf16Source<false>>(in, p);
}

int ReadUtf16BE(InputBuffer *in, VwProc *p) {
    return unicode_reader::readUnicode<Utf16Source<true>>(in, p);
}
