/*
 * Finds when an angle reaches a target by searching for zeros of sin(angle - target), then
 * discards the zeros that lie half a turn away. The finder works in seconds relative to the start,
 * and instant_at turns its times back into UTC microseconds. A predicate can only hand the finder
 * a number, so a failure is returned as NaN while its typed error waits in the latch. The position
 * helpers run from an instant through its time scales to an apparent position, and from there to
 * kilometres or ecliptic coordinates.
 */
#include "astro/almanac/search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "astro/almanac/ecliptic.hpp"
#include "astro/apparent/apparent.hpp"
#include "astro/math/elementary.hpp"

namespace veldrian_core::astro::almanac {

namespace m = veldrian_core::astro::math;

UtcInstant instant_at(UtcInstant start, double t_seconds) noexcept {
    // Flooring moves toward earlier times on both sides of zero: 1.2345678 s gives 1234567 µs and
    // -0.0000005 s gives -1 µs.
    const double us = std::floor(t_seconds * 1e6);
    std::int64_t offset = 0;
    // NaN leaves the start unchanged. The range tests must come before the cast, since converting
    // an out-of-range double to an integer is undefined; the upper literal rounds to 2^63, hence
    // >= and not >.
    if (std::isnan(us)) {
        offset = 0;
    } else if (us >= 9223372036854775807.0) {
        offset = std::numeric_limits<std::int64_t>::max();
    } else if (us <= -9223372036854775808.0) {
        offset = std::numeric_limits<std::int64_t>::min();
    } else {
        offset = static_cast<std::int64_t>(us);
    }
    std::int64_t out = 0;
    // The sum can only overflow in the direction of the offset, so its sign picks the limit.
    if (__builtin_add_overflow(start.unix_us, offset, &out)) {
        out = offset > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return UtcInstant{out};
}

std::expected<double, AlmanacError> span_seconds(UtcInstant start, UtcInstant end) {
    std::int64_t diff = 0;
    if (__builtin_sub_overflow(end.unix_us, start.unix_us, &diff)) {
        return std::unexpected(AlmanacError::finder_input("time_window", "start/end span overflows i64 microseconds"));
    }
    // A window that ends before it starts gives a negative span, which is passed on as it is.
    return static_cast<double>(diff) / 1e6;
}

std::expected<TimeScales, AlmanacError> instant_time_scales(UtcInstant instant) {
    auto ts = instant.time_scales();
    if (!ts) return std::unexpected(AlmanacError::invalid_input("civil datetime", "invalid civil date"));
    return *ts;
}

// An empty result means both values are usable. A step equal to the maximum is accepted.
std::optional<AlmanacError> check_step_and_tolerance(double step, double tolerance, double max_step) {
    if (!std::isfinite(step)) return AlmanacError::invalid_input("step_seconds", "not finite");
    if (!(step > 0.0)) return AlmanacError::invalid_input("step_seconds", "not positive");
    if (!std::isfinite(tolerance)) return AlmanacError::invalid_input("time_tolerance_seconds", "not finite");
    if (!(tolerance > 0.0)) return AlmanacError::invalid_input("time_tolerance_seconds", "not positive");
    if (step > max_step) return AlmanacError::invalid_input("step_seconds", "exceeds maximum");
    return std::nullopt;
}

namespace {

// Holds pointers to the angle function and the latch, so both must outlive the search that uses
// it.
struct AnglePredicate {
    UtcInstant start;
    const AngleFn* angle;
    double target_deg;
    ErrorLatch* latch;

    double value_at(double t) {
        const auto a = (*angle)(instant_at(start, t));
        if (!a) {
            latch_error(*latch, a.error());
            return std::numeric_limits<double>::quiet_NaN();
        }
        // The sine stays continuous where the angle wraps: for target 0, going from 359.9° to 0.1°
        // moves it from about -0.0017 to 0.0017, a plain sign change instead of a 360° jump.
        const double v = m::sin((*a - target_deg) * kDegToRad);
        if (!std::isfinite(v)) {
            latch_error(*latch, AlmanacError::finder_input("predicate", "not finite"));
            return std::numeric_limits<double>::quiet_NaN();
        }
        return v;
    }
};

}  // namespace

std::expected<std::vector<UtcInstant>, AlmanacError> find_angle_crossing_times(UtcInstant start, UtcInstant end,
                                                                               const AngleFn& angle, double step,
                                                                               double tolerance, double target_deg) {
    const double targets[] = {target_deg};
    auto r = find_angle_crossing_times_for_targets(start, end, angle, step, tolerance, targets);
    if (!r) return std::unexpected(std::move(r.error()));
    // One target in means one list out, so front() exists even when no crossing was found.
    return std::move(r->front());
}

std::expected<std::vector<std::vector<UtcInstant>>, AlmanacError> find_angle_crossing_times_for_targets(
    UtcInstant start, UtcInstant end, const AngleFn& angle, double step, double tolerance,
    std::span<const double> targets_deg) {
    const auto span = span_seconds(start, end);
    if (!span) return std::unexpected(span.error());
    const auto finder = events::EventFinder::create(0.0, *span, step, tolerance);
    if (!finder) return std::unexpected(AlmanacError(finder.error()));

    // The angle is a pure function of the instant: the targets share the
    // sample grid, so each instant is reduced once.
    std::unordered_map<std::int64_t, double> memo;
    // Keyed by whole microseconds, so times that floor to the same instant share one value.
    // Failures are not stored.
    const AngleFn memoised = [&](UtcInstant instant) -> std::expected<double, AlmanacError> {
        if (const auto it = memo.find(instant.unix_us); it != memo.end()) return it->second;
        auto a = angle(instant);
        if (a) memo.emplace(instant.unix_us, *a);
        return a;
    };

    std::vector<std::vector<UtcInstant>> out;
    out.reserve(targets_deg.size());
    for (const double target : targets_deg) {
        // A fresh latch per target, so an error can only come from the search that has just run.
        ErrorLatch latch;
        AnglePredicate predicate{start, &memoised, target, &latch};
        const auto crossings = finder->find_crossings_ref(predicate, 0.0);
        // The latched error names the real cause; the finder's own error is used only when the
        // predicate recorded none.
        if (!crossings) return std::unexpected(latched_or_finder(latch, crossings.error()));
        std::vector<UtcInstant> kept;
        for (const auto& c : *crossings) {
            const UtcInstant instant = instant_at(start, c.t_seconds);
            // Evaluated at the floored instant because that is the one returned.
            const auto a = memoised(instant);
            if (!a) return std::unexpected(a.error());
            // The sine is also zero opposite the target. For target 0 an angle of 180° has cosine
            // -1 and is dropped, while one near 0° has cosine close to 1 and is kept.
            if (m::cos((*a - target) * kDegToRad) > 0.0) kept.push_back(instant);
        }
        out.push_back(std::move(kept));
    }
    return out;
}

// Takes ready time scales, so a caller needing several bodies at one instant can convert it once.
// The factor 0.001 turns metres into kilometres.
std::expected<Vec3, AlmanacError> apparent_km_at(const spk::Spk* kernel, std::int32_t body, const TimeScales& ts) {
    const auto p = apparent::apparent_geocentric(body, ts, kernel);
    if (!p) return std::unexpected(p.error());
    return Vec3{(*p)[0] * 0.001, (*p)[1] * 0.001, (*p)[2] * 0.001};
}

std::expected<Vec3, AlmanacError> apparent_km(const spk::Spk* kernel, std::int32_t body, UtcInstant instant) {
    const auto ts = instant_time_scales(instant);
    if (!ts) return std::unexpected(ts.error());
    return apparent_km_at(kernel, body, *ts);
}

std::expected<std::pair<double, double>, AlmanacError> body_ecliptic(const spk::Spk* kernel, std::int32_t body,
                                                                     UtcInstant instant) {
    const auto ts = instant_time_scales(instant);
    if (!ts) return std::unexpected(ts.error());
    const auto p = apparent::apparent_geocentric(body, *ts, kernel);
    if (!p) return std::unexpected(p.error());
    // The same time scales serve the position and the rotation, so both refer to one date. Metres
    // go in unconverted because only the direction matters.
    return ecliptic::geocentric_ecliptic(*p, *ts);
}

// On success the norm is finite and above zero, so callers may divide by it. Components of 1e200
// overflow to an infinite norm, and a vector of 1e-170 squares to zero and is called degenerate.
std::expected<double, AlmanacError> norm_checked(const Vec3& v, const char* field) {
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
        return std::unexpected(AlmanacError::invalid_input(field, "components must be finite"));
    }
    const double s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double n = std::sqrt(s);
    if (!std::isfinite(n)) return std::unexpected(AlmanacError::invalid_input(field, "norm must be finite"));
    if (s == 0.0) return std::unexpected(AlmanacError::invalid_input(field, "degenerate"));
    return n;
}

std::expected<double, AlmanacError> angular_separation_rad(const Vec3& a, const Vec3& b) {
    const auto na = norm_checked(a, "a");
    if (!na) return std::unexpected(na.error());
    const auto nb = norm_checked(b, "b");
    if (!nb) return std::unexpected(nb.error());
    const double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (*na * *nb);
    // For parallel vectors rounding can give a cosine just above 1, for which acos would return
    // NaN; clamped, the separation is 0.
    return m::acos(std::clamp(c, -1.0, 1.0));
}

}  // namespace veldrian_core::astro::almanac
