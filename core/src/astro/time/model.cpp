/*
 * Builds checked time values and reports bad input as an error naming the field, not by throwing.
 * A civil UTC time becomes a Julian date split into a midnight part and a day fraction, which
 * passes through the same validation as any other split. Week and time-of-week pairs are brought
 * into range by carrying whole weeks.
 */
#include "astro/time/model.hpp"

#include <cmath>
#include <limits>

#include "astro/time/civil.hpp"

namespace veldrian_core::astro::time::model {

std::expected<JulianDateSplit, TimeModelError> JulianDateSplit::make(double jd_whole, double fraction) {
    if (!std::isfinite(jd_whole)) return std::unexpected(TimeModelError{"jd_whole", "must be finite"});
    if (!std::isfinite(fraction)) return std::unexpected(TimeModelError{"fraction", "must be finite"});
    if (std::fabs(fraction) > 1.0) {
        return std::unexpected(TimeModelError{"fraction", "must be within one residual day"});
    }
    return JulianDateSplit{jd_whole, fraction};
}

std::expected<Instant, TimeModelError> Instant::from_utc_civil(std::int32_t year, std::int32_t month,
                                                               std::int32_t day, std::int32_t hour,
                                                               std::int32_t minute, double second) {
    const std::int64_t n = civil::day_number(year, month, day);
    // Julian days begin at noon, so midnight lies half a day before the day number: 2444245 for
    // 1980-01-06 gives 2444244.5. Keeping the time of day in a separate fraction preserves its
    // precision.
    const double jd_whole = static_cast<double>(n) - 0.5;
    const double fraction = civil::days_from_seconds(
        static_cast<std::int64_t>(hour) * 3600 + static_cast<std::int64_t>(minute) * 60, second);
    auto split = JulianDateSplit::make(jd_whole, fraction);
    if (!split) return std::unexpected(split.error());
    return Instant{*split, TimeScale::Utc};
}

std::expected<GnssWeekTow, TimeModelError> GnssWeekTow::normalized() const {
    constexpr const char* kField = "tow_s";
    if (!std::isfinite(tow_s)) return std::unexpected(TimeModelError{kField, "must be finite"});
    const TimeModelError carry{kField, "week carry is out of range"};
    // Floor, not truncation, makes a negative time borrow from the week: week 2000 with -1 s gives
    // k = -1, hence week 1999 and 604799 s.
    const double k = std::floor(tow_s / kSecondsPerWeek);
    // 2^63 as a double; |k| must stay below it to convert.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(k) || !(std::fabs(k) < kLimit)) return std::unexpected(carry);
    const std::int64_t carry_weeks = static_cast<std::int64_t>(k);
    std::int64_t w = 0;
    if (__builtin_add_overflow(static_cast<std::int64_t>(week), carry_weeks, &w)) return std::unexpected(carry);
    double t = tow_s - k * kSecondsPerWeek;
    // With a tiny negative time such as -1e-12 s, k is -1 and the sum rounds to exactly 604800, so
    // the borrowed week is handed back.
    if (t >= kSecondsPerWeek) {
        // The subtraction above rounded up to a full week.
        if (__builtin_add_overflow(w, std::int64_t{1}, &w)) return std::unexpected(carry);
        t = 0.0;
    }
    // A result before week 0 is clamped to second 0 of week 0, not reported as an error; week 0
    // with -10 s ends there.
    if (t < 0.0 || w < 0) t = 0.0;
    if (w > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        return std::unexpected(TimeModelError{kField, "normalized week is out of range"});
    }
    if (!std::isfinite(t)) return std::unexpected(TimeModelError{kField, "normalized TOW must be finite"});
    return GnssWeekTow{t, static_cast<std::uint32_t>(w < 0 ? 0 : w), system};
}

}  // namespace veldrian_core::astro::time::model
