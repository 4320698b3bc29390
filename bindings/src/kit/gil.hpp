// Releasing the interpreter lock around long core work.
//
//   auto results = without_gil([&] { return core::solve_batch(inputs); });
//   auto passes = interruptible_without_gil([&] { return core::search(window); });
//
// Inside the callable no Python object may be touched: no py::object
// created, copied, destroyed or read, no exception of pybind11 thrown.
// Convert every argument to core values (or take array views, which keep
// their arrays alive and may be read without the lock) before the call,
// and build Python results after it. A C++ exception thrown inside crosses
// back with the lock re-acquired.
//
// The interruptible form is for work whose length the caller's numbers
// set (searches over a window, solves over many epochs, propagations and
// fits with the caller's spans and budgets): Ctrl-C stops it.
// The core's long loops poll between units of work (interrupt/interrupt.hpp);
// here a poll takes the lock back for a moment every 50 ms and runs
// Python's signal handlers. A handler that raises (KeyboardInterrupt by
// default) abandons the work at that poll, and its exception is raised from
// the call. Handlers run only on the main thread, so work on another thread
// runs to its end, as Python code there would.
//
// Loops that must hold the lock (they read or make Python objects one by
// one: a long list argument converted, a long result list built) cannot be
// polled from the core; they run the handlers themselves, every
// kItemsPerSignalCheck items, through `check_signals_at`:
//
//   for (std::size_t i = 0; i < n; ++i) {
//       check_signals_at(i);
//       out.push_back(convert(items[i]));
//   }
//
// Opening and reading a caller's path is such work too: a FIFO with no
// writer, or a slow network file, blocks for as long as the other side
// takes. A signal ends the blocking call with EINTR; the core's
// `interrupt::restarting` then runs the handlers at once, and the call is
// made again only when none raised.
//
// Taking the lock back is done here and nowhere else (`LockReleased`,
// `LockHeld`, `call_python`, `truth_of`). Once the interpreter has begun to
// shut down, a thread that asks for the lock never gets it again: Python
// 3.11 to 3.13 end such a thread by unwinding its stack, through frames of
// ours whose destructors must not run then (they are noexcept, or drop
// Python references without the lock). A thread that comes back then waits
// where it asked, for good, as newer Pythons make it do themselves, and the
// process's exit ends it. Nothing the process waits for at exit is held by
// such a thread: the worker pool is never destroyed, and no lock of ours is
// held while the interpreter lock is asked for.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "interrupt/interrupt.hpp"
#include "kit/memory_errors.hpp"

