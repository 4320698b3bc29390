#pragma once

// Circular correlation of long chip sequences, exact, in O(n log n): a
// number-theoretic transform over the prime field of p = 2^64 - 2^32 + 1.
// Chips are small integers, so every lag's sum is an integer far smaller
// than p / 2 in magnitude: the field's result is that integer itself, with
// no rounding to argue about.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veldrian_core::signal::detail {

// The longest sequences the transform takes: its length, a power of two at
// least 2n - 1, must divide p - 1 = 2^32 (2^32 - 1).
inline constexpr std::size_t max_exact_correlation_length = std::size_t{1} << 31;

// c[l] = sum over i of a[i] * b[(i + l) mod n], l = 0..n-1, for a and b of
// one length n (at most max_exact_correlation_length; nullopt beyond).
// Polls the caller's interrupt check as it goes (interrupt/interrupt.hpp).
std::optional<std::vector<std::int64_t>> exact_circular_correlation(std::span<const std::int8_t> a,
                                                                     std::span<const std::int8_t> b);

}  // namespace veldrian_core::signal::detail
