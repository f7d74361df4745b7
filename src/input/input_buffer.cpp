// The input buffer: refilling the window through the host's file object and
// repositioning inside or outside it.

#include "input_buffer.h"

#include <string.h>

#include "pelmark.h"
#include "process_heap.h"

namespace {

const uint32_t kBytesPerKiB = 1024;
// The largest buffer size in KiB whose byte count fits the signed 32-bit
// count of bytes remaining in the window.
const uint32_t kMaxBufferKiB = INT32_MAX / kBytesPerKiB;
// The room UTGetGlobalOption gets for the buffer size option.
const uint32_t kOptionArea = 16;

const uint32_t kOriginStart = 0;
const uint32_t kOriginCurrent = 1;
const uint32_t kOriginEnd = 2;

// The buffer size in bytes: the host option, or the default when the option is
// unreadable, 0, or too large to count in the window's 32-bit counters.
uint32_t configuredBufferSize() {
    uint8_t area[kOptionArea] = {0};
    uint32_t size = kOptionArea;
    uint32_t kib = DEFAULT_BUFFER_KB;
    if (UTGetGlobalOption(OPT_BUFFER_KB, area, &size) == 0) memcpy(&kib, area, sizeof kib);
    if (kib == 0 || kib > kMaxBufferKiB) kib = DEFAULT_BUFFER_KB;
    return kib * kBytesPerKiB;
}

// True when this refill may position the file with 64-bit offsets.
bool offersSeek64(HostFile *file) {
    return file->getInfo(file, FI_USE_SEEK64, nullptr) == 0 && file->seek64 != nullptr &&
           file->tell64 != nullptr;
}

// Empty window at the end of input.
uint16_t endOfInput(InputBuffer *in) {
    in->filled = 0;
    in->remaining = 0;
    in->cursor = in->buffer + 1;
    return END_OF_INPUT;
}

// Put the host file at baseOffset unless it is already there. False when it
// cannot get there: a failed seek, or (without 64-bit positioning) an offset
// that a 32-bit seek cannot name.
bool placeHostFile(InputBuffer *in) {
    HostFile *file = in->file;
    int64_t base = in->baseOffset;
    if (offersSeek64(file)) {
        int64_t told = 0;
        file->tell64(file, &told);
        return told == base || file->seek64(file, kOriginStart, base) == 0;
    }
    uint32_t told = 0;
    file->tell(file, &told);
    if (base > static_cast<int64_t>(UINT32_MAX)) return false;
    if (told == static_cast<uint32_t>(base)) return true;
    if (base > INT32_MAX) return false;
    return file->seek(file, kOriginStart, static_cast<int32_t>(base)) == 0;
}

// Reposition the host file for a window that starts at position.
int32_t seekHostFile(InputBuffer *in, int64_t position) {
    HostFile *file = in->file;
    if (position >= 0 && position <= INT32_MAX)
        return file->seek(file, kOriginStart, static_cast<int32_t>(position)) == 0 ? 0 : -1;
    if (position > 0 && offersSeek64(file))
        return file->seek64(file, kOriginStart, position) == 0 ? 0 : -1;
    return -1;
}

}  // namespace

InputBuffer *createInputBuffer(HostFile *file) {
    uint32_t bufferSize = configuredBufferSize();
    HeapHandle heap = GetProcessHeap();
    InputBuffer *in = static_cast<InputBuffer *>(HeapAlloc(heap, 0, sizeof(InputBuffer)));
    if (in == nullptr) return nullptr;
    in->self = in;
    in->buffer = static_cast<uint8_t *>(HeapAlloc(heap, 0, bufferSize));
    if (in->buffer == nullptr) {
        HeapFree(heap, 0, in);
        return nullptr;
    }
    in->bufferSize = bufferSize;
    in->remaining = 0;
    in->filled = 0;
    in->baseOffset = 0;
    in->cursor = in->buffer;
    in->file = file;
    return in;
}

void releaseInputBuffer(InputBuffer *in) {
    HeapHandle heap = GetProcessHeap();
    if (in->buffer != nullptr) HeapFree(heap, 0, in->buffer);
    HeapFree(heap, 0, in->self);
}

uint16_t refill(InputBuffer *in) {
    in->baseOffset += in->filled;
    if (!placeHostFile(in)) return endOfInput(in);
    uint32_t got = 0;
    if (in->file->read(in->file, in->buffer, in->bufferSize, &got) != 0) got = 0;
    if (got > in->bufferSize) got = in->bufferSize;
    if (got == 0) return endOfInput(in);
    in->filled = got;
    in->remaining = static_cast<int32_t>(got - 1);
    in->cursor = in->buffer + 1;
    return in->buffer[0];
}

int32_t seekPosition(InputBuffer *in, int64_t position) {
    if (position >= in->baseOffset && position < in->baseOffset + in->filled) {
        in->remaining = static_cast<int32_t>(in->baseOffset + in->filled - position);
        in->cursor = in->buffer + (position - in->baseOffset);
        return 0;
    }
    in->filled = 0;
    in->remaining = 0;
    in->cursor = in->buffer;
    in->baseOffset = position;
    return seekHostFile(in, position);
}

int32_t seekAbsolute(InputBuffer *in, uint32_t offset) {
    return seekPosition(in, offset);
}

int32_t seekFrom(InputBuffer *in, uint32_t origin, uint32_t offset) {
    if (origin == kOriginCurrent) {
        offset += currentOffset(in);
    } else if (origin == kOriginEnd) {
        HostFile *file = in->file;
        if (file->seek(file, kOriginEnd, static_cast<int32_t>(offset)) != 0) return -1;
        if (file->tell(file, &offset) != 0) return -1;
    }
    return seekAbsolute(in, offset);
}
