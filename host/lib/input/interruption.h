// interruption.h -- what a read blocked on a pipe, a FIFO or a terminal does
// when a signal interrupts it.
//
// The inputs try a system call again when a signal interrupted it (EINTR), so
// a signal whose handler returns changes nothing. A front end whose handlers
// run later, outside the call (Python runs them with the GIL, between
// bytecodes), installs an InterruptCheck for the calls of one thread: after
// each EINTR the inputs ask it whether to go on, and when it says no the call
// fails with EINTR, which ends the input as a read error.

#ifndef TFHOST_INTERRUPTION_H
#define TFHOST_INTERRUPTION_H

namespace tfhost {

class InterruptCheck {
  public:
    virtual ~InterruptCheck() = default;
    // Called on the interrupted thread: true to try the call again.
    virtual bool resume() = 0;
};

// For its lifetime the calling thread's inputs ask check after each EINTR.
class InterruptScope {
  public:
    explicit InterruptScope(InterruptCheck &check);
    ~InterruptScope();
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;

  private:
    InterruptCheck *previous_;
};

// After a system call failed: whether to make it again. True only for EINTR,
// and only as the thread's check allows (always, with none); errno is EINTR
// again when it says no.
bool retryAfterSignal();

}  // namespace tfhost

#endif
