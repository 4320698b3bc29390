// Integer division rounded toward negative infinity, for day, second and
// tick counts that may lie before their epoch.
#pragma once

#include <cstdint>

namespace veldrian_core::astro::math {

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The remainder with the sign of `b`; never forms b * floor(a / b), which can
// fall outside 64 bits near the limits.
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

}  // namespace veldrian_core::astro::math
