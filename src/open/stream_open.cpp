// Opening a stream: the input buffer, the empty-file check, and settling the
// file's character set into the reader flags.

#include <stddef.h>

#include "input_buffer.h"
#include "pelmark.h"
#include "proc.h"
#include "unicode_sniff.h"

namespace {

const uint32_t kDoubleByteSets[] = {CS_SHIFTJIS, CS_GBK, CS_UHC, CS_BIG5, CS_EUCJP, CS_DBCS_OTHER};

template <size_t N>
bool isOneOf(uint32_t cs, const uint32_t (&sets)[N]) {
    for (uint32_t s : sets)
        if (s == cs) return true;
    return false;
}

// The file object to read through: the host's alternative one if it offers it.
HostFile *chooseFile(HostFile *file) {
    HostFile *alternative = nullptr;
    if (file->getInfo(file, FI_HAS_ALT_FILE, nullptr) == 0 &&
        file->getInfo(file, FI_ALT_FILE, &alternative) == 0 && alternative != nullptr)
        return alternative;
    return file;
}

// Write the reader flags, charset and double-byte set that cs selects, and the
// character set of the runs the reader will emit.
void classifyCharset(VwProc *p, OpenInfo *info, uint32_t cs) {
    uint32_t output = cs;
    if (cs == CS_UTF8) {
        output = CS_UNICODE;
    } else if (cs == CS_UNICODE || cs == CS_UTF16BE) {
        p->readerFlags |= RF_UTF16 | RF_BIGENDIAN;
        cs = output = CS_UNICODE;
    } else if (cs == CS_UTF16LE) {
        p->readerFlags = static_cast<uint16_t>((p->readerFlags | RF_UTF16) & ~RF_BIGENDIAN);
        cs = output = CS_UNICODE;
    } else if (isOneOf(cs, kDoubleByteSets)) {
        p->dbcsCharset = cs;
    } else if (TFCharsetIsEbcdic(cs)) {
        p->readerFlags |= RF_EBCDIC;
    }
    p->charset = cs;
    info->outputCharset = output;
}

}  // namespace

int32_t VwStreamOpen(HostFile *file, uint32_t fileId, uint32_t, OpenInfo *info, VwProc *p) {
    if (file == nullptr || p == nullptr) return ERR_NO_MEMORY;
    // A stream still open on this record is closed first.
    VwStreamClose(file, p);
    p->readerFlags = 0;
    p->jisDoubleByte = 0;
    InputBuffer *in = createInputBuffer(chooseFile(file));
    if (in == nullptr) return ERR_NO_MEMORY;
    seekAbsolute(in, 0);
    if (nextByte(in) == END_OF_INPUT) {
        releaseInputBuffer(in);
        return ERR_EMPTY_FILE;
    }
    p->input = p->inputAlias = in;
    seekAbsolute(in, 0);
    p->dbcsCharset = 0;
    if (info != nullptr) {
        if (detectUnicode(p, info)) {
            p->charset = (p->readerFlags & RF_UTF16) ? CS_UNICODE : CS_UTF8;
            info->outputCharset = CS_UNICODE;
        } else {
            if (TFFileIdAsksHost(fileId))
                info->fileCharset = UTCharSetFromFileID(fileId);
            else if (info->fileCharset == 0)
                info->fileCharset = info->outputCharset;
            classifyCharset(p, info, info->fileCharset);
        }
    }
    p->position = currentOffset(in);
    p->prevChar = 0;
    p->stateFlags = 0;
    return 0;
}
