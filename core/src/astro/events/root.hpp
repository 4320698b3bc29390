// Bracketed bisection of a sign change, over seconds (f64) or over UTC
// instants (whole microseconds). The event finder refines its crossings with
// it, the pass search its mask crossings and culminations, and the re-entry
// search its altitude crossing.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <type_traits>
#include <utility>

#include "astro/time/utc_instant.hpp"

namespace veldrian_core::astro::events {

using passes::UtcInstant;

inline double midpoint_seconds(double low, double high) noexcept { return (low + high) * 0.5; }

// low + (high - low) / 2 in integers, each step saturating at the 64-bit
// limits (the division truncates toward zero).
inline UtcInstant midpoint_instant(UtcInstant low, UtcInstant high) noexcept {
    std::int64_t diff = 0;
    if (__builtin_sub_overflow(high.unix_us, low.unix_us, &diff)) {
        diff = high.unix_us > low.unix_us ? std::numeric_limits<std::int64_t>::max()
                                          : std::numeric_limits<std::int64_t>::min();
    }
    std::int64_t out = 0;
    if (__builtin_add_overflow(low.unix_us, diff / 2, &out)) {
        out = diff > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return UtcInstant{out};
}

namespace detail {

template <typename R>
struct ExpectedTraits : std::false_type {};
template <typename T, typename E>
struct ExpectedTraits<std::expected<T, E>> : std::true_type {
    using error_type = E;
};

}  // namespace detail

// Refines the sign change of `value` inside [low, high]. `value(t)` returns
// std::expected<double, E>; its errors pass through unchanged. `until(low,
// high)` is the stop test; `on_non_finite(name)` builds the caller's error
// for a non-finite evaluation named "bracket.low_value",
// "bracket.high_value" or "bracket.mid_value". No iteration cap beyond the
// stop test and the exit when no representable point lies between the ends.
template <typename Time, typename Value, typename Midpoint, typename Until, typename OnNonFinite>
auto try_bisect_crossing_until(Time low, Time high, Value&& value, Midpoint&& midpoint, Until&& until,
                               OnNonFinite&& on_non_finite)
    -> std::expected<Time, typename detail::ExpectedTraits<std::invoke_result_t<Value&, Time>>::error_type> {
    auto f_low_r = value(low);
    if (!f_low_r) return std::unexpected(std::move(f_low_r.error()));
    double f_low = *f_low_r;
    if (!std::isfinite(f_low)) return std::unexpected(on_non_finite("bracket.low_value"));
    auto f_high_r = value(high);
    if (!f_high_r) return std::unexpected(std::move(f_high_r.error()));
    if (!std::isfinite(*f_high_r)) return std::unexpected(on_non_finite("bracket.high_value"));
    while (!until(low, high)) {
        const Time mid = midpoint(low, high);
        auto f_mid_r = value(mid);
        if (!f_mid_r) return std::unexpected(std::move(f_mid_r.error()));
        const double f_mid = *f_mid_r;
        if (mid == low || mid == high) {
            if (!std::isfinite(f_mid)) return std::unexpected(on_non_finite("bracket.mid_value"));
            return mid;
        }
        if (!std::isfinite(f_mid)) return std::unexpected(on_non_finite("bracket.mid_value"));
        if (f_mid == 0.0) return mid;
        if ((f_mid >= 0.0) == (f_low >= 0.0)) {
            low = mid;
            f_low = f_mid;
        } else {
            high = mid;
        }
    }
    const Time mid = midpoint(low, high);
    auto f_mid_r = value(mid);
    if (!f_mid_r) return std::unexpected(std::move(f_mid_r.error()));
    if (!std::isfinite(*f_mid_r)) return std::unexpected(on_non_finite("bracket.mid_value"));
    return mid;
}

// The same with an infallible `value` (plain double); a non-finite
// evaluation is the only failure, reported by the bracket name.
template <typename Time, typename Value, typename Midpoint, typename Until>
std::expected<Time, const char*> bisect_crossing_until(Time low, Time high, Value&& value, Midpoint&& midpoint,
                                                       Until&& until) {
    return try_bisect_crossing_until(
        low, high, [&](Time t) -> std::expected<double, const char*> { return value(t); },
        std::forward<Midpoint>(midpoint), std::forward<Until>(until), [](const char* name) { return name; });
}

}  // namespace veldrian_core::astro::events
