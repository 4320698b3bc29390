#include "kit/borrow.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "interrupt/interrupt.hpp"
#include "kit/gil.hpp"

namespace veldrian::bind {

namespace {

// Long enough that a waiting call costs nothing, short enough that the
// interrupt check (itself paced) is asked often.
constexpr std::chrono::milliseconds kTurnWait{20};

[[noreturn]] void raise_borrow_error(const char* message) {
    PyErr_SetString(PyExc_RuntimeError, message);
    throw pybind11::error_already_set();
}

}  // namespace

BorrowFlag::Held::~Held() {
    if (flag_ == nullptr) return;
    if (exclusive_) {
        flag_->state_.store(0);
    } else {
        flag_->state_.fetch_sub(1);
    }
}

BorrowFlag::Held BorrowFlag::shared() {
    std::int64_t current = state_.load();
    while (true) {
        if (current == kExclusive) raise_borrow_error("Already mutably borrowed");
        if (state_.compare_exchange_weak(current, current + 1)) return Held(this, false);
    }
}

BorrowFlag::Held BorrowFlag::exclusive() {
    std::int64_t expected = 0;
    if (!state_.compare_exchange_strong(expected, kExclusive)) raise_borrow_error("Already borrowed");
    return Held(this, true);
}

Turns::Held Turns::wait() {
    // A free turn, the common case, is taken without reading the clock.
    if (!mutex_.try_lock()) {
        while (!mutex_.try_lock_for(kTurnWait)) veldrian_core::interrupt::poll();
    }
    return Held(*this);
}

namespace {

// The exclusive borrows this thread holds: inside one, the thread runs an
// edit's callback, and waiting there for another thread could wait for
// good (that thread's own callback waiting for this edit).
thread_local int t_edits_held = 0;

}  // namespace

struct ThreadBorrow::State {
    const char* type_name;
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id writer;  // none while no edit runs
    const char* writer_call = nullptr;
    std::vector<std::thread::id> readers;  // one entry per live shared borrow

    bool free_for(bool exclusive) const { return writer == std::thread::id() && (!exclusive || readers.empty()); }
    bool reads(std::thread::id thread) const { return std::find(readers.begin(), readers.end(), thread) != readers.end(); }
};

ThreadBorrow::ThreadBorrow(const char* type_name) : state_(new State{type_name, {}, {}, {}, nullptr, {}}) {}
ThreadBorrow::ThreadBorrow(ThreadBorrow&&) noexcept = default;
ThreadBorrow::~ThreadBorrow() = default;

ThreadBorrow::Held::~Held() {
    if (state_ == nullptr) return;
    {
        const std::lock_guard lock(state_->mutex);
        if (exclusive_) {
            state_->writer = std::thread::id();
            state_->writer_call = nullptr;
            --t_edits_held;
        } else {
            // A borrow ends on the thread that took it.
            auto& readers = state_->readers;
            readers.erase(std::find(readers.begin(), readers.end(), std::this_thread::get_id()));
        }
    }
    state_->released.notify_all();
}

ThreadBorrow::Held ThreadBorrow::shared() const { return take(false, nullptr); }

ThreadBorrow::Held ThreadBorrow::exclusive(const char* call) const { return take(true, call); }

ThreadBorrow::Held ThreadBorrow::take(bool exclusive, const char* call) const {
    State& s = *state_;
    const std::thread::id self = std::this_thread::get_id();
    const auto granted = [&] {
        if (exclusive) {
            s.writer = self;
            s.writer_call = call;
            ++t_edits_held;
        } else {
            s.readers.push_back(self);
        }
        return Held(&s, exclusive);
    };
    {
        std::unique_lock lock(s.mutex);
        std::string refusal;
        if (s.writer == self) {
            refusal = std::string(s.type_name) + " is being edited by " + s.writer_call +
                      " on this thread: the edit's callback must not use it";
        } else if (exclusive && s.reads(self)) {
            refusal = std::string(s.type_name) + " is being read on this thread and cannot be edited until the read ends";
        } else if (s.free_for(exclusive)) {
            return granted();
        } else if (t_edits_held > 0) {
            refusal = std::string(s.type_name) + " is in use by another thread, and a callback of an edit in "
                      "progress on this thread cannot wait for it";
        }
        if (!refusal.empty()) {
            lock.unlock();
            PyErr_SetString(PyExc_RuntimeError, refusal.c_str());
            throw pybind11::error_already_set();
        }
    }
    return interruptible_without_gil([&] {
        std::unique_lock lock(s.mutex);
        while (!s.free_for(exclusive)) {
            if (s.released.wait_for(lock, kTurnWait) == std::cv_status::timeout) {
                // The check takes the interpreter lock, which a thread
                // releasing its borrow may hold while it waits for ours.
                lock.unlock();
                veldrian_core::interrupt::poll();
                lock.lock();
            }
        }
        return granted();
    });
}

}  // namespace veldrian::bind
