/*
 * Turns each output call of the filter into a short text event and a matching data record. The
 * filter passes back two user values, which lead from a plain C callback to the Recorder that
 * installed it; calls that match no live recorder are dropped. Events and records are added in
 * pairs, so the same index in both lists means the same call. Breaks also need an answer, which
 * comes from the script first and then from the recorder's defaults.
 */
#include "recorder.h"

#include <cstdio>

namespace {

// Live recorders by user1; user2 repeats the index under a tag.
std::vector<Recorder *> &registry() {
    // A function-local static is built on first use, so recorders made during static
    // initialisation in other files find it ready.
    static std::vector<Recorder *> recorders;
    return recorders;
}
const uint32_t kUser2Tag = 0x5EC0'0000u;

// Pads with zeros to at least the given digits and never cuts: hex(0xA0104, 8) gives 000A0104, and
// hex(0x1F, 1) gives 1F.
std::string hex(uint32_t v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, v);
    return text;
}

using Kind = RecordedCall::Kind;

RecordedCall call(Kind kind, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    RecordedCall r;
    r.kind = kind;
    r.args[0] = a;
    r.args[1] = b;
    r.args[2] = c;
    r.args[3] = d;
    return r;
}

RecordedCall run(uint32_t count, uint32_t charset) {
    RecordedCall r = call(Kind::TextRun);
    r.count = count;
    r.charset = charset;
    return r;
}

void textRun(const uint16_t *units, uint32_t count, uint32_t cs, uint32_t u1, uint32_t u2) {
    Recorder *r = Recorder::find(u1, u2);
    if (r == nullptr) return;
    std::string event = describeRun(units, count);
    if (cs != r->defaultCharset) event += "@" + hex(cs, 8);
    r->add(event, run(count, cs));
}

void specialChar(uint32_t kind, uint32_t u1, uint32_t u2) {
    Recorder *r = Recorder::find(u1, u2);
    if (r == nullptr) return;
    RecordedCall c = call(Kind::SpecialChar, kind);
    switch (kind) {
        case SPECIAL_TAB:
            r->add("tab", c);
            break;
        case SPECIAL_PAGE_BREAK:
            r->add("page", c);
            break;
        case SPECIAL_LINE_BREAK:
            r->add("line", c);
            break;
        default:
            r->add("special(" + std::to_string(kind) + ")", c);
    }
}

uint32_t breakChunk(uint32_t kind, uint32_t zero, uint32_t u1, uint32_t u2) {
    Recorder *r = Recorder::find(u1, u2);
    // With no recorder to ask, the answer is to stop, so a stray caller is not told to go on.
    if (r == nullptr) return STOP_ANSWER;
    std::string event;
    switch (kind) {
        case BREAK_PARAGRAPH:
            event = "P";
            break;
        case BREAK_END_OF_INPUT:
            event = "E";
            break;
        case BREAK_SPLIT:
            event = "S";
            break;
        default:
            event = "break(" + std::to_string(kind) + ")";
    }
    // The second argument is expected to be 0 and is shown just when it is not, so an unexpected
    // value changes the event text and fails a comparison.
    if (zero != 0) event += "(" + std::to_string(zero) + ")";
    // The event is stored before the answer is worked out, so an onBreak hook already sees this
    // break in events() and calls().
    r->add(event, call(Kind::Break, kind, zero));
    return r->answerBreak(kind);
}

void sectionType(uint32_t a, uint32_t b, uint32_t c, uint32_t u1, uint32_t u2) {
    Recorder *r = Recorder::find(u1, u2);
    if (r == nullptr) return;
    bool plain = a == 0 && b == 0 && c == 0;
    r->add(plain ? "section"
                 : "section(" + std::to_string(a) + "," + std::to_string(b) + "," +
                       std::to_string(c) + ")",
           call(Kind::SectionType, a, b, c));
}

void sectionFlags(uint32_t flags, uint32_t u1, uint32_t u2) {
    Recorder *r = Recorder::find(u1, u2);
    if (r == nullptr) return;
    r->add(flags == SECTION_FLAGS_VALUE ? "flags" : "flags(" + hex(flags, 1) + ")",
           call(Kind::SectionFlags, flags));
}

void readSetup(uint32_t a, uint32_t b, uint32_t u1, uint32_t u2) {
    Recorder *r = Recorder::find(u1, u2);
    // When switched off, the call is left out of both lists, which keeps their indexes in step.
    if (r == nullptr || !r->showReadSetup) return;
    r->add(a == 1 && b == 0 ? "R" : "R(" + std::to_string(a) + "," + std::to_string(b) + ")",
           call(Kind::ReadSetup, a, b));
}

