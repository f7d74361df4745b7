// Creating, freeing and filling the instance record.

#include <string.h>

#include "process_heap.h"
#include "proc.h"
#include "routine_slots.h"

VwProc *VwAllocProc(void) {
    void *block = HeapAlloc(GetProcessHeap(), 0, sizeof(VwProc));
    if (block == nullptr) return nullptr;
    memset(block, 0, sizeof(VwProc));
    VwProc *p = static_cast<VwProc *>(block);
    // The record comes back zeroed, so its slots are null until VwLocalUp fills them; self keeps
    // the pointer VwFreeProc hands to HeapFree.
    p->self = p;
    return p;
}

void VwFreeProc(VwProc *p) {
    if (p->self != nullptr) HeapFree(GetProcessHeap(), 0, p->self);
}

void VwLocalUp(uint32_t value, uint32_t *location, VwProc *p) {
    *location = value;
    // This wipes routines already installed, so VwSetSoRtn has to come after it.
    for (int id = SORTN_FIRST; id <= SORTN_LAST; ++id) {
        if (id == kUnusedId1 || id == kUnusedId2) continue;
        p->soSlots[soSlotOf(id)] = SODummy;
    }
}

void VwLocalDown(uint32_t value, uint32_t *location) { *location = value; }

void VwSetSoRtn(uint32_t soRtnId, void (*routine)(void), VwProc *p) {
    if (routine == nullptr) routine = SODummy;
    // Just the low 16 bits count, read as signed: 0x10004 gives id 4, 0xFFFF gives -1 and is
    // ignored.
    int id = static_cast<int16_t>(soRtnId & 0xFFFFu);
    if (id < SORTN_FIRST || id > SORTN_LAST) return;
    if (id == kUnusedId1 || id == kUnusedId2) return;
    p->soSlots[soSlotOf(id)] = routine;
    // A later call with kMirrorTarget replaces this copy alone.
    if (id == kMirrorId) p->soSlots[soSlotOf(kMirrorTarget)] = routine;
}

void VwSetUser(uint32_t user1, uint32_t user2, VwProc *p) {
    p->user1 = user1;
    p->user2 = user2;
}

void SODummy(void) {}

// These share SODummy's address, so hostRoutine treats a slot holding one as empty.
void VwGetSectionDataFunc(void) __attribute__((alias("SODummy")));
void VwSetSectionDataFunc(void) __attribute__((alias("SODummy")));
void VwStreamReadRecord(void) __attribute__((alias("SODummy")));
