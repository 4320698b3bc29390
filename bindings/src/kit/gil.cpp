#include "kit/gil.hpp"

namespace veldrian::bind::gil_detail {

namespace {

// Often enough that Ctrl-C feels immediate, seldom enough that taking the
// lock back costs nothing beside the work.
constexpr std::chrono::milliseconds kSignalPollInterval{50};

}  // namespace

void SignalPoll::run(void* self) {
    SignalPoll& poll = *static_cast<SignalPoll*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (now < poll.next_) return;
    poll.next_ = now + kSignalPollInterval;
    const PyGILState_STATE state = PyGILState_Ensure();
    const int raised = PyErr_CheckSignals();
    PyGILState_Release(state);
    if (raised != 0) throw SignalRaised{};
}

}  // namespace veldrian::bind::gil_detail
