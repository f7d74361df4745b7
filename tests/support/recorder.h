// A recording host: installs all eight output routines on a VwProc, checks the
// user values on every call, answers SOBreak from a script and renders what it
// received as one line of events:
//
//   R            SOReadSetup(1, 0)          rtl     SOParaAttr(172, 1, 0, 0)
//   "abc"        a run of printable units   [82A0 0041]  a run, in hex
//   ...@000A0104 the run's charset, when it is not the recorder's default
//   tab page line  SOSpecialChar 1, 4, 5    P E S   SOBreak Paragraph, EndOfInput, Split
//   cs(000A0104) SOCharsetSwitch            section flags  the two section calls
//   BADUSER      a call with the wrong user values

#ifndef TESTS_RECORDER_H
#define TESTS_RECORDER_H

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "stream_driver.h"
#include "textfilter.h"

// One call as the recorder received it, beside its rendering as an event.
struct RecordedCall {
    enum class Kind {
        TextRun,
        SpecialChar,
        Break,
        SectionType,
        SectionFlags,
        ReadSetup,
        ParaAttr,
        CharsetSwitch,
        BadUser,  // a call with the wrong user values
    };
    Kind kind;
    uint32_t count = 0;               // TextRun: its units
    uint32_t charset = 0;             // TextRun and CharsetSwitch
    uint32_t args[4] = {0, 0, 0, 0};  // the other routines' arguments, in order
};

class Recorder : public tfhost::Routines {
  public:
    Recorder();
    ~Recorder() override;
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // VwLocalUp, VwSetSoRtn for the eight routines, VwSetUser.
    void install(VwProc *p);
    // The same through another build's entry points (what a StreamDriver calls).
    void install(VwProc *p, const tfhost::FilterApi &api) override;
    // True while the latest break was EndOfInput.
    bool sawEnd() const override { return lastWasEnd_; }
    // After a return to a saved point: the end is ahead again.
    void clearEnd() { lastWasEnd_ = false; }

    // Answers for the next breaks, in order; afterwards defaultAnswer.
    std::deque<uint32_t> answers;
    uint32_t defaultAnswer = STOP_ANSWER;
    // With no scripted answer left: go on after every break but EndOfInput.
    bool continueUntilEnd = false;
    // Called at every break before it is answered, with the break kind.
    std::function<void(uint32_t kind)> onBreak;

    // Whether SOReadSetup appears among the events (off: compare reads split
    // differently).
    bool showReadSetup = true;

    // Runs in this charset are shown without a suffix.
    uint32_t defaultCharset = 0;

    // The events so far joined with spaces, then cleared (the calls too).
    std::string take();
    // The events so far, kept, and the same calls as data.
    const std::vector<std::string> &events() const { return events_; }
    const std::vector<RecordedCall> &calls() const { return calls_; }
    int breaks() const { return breaks_; }

    uint32_t user1() const { return user1_; }
    uint32_t user2() const { return user2_; }

    // Used by the routines.
    static Recorder *find(uint32_t user1, uint32_t user2);
    void add(std::string event, const RecordedCall &call) {
        events_.push_back(std::move(event));
        calls_.push_back(call);
    }
    uint32_t answerBreak(uint32_t kind);

  private:
    uint32_t user1_;
    uint32_t user2_;
    std::vector<std::string> events_;
    std::vector<RecordedCall> calls_;
    int breaks_ = 0;
    bool lastWasEnd_ = false;
};

// The text of a run as the recorder shows it.
std::string describeRun(const uint16_t *units, uint32_t count);

#endif
