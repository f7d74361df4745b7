// Saving, restoring and ending the stream's input position.

#include "input_buffer.h"
#include "proc.h"

namespace {

const int64_t k4GiB = int64_t{1} << 32;

// The position a 32-bit saved offset names. Below 4 GiB it is the offset
// itself; from 4 GiB on, the position with those low 32 bits nearest to where
// the input stands, so a return to a break less than 2 GiB away lands on it.
int64_t savedPosition(const InputBuffer *in, uint32_t saved) {
    int64_t here = currentPosition(in);
    if (here < k4GiB) return saved;
    int64_t position = (here & ~(k4GiB - 1)) | saved;
    if (position - here > k4GiB / 2) position -= k4GiB;
    if (here - position > k4GiB / 2) position += k4GiB;
    return position;
}

}  // namespace

int32_t VwStreamTell(void *, VwProc *p) {
    if (p->input != nullptr) p->position = currentOffset(p->input);
    return 0;
}

int32_t VwStreamSeek(void *, VwProc *p) {
    if (p->input == nullptr) return -1;
    return seekPosition(p->input, savedPosition(p->input, p->position));
}

void VwStreamClose(void *, VwProc *p) {
    if (p->input == nullptr) return;
    releaseInputBuffer(p->input);
    p->input = nullptr;
    p->inputAlias = nullptr;
}
