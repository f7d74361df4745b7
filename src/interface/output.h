// Calls of the host's output routines. Every routine gets the record's two
// user values last; an empty slot (SODummy) is never called.

#ifndef TEXTFILTER_OUTPUT_H
#define TEXTFILTER_OUTPUT_H

#include "routine_slots.h"

// The routine in slot, or null when the host installed none there.
inline SoRoutine hostRoutine(const VwProc *p, int slot) {
    SoRoutine r = p->soSlots[slot];
    return (r == SODummy) ? nullptr : r;
}

inline void emitTextRun(const VwProc *p, const uint16_t *units, uint32_t count, uint32_t cs) {
    if (SoRoutine r = hostRoutine(p, kSlotTextRun))
        reinterpret_cast<SOTextRunFn>(r)(units, count, cs, p->user1, p->user2);
}

inline void emitSpecialChar(const VwProc *p, uint32_t kind) {
    if (SoRoutine r = hostRoutine(p, kSlotSpecialChar))
        reinterpret_cast<SOSpecialCharFn>(r)(kind, p->user1, p->user2);
}

// Close a chunk with kind; true when the host answered STOP_ANSWER. With no
// SOBreak installed every break counts as stopped, so a read always ends.
inline bool emitBreak(const VwProc *p, uint32_t kind) {
    SoRoutine r = hostRoutine(p, kSlotBreak);
    if (r == nullptr) return true;
    uint32_t answer = reinterpret_cast<SOBreakFn>(r)(kind, 0, p->user1, p->user2);
    return (answer & 0xFFFFu) == STOP_ANSWER;
}

inline void emitSectionType(const VwProc *p) {
    if (SoRoutine r = hostRoutine(p, kSlotSectionType))
        reinterpret_cast<SOSectionTypeFn>(r)(0, 0, 0, p->user1, p->user2);
}

inline void emitSectionFlags(const VwProc *p) {
    if (SoRoutine r = hostRoutine(p, kSlotSectionFlags))
        reinterpret_cast<SOSectionFlagsFn>(r)(SECTION_FLAGS_VALUE, p->user1, p->user2);
}

inline void emitReadSetup(const VwProc *p) {
    if (SoRoutine r = hostRoutine(p, kSlotReadSetup))
        reinterpret_cast<SOReadSetupFn>(r)(1, 0, p->user1, p->user2);
}

inline void emitRightToLeft(const VwProc *p) {
    if (SoRoutine r = hostRoutine(p, kSlotParaAttr))
        reinterpret_cast<SOParaAttrFn>(r)(PARA_ATTR_RIGHT_TO_LEFT, 1, 0, 0, p->user1, p->user2);
}

inline void emitCharsetSwitch(const VwProc *p, uint32_t cs) {
    if (SoRoutine r = hostRoutine(p, kSlotCharsetSwitch))
        reinterpret_cast<SOCharsetSwitchFn>(r)(cs, p->user1, p->user2);
}

#endif
