// Driving one stream through the filter. A Listener's routines find it
// through the two user values: user1 is a slot in a process-wide table, user2
// repeats it under a tag.

#include "stream_driver.h"

#include <array>
#include <atomic>
#include <mutex>

#include "pelmark.h"

namespace tfhost {

namespace {

// The tag in user2 guards the lookup from a callback to its Listener. A ListenerRoutines claims a
// slot, install() hands the slot number and its tagged copy to the filter, and each routine below
// passes both back through find() before it forwards the call. Slot numbers stay below 0x1000, so
// they never overlap the tag's bits: slot 5 travels as 5 and 0x7F000005.
const uint32_t kUserTag = 0x7F000000u;
const size_t kSlots = 4096;

// The table holds pointers to these and owns neither them nor the listener. onBreak sets ended,
// and readOnce() sees it through sawEnd() once the read returns.
struct Active {
    Listener *listener;
    bool ended;
};

std::array<std::atomic<Active *>, kSlots> &slots() {
    static std::array<std::atomic<Active *>, kSlots> table{};
    return table;
}

// Held only while a slot is claimed. Finding an empty slot and filling it must be one step, or two
// threads could take the same one. Lookups and releases are single atomic operations and go
// without it.
std::mutex &slotLock() {
    static std::mutex lock;
    return lock;
}

// The range check comes first because user1 indexes the table. A null result means the values
// don't match or the slot is empty, and the routines then drop the call.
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
    // The listener hears about the end of input too, so it can finish its output, but its answer
    // counts only for the other kinds.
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

// The filter takes every routine as one untyped pointer, so the compiler can't check that a
// routine's parameters fit the code it is installed under. Change a signature only together with
// the way the filter calls it.
template <typename Fn>
void (*routine(Fn fn))(void) {
    return reinterpret_cast<void (*)(void)>(fn);
}

}  // namespace

const FilterApi &linkedFilter() {
    // The entries fill FilterApi by position and must keep the order of its fields. The object is
    // static because drivers keep a reference to it.
    static const FilterApi api = {
        VwAllocProc,  VwFreeProc,   VwLocalUp,       VwLocalDown,   VwSetSoRtn,
        VwSetUser,    VwStreamOpen, VwStreamSection, VwStreamRead,  VwStreamTell,
        VwStreamSeek, VwGetData,    VwSetData,       VwStreamClose,
    };
    return api;
}

// A Listener's routines: a slot in the table for the length of the stream.
class StreamDriver::ListenerRoutines : public Routines {
  public:
    explicit ListenerRoutines(Listener &listener) : active_{&listener, false} {
        std::lock_guard<std::mutex> hold(slotLock());
        for (size_t i = 0; i < kSlots; ++i) {
            if (slots()[i].load() == nullptr) {
                // The table now points into this object, so it must stay at its address until the
                // destructor empties the slot. When all slots are taken the loop stores nothing
                // and held() stays false.
                slots()[i].store(&active_);
                index_ = i;
                return;
            }
        }
    }
    ~ListenerRoutines() override {
        if (held()) slots()[index_].store(nullptr);
    }
    bool held() const { return index_ != kNone; }

    void install(VwProc *p, const FilterApi &api) override {
        uint32_t local = 0;
        api.localUp(0, &local, p);
        api.setSoRtn(SORTN_TEXT_RUN, routine(onTextRun), p);
        api.setSoRtn(SORTN_SPECIAL_CHAR, routine(onSpecialChar), p);
        api.setSoRtn(SORTN_BREAK, routine(onBreak), p);
        api.setSoRtn(SORTN_READ_SETUP, routine(onReadSetup), p);
        api.setSoRtn(SORTN_PARA_ATTR, routine(onParaAttr), p);
        api.setSoRtn(SORTN_CHARSET_SWITCH, routine(onCharsetSwitch), p);
        api.setSoRtn(SORTN_SECTION_TYPE, routine(onSectionType), p);
        api.setSoRtn(SORTN_SECTION_FLAGS, routine(onSectionFlags), p);
        // The constructor of StreamDriver checks held() before it gets here, so the index is a
        // real slot and fits 32 bits.
        uint32_t user1 = static_cast<uint32_t>(index_);
        api.setUser(user1, kUserTag | user1, p);
    }
    bool sawEnd() const override { return active_.ended; }

  private:
    static const size_t kNone = static_cast<size_t>(-1);
    Active active_;
    size_t index_ = kNone;
};

// own_ is declared before routines_, so it is already built when its pointer is taken. With no
// free slot proc_ stays null, and the destructor has nothing to undo.
StreamDriver::StreamDriver(HostFile *file, const StreamRequest &request, Listener &listener)
    : own_(std::make_unique<ListenerRoutines>(listener)),
      routines_(own_.get()),
      api_(linkedFilter()) {
    if (!own_->held()) {
        openResult_ = ERR_NO_MEMORY;
        return;
    }
    start(file, request);
}

// The driver only borrows routines and api here, so both must outlive it.
StreamDriver::StreamDriver(HostFile *file, const StreamRequest &request, Routines &routines,
                           const FilterApi &api)
    : routines_(&routines), api_(api) {
    start(file, request);
}

void StreamDriver::start(HostFile *file, const StreamRequest &request) {
    proc_ = api_.allocProc();
    if (proc_ == nullptr) {
        openResult_ = ERR_NO_MEMORY;
        return;
    }
    // The routines go in before the open, so they are in place for whatever the filter calls from
    // then on.
    routines_->install(proc_, api_);
    info_ = OpenInfo{0, request.fileCharset, request.fileCharset};
    // The mapping is the opening thread's own, so streams opened at once on
    // other threads neither wait for it nor see it.
    bool mapped = request.mappedCharset != 0 && TFFileIdAsksHost(request.fileId);
    if (mapped) UTSetThreadCharSetForFileID(request.fileId, request.mappedCharset);
    openResult_ = api_.open(file, request.fileId, 0, &info_, proc_);
    // Cleared before the result is looked at, so a failed open leaves no mapping behind on the
    // thread.
    if (mapped) UTClearThreadCharSetForFileID(request.fileId);
    if (openResult_ == 0 && request.section) api_.section(nullptr, proc_);
}

// Closing comes before freeing because both use the record. own_ is destroyed only after this
// body, so its slot is still valid if the close calls a routine.
StreamDriver::~StreamDriver() {
    if (proc_ == nullptr) return;
    api_.close(nullptr, proc_);
    uint32_t local = 0;
    api_.localDown(0, &local);
    api_.freeProc(proc_);
}

bool StreamDriver::ended() const {
    return routines_->sawEnd();
}

// The result of the read itself is not used; the end is known only from the routines. If the third
// read meets the end, the calls return true, true, false, and a further call reads nothing.
bool StreamDriver::readOnce() {
    if (openResult_ != 0 || ended()) return false;
    api_.read(nullptr, proc_);
    return !ended();
}

StreamOutcome runStream(HostFile *file, const StreamRequest &request, Listener &listener) {
    StreamDriver driver(file, request, listener);
    StreamOutcome outcome;
    outcome.openResult = driver.openResult();
    if (outcome.openResult != 0) return outcome;
    outcome.outputCharset = driver.outputCharset();
    outcome.fileCharset = driver.fileCharset();
    // The open succeeded, so the loop can stop only because the end was seen, which is why ended
    // is set without asking again.
    while (driver.readOnce()) {
    }
    outcome.ended = true;
    return outcome;
}

}  // namespace tfhost