void paraAttr(uint32_t attr, uint32_t a, uint32_t b, uint32_t c, uint32_t u1, uint32_t u2) {
    Recorder *r = Recorder::find(u1, u2);
    if (r == nullptr) return;
    bool rtl = attr == PARA_ATTR_RIGHT_TO_LEFT && a == 1 && b == 0 && c == 0;
    r->add(rtl ? "rtl"
               : "attr(" + std::to_string(attr) + "," + std::to_string(a) + "," +
                     std::to_string(b) + "," + std::to_string(c) + ")",
           call(Kind::ParaAttr, attr, a, b, c));
}

void charsetSwitch(uint32_t cs, uint32_t u1, uint32_t u2) {
    Recorder *r = Recorder::find(u1, u2);
    if (r == nullptr) return;
    RecordedCall c = call(Kind::CharsetSwitch);
    c.charset = cs;
    r->add("cs(" + hex(cs, 8) + ")", c);
}

template <typename Fn>
void (*routine(Fn fn))(void) {
    return reinterpret_cast<void (*)(void)>(fn);
}

}  // namespace

// One unit outside printable ASCII puts the whole run in hex: 0041 0009 gives [0041 0009], not a
// mixture. The quote counts as unprintable because it marks the ends of the text form. An empty
// run gives a bare pair of quotes.
std::string describeRun(const uint16_t *units, uint32_t count) {
    bool printable = true;
    for (uint32_t i = 0; i < count; ++i)
        if (units[i] < 0x20 || units[i] > 0x7E || units[i] == '"') printable = false;
    std::string text;
    if (printable) {
        text = "\"";
        for (uint32_t i = 0; i < count; ++i)
            text += static_cast<char>(units[i]);
        return text + "\"";
    }
    text = "[";
    for (uint32_t i = 0; i < count; ++i)
        text += (i ? " " : "") + hex(units[i], 4);
    return text + "]";
}

Recorder::Recorder() {
    std::vector<Recorder *> &live = registry();
    // Takes the first free slot and grows the list when there is none. The slot number becomes
    // user1, and the tagged copy makes user2: slot 2 gives 0x5EC00002.
    size_t free = 0;
    while (free < live.size() && live[free] != nullptr)
        ++free;
    if (free == live.size()) live.push_back(nullptr);
    live[free] = this;
    user1_ = static_cast<uint32_t>(free);
    user2_ = kUser2Tag | user1_;
}

Recorder::~Recorder() {
    // The slot is emptied, not erased, because erasing would shift the indexes that other live
    // recorders have already given to the filter.
    registry()[user1_] = nullptr;
}

Recorder *Recorder::find(uint32_t user1, uint32_t user2) {
    if (user1 >= registry().size() || registry()[user1] == nullptr) return nullptr;
    Recorder *r = registry()[user1];
    // A valid user1 with the wrong user2 is charged to the recorder at that slot, and the null
    // result keeps the real event from being added as well.
    if (user2 != r->user2_) {
        r->add("BADUSER", call(Kind::BadUser));
        return nullptr;
    }
    return r;
}

uint32_t Recorder::answerBreak(uint32_t kind) {
    ++breaks_;
    lastWasEnd_ = kind == BREAK_END_OF_INPUT;
    // The hook runs before the script is looked at, so it can queue the answer to this very break.
    // The end flag is already up to date by then.
    if (onBreak) onBreak(kind);
    if (answers.empty()) {
        // This setting takes the place of defaultAnswer once the script is used up: 0 goes on, and
        // the end of input still gets a stop.
        if (continueUntilEnd) return kind == BREAK_END_OF_INPUT ? STOP_ANSWER : 0;
        return defaultAnswer;
    }
    uint32_t answer = answers.front();
    answers.pop_front();
    return answer;
}

void Recorder::install(VwProc *p) {
    install(p, tfhost::linkedFilter());
}

void Recorder::install(VwProc *p, const tfhost::FilterApi &api) {
    uint32_t location = 0;
    // The local set-up comes before any routine or user value is set on the same VwProc.
    api.localUp(0, &location, p);
    api.setSoRtn(SORTN_TEXT_RUN, routine(textRun), p);
    api.setSoRtn(SORTN_SPECIAL_CHAR, routine(specialChar), p);
    api.setSoRtn(SORTN_BREAK, routine(breakChunk), p);
    api.setSoRtn(SORTN_SECTION_TYPE, routine(sectionType), p);
    api.setSoRtn(SORTN_SECTION_FLAGS, routine(sectionFlags), p);
    api.setSoRtn(SORTN_READ_SETUP, routine(readSetup), p);
    api.setSoRtn(SORTN_PARA_ATTR, routine(paraAttr), p);
    api.setSoRtn(SORTN_CHARSET_SWITCH, routine(charsetSwitch), p);
    api.setUser(user1_, user2_, p);
}

// Both lists are cleared together, so later events and calls again start at the same index. The
// break count and the end flag are kept.
std::string Recorder::take() {
    std::string joined;
    for (const std::string &e : events_)
        joined += (joined.empty() ? "" : " ") + e;
    events_.clear();
    calls_.clear();
    return joined;
}
