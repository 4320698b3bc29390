// Values an abandoned call owned, freed on a thread of their own: an arc of
// days takes a second or more to free, and a caller who pressed Ctrl-C is
// owed its prompt back, not that second.
#pragma once

#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::interrupt {

// Moves `value` out and frees it on a detached thread; where no thread can
// be started it is freed here, as it would have been.
template <typename T>
void free_aside(T& value) noexcept {
    try {
        auto held = std::make_unique<T>(std::move(value));
        std::thread([held = std::move(held)]() mutable { held.reset(); }).detach();
    } catch (...) {
    }
}

// Declared after the value it guards: when the work is abandoned through
// this thread's check, the value is freed aside as the stack unwinds; on
// any other way out it is freed where it stands. Failures such as an
// allocation's keep their memory freed before the caller hears of them.
template <typename T>
class FreedAsideIfAbandoned {
public:
    explicit FreedAsideIfAbandoned(T& value) noexcept : value_(value), unwinding_(std::uncaught_exceptions()) {}
    ~FreedAsideIfAbandoned() {
        if (std::uncaught_exceptions() > unwinding_ && abandoned()) free_aside(value_);
    }
    FreedAsideIfAbandoned(const FreedAsideIfAbandoned&) = delete;
    FreedAsideIfAbandoned& operator=(const FreedAsideIfAbandoned&) = delete;

private:
    T& value_;
    int unwinding_;
};

}  // namespace veldrian_core::interrupt
