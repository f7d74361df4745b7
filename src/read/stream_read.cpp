// The section declaration and the read entry point: announcing the read,
// deciding right-to-left and choosing the reader.

#include "output.h"
#include "readers.h"
#include "right_to_left.h"

namespace {

// The charset alone settles it where it can; only for UTF-8 and UTF-16 is the input itself
// examined, and any other charset gives false.
bool isRightToLeft(InputBuffer *in, VwProc *p) {
    if (TFCharsetIsRightToLeft(p->charset)) return true;
    if (p->charset == CS_UTF8) return IsRightToLeftUtf8(in, p) != 0;
    if (p->charset == CS_UNICODE) return IsRightToLeftUtf16(in, p) != 0;
    return false;
}

// Reader flags outrank the charset: with RF_UTF16 set, even CS_UTF8 goes to a UTF-16 reader.
int runReader(InputBuffer *in, VwProc *p) {
    if (p->readerFlags & RF_UTF16)
        return (p->readerFlags & RF_BIGENDIAN) ? ReadUtf16BE(in, p) : ReadUtf16LE(in, p);
    if (p->readerFlags & RF_EBCDIC) return ReadEbcdic(in, p);
    if (p->charset == CS_UTF8) return ReadUtf8(in, p);
    if (TFCharsetIsSevenBit(p->charset)) return ReadSevenBitText(p);
    return ReadByteText(p);
}

}  // namespace

int32_t VwStreamSection(void *, VwProc *p) {
    emitSectionType(p);
    emitSectionFlags(p);
    return 0;
}

int32_t VwStreamRead(void *, VwProc *p) {
    InputBuffer *in = p->input;
    // Without input nothing is emitted, not even the setup, and the result is still 0.
    if (in == nullptr) return 0;
    emitReadSetup(p);
    // Comes before runReader because the Unicode readers emit text as they go.
    if (isRightToLeft(in, p)) emitRightToLeft(p);
    runReader(in, p);
    return 0;
}
