// Stepping through the subsets of k places among n.
#pragma once

#include <cstddef>
#include <span>

namespace veldrian_core::algorithm {

// The next subset of `pick.size()` places of n (increasing, each below n) in
// the order that lists every subset with the first place varying slowest:
// the last place that can move on moves, the places after it follow it.
// False after the last, leaving `pick` as it was.
inline bool next_subset(std::span<std::size_t> pick, std::size_t n) {
    const std::size_t k = pick.size();
    std::size_t i = k;
    while (i > 0 && pick[i - 1] == n - k + i - 1) --i;
    if (i == 0) return false;
    ++pick[i - 1];
    for (std::size_t j = i; j < k; ++j) pick[j] = pick[j - 1] + 1;
    return true;
}

}  // namespace veldrian_core::algorithm
