// signals.h -- Python's signal handlers run from a call that released the
// GIL, so Ctrl-C stops a long conversion or a read blocked on a pipe.

#ifndef TFPY_SIGNALS_H
#define TFPY_SIGNALS_H

#include <pybind11/pybind11.h>

#include "input/interruption.h"

namespace tfpy {

// Runs the handlers when asked, keeping the exception one raises (Ctrl-C's
// KeyboardInterrupt) until the call can raise it; as the InterruptCheck of a
// read interrupted by a signal, it lets the read go on only if no handler
// raised. Install with a tfhost::InterruptScope on the thread that reads.
class SignalWatch : public tfhost::InterruptCheck {
  public:
    SignalWatch() = default;
    ~SignalWatch() override;
    SignalWatch(const SignalWatch &) = delete;
    SignalWatch &operator=(const SignalWatch &) = delete;

    // Without the GIL: take it and run the handlers; false once one raised.
    bool check();
    bool resume() override { return check(); }

    // With the GIL: raise what a handler raised, if one did.
    void raisePending();

  private:
    PyObject *type_ = nullptr, *value_ = nullptr, *trace_ = nullptr;
};

}  // namespace tfpy

#endif
