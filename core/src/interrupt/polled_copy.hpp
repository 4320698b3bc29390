// Copies of long vectors that poll the caller's interrupt check as they go:
// copying the epochs of a long arc takes as long as a pass over them.
#pragma once

#include <cstddef>
#include <vector>

#include "interrupt/freed_aside.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::interrupt {

// A copy of `items`, polling every `per_poll` items.
template <typename T>
std::vector<T> polled_copy(const std::vector<T>& items, std::size_t per_poll = 1024) {
    std::vector<T> out;
    const FreedAsideIfAbandoned aside(out);
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % per_poll == 0) poll();
        out.push_back(items[i]);
    }
    return out;
}

}  // namespace veldrian_core::interrupt
