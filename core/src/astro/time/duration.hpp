// A signed span of time as a whole count of nanoseconds (128 bits, so any
// span a double of seconds can name to the nanosecond fits).
#pragma once

#include <cmath>
#include <expected>

#include "astro/time/time_model_error.hpp"

namespace veldrian_core::astro::time {

struct Duration {
    __int128 nanoseconds = 0;

    // Seconds to nanoseconds, truncated toward zero. Refuses a value that is
    // not finite or whose nanosecond count does not fit 128 bits.
    static std::expected<Duration, TimeModelError> from_seconds(double seconds) {
        if (!std::isfinite(seconds)) return std::unexpected(TimeModelError{"seconds", "must be finite"});
        const double ns = seconds * 1e9;
        constexpr double kLimit = 170141183460469231731687303715884105728.0;  // 2^127
        if (!(std::fabs(ns) < kLimit)) {
            return std::unexpected(TimeModelError{"seconds", "must convert to an i128 nanosecond count"});
        }
        return Duration{static_cast<__int128>(ns)};
    }
    static constexpr Duration from_nanoseconds(__int128 ns) { return Duration{ns}; }

    double seconds() const { return static_cast<double>(nanoseconds) / 1e9; }
    // At least one nanosecond.
    bool is_positive() const { return nanoseconds >= 1; }

    friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

}  // namespace veldrian_core::astro::time
