#include "kit/borrow.hpp"

#include <pybind11/pybind11.h>

#include <chrono>

#include "interrupt/interrupt.hpp"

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

}  // namespace veldrian::bind
