// The calling thread's InterruptCheck, and the inputs' question to it.

#include "input/interruption.h"

#include <cerrno>

namespace tfhost {

namespace {

thread_local InterruptCheck *threadCheck = nullptr;

}  // namespace

InterruptScope::InterruptScope(InterruptCheck &check) : previous_(threadCheck) {
    threadCheck = &check;
}

InterruptScope::~InterruptScope() {
    threadCheck = previous_;
}

bool retryAfterSignal() {
    if (errno != EINTR) return false;
    if (threadCheck == nullptr || threadCheck->resume()) return true;
    errno = EINTR;
    return false;
}

}  // namespace tfhost
