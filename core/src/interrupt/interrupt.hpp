// Stopping long work from outside: a caller installs a check on its thread
// for the length of a call, and the long loops of the library (the sampling
// of an event search, the solves of a batch, the steps of an integration,
// the evaluations of a fit) call `poll()` between units of work. A check
// that wants the work abandoned throws; the loops hold their state in
// values that unwind cleanly, so nothing is left half changed.
//
// The check is per thread and found by `poll()` itself rather than passed
// down: the loops sit several layers below the calls that own the work, in
// functions whose arguments are the problem's and nothing else. The worker
// pool (parallel/worker_pool.hpp) carries a caller's check into its batches:
// the caller runs it, and once it throws, the pool's threads leave the batch
// at their next poll.
//
//   struct Stop { static void check(void* self) { if (...) throw Abandoned{}; } };
//   interrupt::Scope scope({&Stop::check, &stop});
//   run_long_search(...);   // Abandoned leaves it at the next poll
//
// A blocking system call (opening a FIFO that has no writer yet, reading a
// slow network file) is no loop: it ends early only when a signal arrives,
// failing with EINTR. `restarting` runs the check at that moment and calls
// again only if the check lets the work go on.
#pragma once

#include <cerrno>
#include <cstddef>

namespace veldrian_core::interrupt {

struct Check {
    void (*check)(void* context) = nullptr;  // throws to abandon the work
    void* context = nullptr;
    // Run instead of `check` when a signal has just interrupted a system
    // call: a check that paces itself must not skip this one, as the call
    // would block again with the signal's request unseen. None: `check`.
    void (*signalled)(void* context) = nullptr;
};

// Installs `check` on this thread until destroyed, then restores the check
// it replaced (scopes nest).
class Scope {
public:
    explicit Scope(Check check) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Check installed_;
    const Check* previous_;
    bool previously_abandoned_;
};

// Runs this thread's check, if any; may throw whatever the check throws.
void poll();

// Whether this thread's check has thrown since the innermost scope was
// installed: the work of that scope is being abandoned.
bool abandoned() noexcept;

// Readers of text products poll every this many lines or records: a few
// hundred take tens of microseconds, so Ctrl-C is seen at once and the
// polls cost nothing beside the reading.
inline constexpr std::size_t kLinesPerPoll = 256;
// Polls at every kLinesPerPoll-th line (or record) numbered `index`.
inline void poll_at_line(std::size_t index) {
    if (index % kLinesPerPoll == 0) poll();
}

// This thread's check; an empty one (`check` null) when none is installed.
Check installed() noexcept;

// A system call of this thread failed with EINTR: runs this thread's check
// at once, unpaced; may throw whatever the check throws.
void signalled();

// `call()`, a system call returning -1 with errno set on failure, called
// again after each EINTR for as long as this thread's check lets the work
// go on; the first other result is returned, errno intact.
template <typename Call>
auto restarting(Call&& call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) return result;
        signalled();
    }
}

}  // namespace veldrian_core::interrupt
