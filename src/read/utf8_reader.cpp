// The UTF-8 reader: one 16-bit unit per sequence, surrogate values passed
// through as ordinary units.

#include "unicode_reader.h"
#include "utf8_tables.h"

namespace {

struct Utf8Source {
    static const bool kPairsSurrogates = false;

    static bool next(InputBuffer *in, uint16_t *unit) {
        uint16_t b = nextByte(in);
        if (b == END_OF_INPUT) return false;
        *unit = b < 0x80 ? b : decodeUtf8Sequence(in, b);
        return true;
    }
};

}  // namespace

int ReadUtf8(InputBuffer *in, VwProc *p) { return unicode_reader::readUnicode<Utf8Source>(in, p); }
