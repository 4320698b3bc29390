/*
 * Turns epochs into seconds since J2000, converts them to UTC and checks the inputs of queries.
 * exact_j2000_second stays in the epoch's own scale; the two UTC functions bring other scales to
 * nanoseconds, pass them through to_utc_nanos and split the result with floor_div. Whole seconds
 * and nanoseconds travel as 128-bit integers and are narrowed to 64 bits after a range check. The
 * validators report the first failing field as an invalid-input error.
 */
#include "ionex/ionex.hpp"

#include <cmath>
#include <limits>
#include <variant>

#include "astro/time/civil.hpp"
#include "astro/time/leap_seconds.hpp"
#include "error/text_forms.hpp"

namespace veldrian_core::ionex {

namespace {

using astro::time::TimeScale;
using astro::time::model::Instant;
using astro::time::model::JulianDateSplit;
using astro::time::model::Nanos;

using i128 = __int128;

constexpr i128 kNanosPerSecond = 1'000'000'000;
constexpr double kTwoPow47 = 140737488355328.0;
constexpr std::int64_t kMjdJ2000Seconds = 4453444800;  // 51544.5 days
constexpr std::int64_t kDay = 86400;

bool fits_i64(i128 v) {
    return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

bool is_integer(double v) { return std::isfinite(v) && std::floor(v) == v; }

// floor(a / b) for b > 0.
i128 floor_div(i128 a, i128 b) {
    // C++ division drops the fraction toward zero. For a = -1 and b = 1000000000 it gives 0, which
    // the step below lowers to -1; -2000000000 divides evenly and stays -2.
    i128 q = a / b;
    if ((a % b) != 0 && a < 0) {
        --q;
    }
    return q;
}

// Two routes, tried in order. The first takes sums that are whole ticks of 1/128 day, exact in
// binary and 675 s each: a fraction of 0.5 is 64 ticks, or 43200 s. The second takes a fraction
// that is the double nearest to a whole number of seconds, as one second is no finite binary
// fraction of a day.
std::optional<std::int64_t> exact_second_of_split(double w, double f) {
    const double s = w + f;
    if (std::isfinite(s) && std::fabs(s) < kTwoPow47 && is_integer(s * 128.0)) {
        // Recovers the part of w + f that rounding lost, so s + e is the exact sum. With w =
        // 2451545 and f = 1e-20 the sum is w itself and e is 1e-20, not a whole tick, so this
        // route declines instead of dropping the fraction. The operations must keep their order.
        const double sw = s - w;
        const double e = (f - sw) + (w - (s - sw));
        const double e128 = e * 128.0;
        // The rounding error of a sum below 2^47 is far below 2^62.
        if (is_integer(e128) && std::fabs(e128) < 4.0e18) {
            const i128 ticks = static_cast<i128>(s * 128.0) + static_cast<i128>(e128);
            const i128 result = ticks * 675 - kJ2000JdSeconds;
            // Days below 2^47 can still exceed 64 bits once counted in seconds.
            if (fits_i64(result)) {
                return static_cast<std::int64_t>(result);
            }
            return std::nullopt;
        }
    }
    if (std::isfinite(w) && std::fabs(w) < kTwoPow47 && is_integer(w * 128.0) && std::isfinite(f) &&
        std::fabs(f) <= 1.0) {
        const double m = std::round(f * 86400.0);
        // The division must give back f exactly: 1.0 / 86400.0 gives m = 1 and passes, while 0.3 /
        // 86400.0 rounds to m = 0 and fails.
        if (m / 86400.0 == f) {
            const i128 result =
                static_cast<i128>(w * 128.0) * 675 + static_cast<i128>(m) - kJ2000JdSeconds;
            if (fits_i64(result)) {
                return static_cast<std::int64_t>(result);
            }
        }
    }
    return std::nullopt;
}

// TAI nanoseconds to UTC by the whole-second steps of the leap-second table.
std::expected<i128, IonexEpochError> tai_to_utc(i128 tai, TimeScale scale) {
    const auto& steps = astro::time::leap_second_table().steps;
    const std::size_t n = steps.size();
    // Walks from the newest step to the oldest, which relies on the table rising by date.
    for (std::size_t k = n; k-- > 0;) {
        const i128 offset = static_cast<i128>(static_cast<std::int64_t>(steps[k].tai_minus_utc_s)) * kNanosPerSecond;
        if (k + 1 < n) {
            const i128 next_start = (static_cast<i128>(steps[k + 1].mjd) * kDay - kMjdJ2000Seconds) * kNanosPerSecond;
            // The turn before already ruled out times from the next step onward, so what is left
            // here is the inserted second itself. With offsets of 36 and then 37 s around a day
            // start D, TAI D + 37 s gives UTC D, D + 36.5 s is refused here, and D + 35.5 s gives
            // D - 0.5 s.
            if (tai >= next_start + offset) {
                return std::unexpected(IonexEpochError::with_scale(IonexEpochError::Kind::InsertedLeapSecond, scale));
            }
        }
        const i128 start = (static_cast<i128>(steps[k].mjd) * kDay - kMjdJ2000Seconds) * kNanosPerSecond;
        if (tai >= start + offset) {
            return tai - offset;
        }
    }
    return std::unexpected(IonexEpochError::with_scale(IonexEpochError::Kind::BeforeIntegerLeapSeconds, scale));
}

// Scales with a fixed offset from TAI are shifted to it and then go through the leap-second table.
// The caller's scale is passed along so that errors name it and not TAI.
std::expected<i128, IonexEpochError> to_utc_nanos(i128 n, TimeScale scale) {
    auto shifted = [&](i128 delta) -> std::expected<i128, IonexEpochError> {
        i128 out = 0;
        if (__builtin_add_overflow(n, delta, &out)) {
            return std::unexpected(IonexEpochError::with_scale(IonexEpochError::Kind::OutOfRange, scale));
        }
        return out;
    };
    switch (scale) {
        case TimeScale::Utc: return n;
        case TimeScale::Tai: return tai_to_utc(n, scale);
        case TimeScale::Tt: {
            auto tai = shifted(-static_cast<i128>(32'184'000'000));
            if (!tai) return tai;
            return tai_to_utc(*tai, scale);
        }
        case TimeScale::Tcg:
        case TimeScale::Tdb:
        case TimeScale::Tcb:
            return std::unexpected(IonexEpochError::with_scale(IonexEpochError::Kind::NoExactUtcOffset, scale));
        case TimeScale::Gpst:
        case TimeScale::Gst:
        case TimeScale::Qzsst: {
            auto tai = shifted(19 * kNanosPerSecond);
            if (!tai) return tai;
            return tai_to_utc(*tai, scale);
        }
        case TimeScale::Bdt: {
            auto tai = shifted(33 * kNanosPerSecond);
            if (!tai) return tai;
            return tai_to_utc(*tai, scale);
        }
        // GLONASS time is UTC plus three hours and follows its leap seconds, so the table is not
        // used.
        case TimeScale::Glonasst: return shifted(-3 * 3600 * kNanosPerSecond);
    }
    return std::unexpected(IonexEpochError::with_scale(IonexEpochError::Kind::NoExactUtcOffset, scale));
}

}  // namespace

// Counts in the epoch's own scale, with no conversion to UTC. A count of 2000000000 ns gives 2;
// 1500000000 gives nothing.
std::optional<std::int64_t> exact_j2000_second(const Instant& epoch) {
    if (const auto* nanos = std::get_if<Nanos>(&epoch.repr)) {
        if (nanos->count % kNanosPerSecond != 0) {
            return std::nullopt;
        }
        const i128 s = nanos->count / kNanosPerSecond;
        if (!fits_i64(s)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(s);
    }
    const auto& split = std::get<JulianDateSplit>(epoch.repr);
    return exact_second_of_split(split.jd_whole, split.fraction);
}

std::expected<std::int64_t, IonexEpochError> utc_j2000_second(const Instant& epoch) {
    using Kind = IonexEpochError::Kind;
    if (epoch.scale == TimeScale::Utc) {
        if (auto s = exact_j2000_second(epoch)) {
            return *s;
        }
        return std::unexpected(IonexEpochError::with_scale(Kind::NotWholeSecond, epoch.scale));
    }
    i128 n = 0;
    if (const auto* nanos = std::get_if<Nanos>(&epoch.repr)) {
        // Not tested for a whole second yet: a count that is fractional in its own scale may be
        // whole in UTC. TT 32184000000 ns is TAI 0, which minus the 32 s in force then gives UTC
        // -32.
        n = nanos->count;
    } else {
        const auto s = exact_j2000_second(epoch);
        if (!s) {
            return std::unexpected(IonexEpochError::with_scale(Kind::NotWholeSecond, epoch.scale));
        }
        n = static_cast<i128>(*s) * kNanosPerSecond;
    }
    const auto utc = to_utc_nanos(n, epoch.scale);
    if (!utc) {
        return std::unexpected(utc.error());
    }
    if (*utc % kNanosPerSecond != 0) {
        return std::unexpected(IonexEpochError::with_scale(Kind::FractionalUtcSecond, epoch.scale));
    }
    const i128 q = floor_div(*utc, kNanosPerSecond);
    if (!fits_i64(q)) {
        return std::unexpected(IonexEpochError::with_scale(Kind::OutOfRange, epoch.scale));
    }
    return static_cast<std::int64_t>(q);
}

// Accepts fractional seconds, unlike utc_j2000_second, and returns a whole second with a fraction
// from 0 up to but not including 1.
std::expected<UtcQueryTime, IonexEpochError> utc_query_time(const Instant& epoch) {
    using Kind = IonexEpochError::Kind;
    const auto out_of_range = [&] {
        return std::unexpected(IonexEpochError::with_scale(Kind::OutOfRange, epoch.scale));
    };
    i128 n = 0;
    double rho = 0.0;
    if (const auto* nanos = std::get_if<Nanos>(&epoch.repr)) {
        n = nanos->count;
    } else if (const auto s = exact_j2000_second(epoch)) {
        n = static_cast<i128>(*s) * kNanosPerSecond;
    } else {
        const auto& split = std::get<JulianDateSplit>(epoch.repr);
        const auto x = astro::time::civil::seconds_from_split_exact(kJ2000JdSeconds, split.jd_whole, split.fraction);
        if (!x) {
            return out_of_range();
        }
        // Floor keeps the remainder non-negative before J2000 too: -0.25 gives whole -1, d
        // 750000000 and n -250000000.
        const double whole = std::floor(*x);
        if (!std::isfinite(whole) || std::fabs(whole) >= 9e18) {
            return out_of_range();
        }
        const double d = (*x - whole) * 1e9;
        const double d_whole = std::floor(d);
        n = static_cast<i128>(whole) * kNanosPerSecond + static_cast<i128>(d_whole);
        // The part below one nanosecond bypasses the integer conversion and is added back at the
        // end; the scale offsets are whole nanoseconds, so they leave it unchanged.
        rho = d - d_whole;
    }
    const auto utc = to_utc_nanos(n, epoch.scale);
    if (!utc) {
        return std::unexpected(utc.error());
    }
    const i128 q = floor_div(*utc, kNanosPerSecond);
    const i128 r = *utc - q * kNanosPerSecond;
    if (!fits_i64(q)) {
        return out_of_range();
    }
    const double f = (rho + static_cast<double>(r)) / 1e9;
    // Rounding can lift the fraction to 1: r = 999999999 with rho = 0.99999999 adds up to 1e9 in
    // double precision. The carry then moves to the next second, unless that would overflow.
    if (f >= 1.0) {
        if (q == std::numeric_limits<std::int64_t>::max()) {
            return out_of_range();
        }
        return UtcQueryTime{static_cast<std::int64_t>(q) + 1, 0.0};
    }
    return UtcQueryTime{static_cast<std::int64_t>(q), f};
}

Instant ionex_epoch_from_j2000_seconds(std::int64_t seconds) {
    const auto split = astro::time::civil::split_julian_date_from_j2000_seconds(seconds);
    return Instant{JulianDateSplit{split.jd_whole, split.fraction}, TimeScale::Utc};
}

std::string instant_debug(const Instant& epoch) {
    std::string repr;
    if (const auto* nanos = std::get_if<Nanos>(&epoch.repr)) {
        repr = "Nanos(" + error::i128_text(nanos->count) + ")";
    } else {
        const auto& split = std::get<JulianDateSplit>(epoch.repr);
        repr = "JulianDate(JulianDateSplit { jd_whole: " + error::debug_f64(split.jd_whole) +
               ", fraction: " + error::debug_f64(split.fraction) + " })";
    }
    return "Instant { scale: " + std::string(astro::time::time_scale_debug_name(epoch.scale)) + ", repr: " + repr +
           " }";
}

namespace {

constexpr const char* kNotFinite = "not finite";
constexpr const char* kOutOfRange = "out of range";

// Gives texts such as "el_deg out of range". The returned unexpected converts to whichever
// expected type the caller returns.
std::unexpected<error::Error> refuse(std::string_view field, const char* reason) {
    std::string text(field);
    text += ' ';
    text += reason;
    return std::unexpected(error::Error::invalid_input(std::move(text)));
}

}  // namespace

// Finiteness is tested for all three fields before any range, because NaN compares false with a
// limit and would pass. The limits are pi/2 and pi as doubles, both included; the height has no
// range.
std::expected<void, error::Error> validate_receiver(const frame::Wgs84Geodetic& receiver) {
    if (!std::isfinite(receiver.lat_rad)) return refuse("receiver.lat_rad", kNotFinite);
    if (!std::isfinite(receiver.lon_rad)) return refuse("receiver.lon_rad", kNotFinite);
    if (!std::isfinite(receiver.height_m)) return refuse("receiver.height_m", kNotFinite);
    if (std::fabs(receiver.lat_rad) > 1.5707963267948966) return refuse("receiver.lat_rad", kOutOfRange);
    if (std::fabs(receiver.lon_rad) > 3.141592653589793) return refuse("receiver.lon_rad", kOutOfRange);
    return {};
}

// An integer nanosecond count has nothing to check, so only the split form is tested.
std::expected<void, error::Error> validate_instant(const Instant& epoch) {
    if (const auto* split = std::get_if<JulianDateSplit>(&epoch.repr)) {
        if (!std::isfinite(split->jd_whole)) return refuse("epoch.jd_whole", kNotFinite);
        if (!std::isfinite(split->fraction)) return refuse("epoch.fraction", kNotFinite);
        if (std::fabs(split->fraction) > 1.0) return refuse("epoch.fraction", kOutOfRange);
    }
    return {};
}

std::expected<void, error::Error> validate_el_deg(double el_deg) {
    if (!std::isfinite(el_deg)) return refuse("el_deg", kNotFinite);
    if (el_deg < 0.0 || el_deg > 90.0) return refuse("el_deg", kOutOfRange);
    return {};
}

std::expected<void, error::Error> validate_second_of_day(double t_s) {
    if (!std::isfinite(t_s)) return refuse("t_gps_s", kNotFinite);
    // Half open: 86400 is already second 0 of the next day.
    if (t_s < 0.0 || t_s >= 86400.0) return refuse("t_gps_s", kOutOfRange);
    return {};
}

std::expected<void, error::Error> validate_frequency(double frequency_hz) {
    if (!std::isfinite(frequency_hz)) return refuse("frequency_hz", kNotFinite);
    if (!(frequency_hz > 0.0)) return refuse("frequency_hz", "not positive");
    return {};
}

std::expected<void, error::Error> validate_finite(std::string_view field, double value) {
    if (!std::isfinite(value)) return refuse(field, kNotFinite);
    return {};
}

error::Error invalid_input(std::string_view field) { return refuse(field, kOutOfRange).error(); }

}  // namespace veldrian_core::ionex
