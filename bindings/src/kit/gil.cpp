#include "kit/gil.hpp"

#include <time.h>

namespace veldrian::bind::gil_detail {

namespace {

// Often enough that Ctrl-C feels immediate, seldom enough that taking the
// lock back costs nothing beside the work.
constexpr std::chrono::milliseconds kSignalPollInterval{50};

// The coarse clock (a few milliseconds' resolution) is read in a fifth of
// the time of the fine one, and the integrators poll every few steps.
std::chrono::nanoseconds coarse_now() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

void SignalPoll::run(void* self) {
    SignalPoll& poll = *static_cast<SignalPoll*>(self);
    const auto now = coarse_now();
    if (now < poll.next_) return;
    poll.next_ = now + kSignalPollInterval;
    run_now(self);
}

void raise_pending_signal() {
    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
}

void SignalPoll::run_now(void*) {
    const PyGILState_STATE state = PyGILState_Ensure();
    const int raised = PyErr_CheckSignals();
    PyGILState_Release(state);
    if (raised != 0) throw SignalRaised{};
}

}  // namespace veldrian::bind::gil_detail
