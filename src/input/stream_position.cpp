// Saving, restoring and ending the stream's input position.

#include "input_buffer.h"
#include "proc.h"

int32_t VwStreamTell(void *, VwProc *p) {
    if (p->input != nullptr) p->position = currentOffset(p->input);
    return 0;
}

int32_t VwStreamSeek(void *, VwProc *p) {
    if (p->input == nullptr) return -1;
    return seekAbsolute(p->input, p->position);
}

void VwStreamClose(void *, VwProc *p) {
    if (p->input == nullptr) return;
    releaseInputBuffer(p->input);
    p->input = nullptr;
    p->inputAlias = nullptr;
}
