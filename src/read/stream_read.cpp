// The section declaration and the read entry point: announcing the read,
// deciding right-to-left and choosing the reader.

#include "output.h"
#include "readers.h"
#include "right_to_left.h"

namespace {

// Character sets whose text is always right-to-left (Hebrew, Arabic, and the
// 7-bit set CS_SEVEN_BIT).
const uint32_t kRightToLeftSets[] = {
    0x00080106u, 0x00080108u, 0x000C0101u, 0x000C0102u, 0x000C0103u, 0x12C40100u,
    0x12C60100u, 0x12D00100u, 0x135E0100u, 0x14E70100u, 0x14E80100u, 0x800A0100u,
};

bool isRightToLeft(InputBuffer *in, VwProc *p) {
    for (uint32_t cs : kRightToLeftSets)
        if (p->charset == cs) return true;
    if (p->charset == CS_UTF8) return IsRightToLeftUtf8(in, p) != 0;
    if (p->charset == CS_UNICODE) return IsRightToLeftUtf16(in, p) != 0;
    return false;
}

int runReader(InputBuffer *in, VwProc *p) {
    if (p->readerFlags & RF_UTF16)
        return (p->readerFlags & RF_BIGENDIAN) ? ReadUtf16BE(in, p) : ReadUtf16LE(in, p);
    if (p->readerFlags & RF_EBCDIC) return ReadEbcdic(in, p);
    if (p->charset == CS_UTF8) return ReadUtf8(in, p);
    if (p->charset == CS_SEVEN_BIT || p->charset == CS_ASCII_7BIT) return ReadSevenBitText(p);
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
    if (in == nullptr) return 0;
    emitReadSetup(p);
    if (isRightToLeft(in, p)) emitRightToLeft(p);
    runReader(in, p);
    return 0;
}
