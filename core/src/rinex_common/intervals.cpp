/*
 * Converts between time-system labels and scales, and measures the spacing of observation epochs.
 * An interval is taken from exact epochs when both convert, else from a saturating count of civil
 * seconds. The dominant spacing tallies these intervals between neighbours in the order given,
 * without sorting.
 */
#include "rinex_common/intervals.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "astro/time/exact_epoch.hpp"
#include "rinex_obs/fields.hpp"

namespace veldrian_core::rinex_common {

using astro::time::TimeScale;
using rinex_obs::ObsEpochTime;

std::optional<TimeScale> time_scale_label(std::string_view text) {
    const std::string_view t = rinex_obs::trim(text);
    if (t == "GPS") return TimeScale::Gpst;
    if (t == "QZS") return TimeScale::Qzsst;
    if (t == "GLO") return TimeScale::Utc;
    if (t == "GAL") return TimeScale::Gst;
    if (t == "BDT") return TimeScale::Bdt;
    if (t == "UTC") return TimeScale::Utc;
    if (t == "TAI") return TimeScale::Tai;
    return std::nullopt;
}

std::optional<std::string_view> time_system_label(TimeScale scale) {
    switch (scale) {
        case TimeScale::Utc: return "UTC";
        case TimeScale::Tai: return "TAI";
        case TimeScale::Gpst: return "GPS";
        case TimeScale::Gst: return "GAL";
        case TimeScale::Bdt: return "BDT";
        case TimeScale::Qzsst: return "QZS";
        default: return std::nullopt;
    }
}

namespace {

// A sum overflows only when both operands have the same sign, so the sign of `b` tells which limit
// to return.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}
std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) {
        return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return r;
}

// Gregorian date to day number in integers. January and February count as months 10 and 11 of the
// year before, which puts the leap day last: 2000-01-01 gives a = 1, yy = 6799, mm = 10 and the
// result 2451545.
std::int64_t julian_day_number(std::int64_t y, std::int64_t m, std::int64_t d) {
    const std::int64_t a = (14 - m) / 12;
    const std::int64_t yy = y + 4800 - a;
    const std::int64_t mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

double civil_seconds(const ObsEpochTime& t) {
    if (!std::isfinite(t.second)) return std::numeric_limits<double>::quiet_NaN();
    const double whole = std::trunc(t.second);
    const double fraction = t.second - whole;
    // Seconds count from 2000-01-01 12:00, so the half day is taken off here: that date at hour 12
    // gives 0 - 43200 + 43200 = 0.
    std::int64_t s = sat_add(sat_mul(julian_day_number(t.year, t.month, t.day) - 2451545, 86400), -43200);
    s = sat_add(s, std::int64_t{t.hour} * 3600);
    s = sat_add(s, std::int64_t{t.minute} * 60);
    // Clamped first, since casting a double outside the range of int64 is undefined.
    const double clamped = std::fmax(std::fmin(whole, 9.2e18), -9.2e18);
    s = sat_add(s, static_cast<std::int64_t>(clamped));
    return fraction + static_cast<double>(s);
}

}  // namespace

double obs_epoch_interval_s(const ObsEpochTime& later, const ObsEpochTime& earlier) {
    using astro::time::exact::ExactEpoch;
    auto a = ExactEpoch::from_civil(later.year, later.month, later.day, later.hour, later.minute, later.second);
    auto b = ExactEpoch::from_civil(earlier.year, earlier.month, earlier.day, earlier.hour, earlier.minute,
                                    earlier.second);
    if (a && b) return a->seconds_since(*b);
    // Both epochs go through the same count even if just one failed to convert, so the difference
    // never mixes two scales. A non-finite second gives NaN.
    return civil_seconds(later) - civil_seconds(earlier);
}

std::optional<double> dominant_obs_interval_s(const std::vector<ObsEpochTime>& times) {
    if (times.size() < 2) return std::nullopt;
    std::map<std::int64_t, std::size_t> tally;
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        const double d = obs_epoch_interval_s(times[i + 1], times[i]);
        // Repeated or backward epochs and NaN intervals are left out of the tally.
        if (!std::isfinite(d) || !(d > 0.0)) continue;
        // Milliseconds as integer keys let jitter share a count: 29.9996 s and 30.0 s both give
        // 30000. A spacing of 0.0004 s rounds to 0 and is dropped.
        const double k = std::round(d * 1000.0);
        if (!std::isfinite(k) || k > 9223372036854775808.0 || k < 1.0) continue;
        // As a double this literal is 2^63, one past the largest int64, so equality must be
        // dropped too before the cast.
        if (k >= 9223372036854775807.0) continue;
        ++tally[static_cast<std::int64_t>(k)];
    }
    if (tally.empty()) return std::nullopt;
    auto best = tally.begin();
    for (auto it = tally.begin(); it != tally.end(); ++it) {
        // The map runs upwards, so a strict comparison keeps the smaller spacing on a tie.
        if (it->second > best->second) best = it;
    }
    return static_cast<double>(best->first) / 1000.0;
}

}  // namespace veldrian_core::rinex_common
