// Polling the caller's interrupt check by the amount of work done rather
// than by the count of a loop's turns, for loops whose turns differ in size
// by orders of magnitude (a bin of one sample or of a million).
#pragma once

#include <cstddef>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::interrupt {

class Paced {
public:
    explicit Paced(std::size_t units_per_poll) noexcept : per_poll_(units_per_poll) {}
    // `units` more of work done: polls once they reach the pace.
    void done(std::size_t units) {
        unpolled_ += units;
        if (unpolled_ >= per_poll_) {
            unpolled_ = 0;
            poll();
        }
    }

private:
    std::size_t per_poll_;
    std::size_t unpolled_ = 0;
};

}  // namespace veldrian_core::interrupt