namespace veldrian::bind {

// A few milliseconds of the slowest conversions: Ctrl-C is seen at once,
// and the check costs nothing beside the items.
inline constexpr std::size_t kItemsPerSignalCheck = 4096;

// At every kItemsPerSignalCheck-th `item` (the first included), runs
// Python's signal handlers; a handler's exception is thrown as
// py::error_already_set. Call with the lock held.
inline void check_signals_at(std::size_t item) {
    if (item % kItemsPerSignalCheck == 0 && PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
}

namespace gil_detail {

// Takes the lock back for `state`; never returns once the interpreter shuts
// down.
void restore(PyThreadState* state) noexcept;

}  // namespace gil_detail

// Lets the interpreter lock go for its lifetime and takes it back at its end.
class LockReleased {
public:
    LockReleased() noexcept : state_(PyEval_SaveThread()) {}
    ~LockReleased() { gil_detail::restore(state_); }
    LockReleased(const LockReleased&) = delete;
    LockReleased& operator=(const LockReleased&) = delete;

private:
    PyThreadState* state_;
};

// Holds the interpreter lock for its lifetime, taking it if this thread
// runs without it (a conversion called from lock-free work), and lets it go
// again at its end only if it was taken here.
class LockHeld {
public:
    LockHeld() noexcept;
    ~LockHeld() { PyGILState_Release(state_); }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;

private:
    PyGILState_STATE state_;
};

// `callable(argument)`, for the caller's code called back from our loops
// (lock held). Python's code lets the lock go and takes it back as it runs;
// if the interpreter shuts down meanwhile, this thread waits here instead
// of unwinding the caller's frames. A Python exception is thrown as
// py::error_already_set.
pybind11::object call_python(pybind11::handle callable, pybind11::handle argument);

// The truth of `value` (lock held), which may run the caller's __bool__ or
// __len__; a thread that comes back from it while the interpreter shuts down
// waits as in `call_python`.
bool truth_of(pybind11::handle value);

// Lets other threads have the lock between the items of a loop that holds
// it, as the interpreter does between bytecodes. A thread waiting for the
// lock asks for it once it has waited a switch interval
// (sys.getswitchinterval()), and only a release after that hands it over:
// one that comes sooner wakes the waiter, takes the lock back before it
// runs and starts its wait afresh, so letting go every millisecond can
// keep it waiting for the whole list. The lock is let go two switch
// intervals apart.
class LockTurns {
public:
    LockTurns() noexcept;  // lock held

    // Between items; `item` counts from 0. Lock held.
    void between_items(std::size_t item) {
        if (item % kItemsPerClockRead == 0 && item != 0) take_turn();
    }

private:
    static constexpr std::size_t kItemsPerClockRead = 256;
    void take_turn();

    std::chrono::steady_clock::duration period_;
    std::chrono::steady_clock::time_point next_;
};

// Frees the first `count` objects of `out`, from the last, with other
// threads having the lock in turns (lock held): freeing a million objects
// takes a few tenths of a second. A Python error pending at the call (the
// failure that left the list unfinished) is pending again at its return.
void free_in_turns(pybind11::list& out, std::size_t count) noexcept;

// A list of `convert(items[i])` for each of `items` (a vector or span, whose
// items `convert` may move from), built with the lock held, `check_signals_at`
// seeing Ctrl-C between items. Making millions of objects holds the lock for
// seconds: other threads have it in turns, as they would between the
// bytecodes of a Python loop making them. `items` are C++ values the caller
// owns or borrows, which no other thread changes meanwhile.
//
// A list left unfinished (Ctrl-C, a failed conversion) frees the objects it
// holds in turns too, before the exception leaves.
template <typename Items, typename Convert>
pybind11::list list_of_each(Items& items, Convert&& convert) {
    LockTurns turns;
    pybind11::list out(items.size());
    std::size_t made = 0;
    try {
        for (; made < items.size(); ++made) {
            check_signals_at(made);
            turns.between_items(made);
            out[made] = convert(items[made]);
        }
    } catch (...) {
        free_in_turns(out, made);
        throw;
    }
    return out;
}

template <typename F>
decltype(auto) without_gil(F&& work) {
    // Memory that runs out from here on is the work's, once it returned the
    // result's (kit/memory_errors.hpp).
    const WorkStage stage;
    const LockReleased release;
    return std::forward<F>(work)();
}

namespace gil_detail {

// Leaves the core's loops once a signal handler raised; the Python
// exception waits in the thread state.
struct SignalRaised {};

class SignalPoll {
public:
    veldrian_core::interrupt::Check check() noexcept { return {&SignalPoll::run, this, &SignalPoll::run_now}; }

private:
    static void run(void* self);
    static void run_now(void* self);
    std::chrono::nanoseconds next_{};  // on the coarse monotonic clock
};

// Runs Python's signal handlers; one that raised is thrown as
// pybind11::error_already_set. Call with the lock held.
void raise_pending_signal();

}  // namespace gil_detail

template <typename F>
decltype(auto) interruptible_without_gil(F&& work) {
    using Result = decltype(std::forward<F>(work)());
    gil_detail::SignalPoll poll;
    // A signal that comes after the work's last poll is raised from the
    // call too: its exception is the call's, not that of the caller's next
    // line, and it never trails a result or a refusal.
    try {
        const veldrian_core::interrupt::Scope scope(poll.check());
        if constexpr (std::is_void_v<Result>) {
            without_gil(std::forward<F>(work));
            gil_detail::raise_pending_signal();
            return;
        } else {
            Result out = without_gil(std::forward<F>(work));
            gil_detail::raise_pending_signal();
            return out;
        }
    } catch (const gil_detail::SignalRaised&) {
    }
    throw pybind11::error_already_set();
}

}  // namespace veldrian::bind
