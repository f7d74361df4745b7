// Driving one stream through the filter. The output routines find their
// Listener through the two user values: user1 is a slot in a process-wide
// table, user2 repeats it under a tag.

#include <array>
#include <atomic>
#include <mutex>

#include "pelmark.h"
#include "tfhost.h"

namespace tfhost {

namespace {

const uint32_t kUserTag = 0x7F000000u;
const size_t kSlots = 4096;

struct Active {
    Listener *listener;
    bool ended;
};

std::array<std::atomic<Active *>, kSlots> &slots() {
    static std::array<std::atomic<Active *>, kSlots> table{};
    return table;
}

std::mutex &slotLock() {
    static std::mutex lock;
    return lock;
}

// The host services are one table per process: opens that set the mapping
// and read it go one at a time.
std::mutex &openLock() {
    static std::mutex lock;
    return lock;
}

// Holds a slot for the length of one stream.
class SlotHold {
  public:
    explicit SlotHold(Active *active) {
        std::lock_guard<std::mutex> hold(slotLock());
        for (size_t i = 0; i < kSlots; ++i) {
            if (slots()[i].load() == nullptr) {
                slots()[i].store(active);
                index_ = i;
                return;
            }
        }
    }
    ~SlotHold() {
        if (index_ != kNone) slots()[index_].store(nullptr);
    }
    bool held() const { return index_ != kNone; }
    uint32_t user1() const { return static_cast<uint32_t>(index_); }
    uint32_t user2() const { return kUserTag | static_cast<uint32_t>(index_); }

  private:
    static const size_t kNone = static_cast<size_t>(-1);
    size_t index_ = kNone;
};

Active *find(uint32_t user1, uint32_t user2) {
    if (user1 >= kSlots || user2 != (kUserTag | user1)) return nullptr;
    return slots()[user1].load();
}

void onTextRun(const uint16_t *units, uint32_t count, uint32_t cs, uint32_t u1, uint32_t u2) {
    if (Active *a = find(u1, u2)) a->listener->textRun(units, count, cs);
}

void onSpecialChar(uint32_t kind, uint32_t u1, uint32_t u2) {
    if (Active *a = find(u1, u2)) a->listener->specialChar(kind);
}

// The end of input always ends the read, so a stream is read exactly to its end.
uint32_t onBreak(uint32_t kind, uint32_t, uint32_t u1, uint32_t u2) {
    Active *a = find(u1, u2);
    if (a == nullptr) return STOP_ANSWER;
    uint32_t answer = a->listener->breakChunk(kind);
    if (kind == BREAK_END_OF_INPUT) {
        a->ended = true;
        return STOP_ANSWER;
    }
    return answer;
}

void onReadSetup(uint32_t a, uint32_t b, uint32_t u1, uint32_t u2) {
    if (Active *x = find(u1, u2)) x->listener->readSetup(a, b);
}

void onParaAttr(uint32_t attr, uint32_t a, uint32_t b, uint32_t c, uint32_t u1, uint32_t u2) {
    if (Active *x = find(u1, u2)) x->listener->paraAttr(attr, a, b, c);
}

void onCharsetSwitch(uint32_t cs, uint32_t u1, uint32_t u2) {
    if (Active *x = find(u1, u2)) x->listener->charsetSwitch(cs);
}

void onSectionType(uint32_t a, uint32_t b, uint32_t c, uint32_t u1, uint32_t u2) {
    if (Active *x = find(u1, u2)) x->listener->sectionType(a, b, c);
}

void onSectionFlags(uint32_t flags, uint32_t u1, uint32_t u2) {
    if (Active *x = find(u1, u2)) x->listener->sectionFlags(flags);
}

template <typename Fn>
void (*routine(Fn fn))(void) {
    return reinterpret_cast<void (*)(void)>(fn);
}

void installRoutines(VwProc *p) {
    VwSetSoRtn(SORTN_TEXT_RUN, routine(onTextRun), p);
    VwSetSoRtn(SORTN_SPECIAL_CHAR, routine(onSpecialChar), p);
    VwSetSoRtn(SORTN_BREAK, routine(onBreak), p);
    VwSetSoRtn(SORTN_READ_SETUP, routine(onReadSetup), p);
    VwSetSoRtn(SORTN_PARA_ATTR, routine(onParaAttr), p);
    VwSetSoRtn(SORTN_CHARSET_SWITCH, routine(onCharsetSwitch), p);
    VwSetSoRtn(SORTN_SECTION_TYPE, routine(onSectionType), p);
    VwSetSoRtn(SORTN_SECTION_FLAGS, routine(onSectionFlags), p);
}

bool asksHostMapping(uint32_t fileId) {
    uint32_t id = fileId & 0xFFFFu;
    return id == 1184 || id == 4003 || id == 4025;
}

}  // namespace

StreamOutcome runStream(HostFile *file, const StreamRequest &request, Listener &listener) {
    StreamOutcome outcome;
    Active active{&listener, false};
    SlotHold slot(&active);
    VwProc *p = slot.held() ? VwAllocProc() : nullptr;
    if (p == nullptr) {
        outcome.openResult = ERR_NO_MEMORY;
        return outcome;
    }
    uint32_t local = 0;
    VwLocalUp(0, &local, p);
    installRoutines(p);
    VwSetUser(slot.user1(), slot.user2(), p);

    OpenInfo info{0, request.fileCharset, request.fileCharset};
    {
        std::lock_guard<std::mutex> hold(openLock());
        if (request.mappedCharset != 0 && asksHostMapping(request.fileId))
            UTSetCharSetForFileID(request.fileId, request.mappedCharset);
        outcome.openResult = VwStreamOpen(file, request.fileId, 0, &info, p);
    }
    if (outcome.openResult == 0) {
        outcome.outputCharset = info.outputCharset;
        outcome.fileCharset = info.fileCharset;
        VwStreamSection(nullptr, p);
        while (!active.ended)
            VwStreamRead(nullptr, p);
        outcome.ended = true;
        VwStreamClose(nullptr, p);
    }
    VwLocalDown(0, &local);
    VwFreeProc(p);
    return outcome;
}

}  // namespace tfhost
