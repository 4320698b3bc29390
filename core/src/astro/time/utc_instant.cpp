/*
 * Converts between civil UTC fields and a signed microsecond count, and derives time scales and a
 * split Julian date from that count. from_utc goes from fields to count after checking them, and
 * civil goes back by floor division. time_scales and sgp4_julian_date both start from civil, so a
 * change to its day split reaches both.
 */
#include "astro/time/utc_instant.hpp"

#include "astro/math/integer.hpp"

#include <cmath>
#include <limits>

#include "astro/time/civil.hpp"
#include "validate/civil.hpp"

namespace veldrian_core::astro::passes {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1000000;

using astro::math::floor_div;
using astro::math::floor_mod;

}  // namespace

std::optional<UtcInstant> UtcInstant::from_utc(std::int64_t year, std::int64_t month, std::int64_t day,
                                               std::int64_t hour, std::int64_t minute, std::int64_t second,
                                               std::uint32_t microsecond) {
    if (microsecond > 999999) return std::nullopt;
    if (!validate::civil_datetime_with_second_policy(year, month, day, hour, minute, static_cast<double>(second),
                                                     false)) {
        return std::nullopt;
    }
    // A second of 60 would land on the same count as second 0 of the next minute, so it is refused
    // instead of being folded into it.
    if (second == 60) return std::nullopt;
    // The civil check bounds the year to 0..9999, so nothing here overflows.
    const std::int64_t days = astro::time::civil::day_number(year, month, day) - astro::time::civil::kUnixEpochDayNumber;
    return UtcInstant{days * 86400 * kMicrosPerSecond + (hour * 3600 + minute * 60 + second) * kMicrosPerSecond +
                      static_cast<std::int64_t>(microsecond)};
}

UtcCivilFields UtcInstant::civil() const noexcept {
    // Remainders are taken directly: whole * 10^6 may not fit 64 bits at the
    // bottom of the range.
    const std::int64_t whole_s = floor_div(unix_us, kMicrosPerSecond);
    // A count of -1 gives whole_s -1 and micros 999999, then days -1 and sod 86399, which is
    // 1969-12-31 23:59:59.999999.
    const std::int64_t micros = floor_mod(unix_us, kMicrosPerSecond);
    const std::int64_t days = floor_div(whole_s, 86400);
    const std::int64_t sod = floor_mod(whole_s, 86400);
    const auto date = astro::time::civil::civil_date_from_day_number(days + astro::time::civil::kUnixEpochDayNumber);
    return UtcCivilFields{date.year, date.month, date.day, sod / 3600, (sod % 3600) / 60, sod % 60, micros};
}

std::expected<astro::time::scales::TimeScales, astro::time::eop::CoverageError> UtcInstant::time_scales() const {
    using astro::time::eop::CoverageError;
    using astro::time::eop::TimeScaleInputErrorKind;
    const UtcCivilFields f = civil();
    // The year must fit the resolution's 32-bit field before the civil
    // check sees it; anything outside 0..9999 is an invalid date either way.
    if (f.year < 0 || f.year > 9999) {
        return std::unexpected(
            CoverageError::invalid_input(validate::kCivilDatetimeField, TimeScaleInputErrorKind::InvalidCivilDate));
    }
    const double second = static_cast<double>(f.second) + static_cast<double>(f.microsecond) / 1e6;
    return astro::time::scales::TimeScales::from_utc(
        static_cast<std::int32_t>(f.year), static_cast<std::int32_t>(f.month), static_cast<std::int32_t>(f.day),
        static_cast<std::int32_t>(f.hour), static_cast<std::int32_t>(f.minute), second);
}

std::expected<astro::time::scales::TimeScales, astro::time::eop::CoverageError> time_scales_from_instant(
    UtcInstant instant) {
    return instant.time_scales();
}

Sgp4JulianDate UtcInstant::sgp4_julian_date() const noexcept {
    const UtcCivilFields f = civil();
    const std::int64_t jdn = astro::time::civil::day_number(f.year, f.month, f.day);
    const double jd0 = static_cast<double>(jdn) - 0.5;
    // The offset is added before the split into days and taken off again at the end, so it shifts
    // where the whole part steps but not the sum of the two parts.
    const double leap = jdn < 2441500 ? 10.0 : astro::time::find_leap_seconds(jd0);
    const double sod = (static_cast<double>(f.microsecond) / 1e6 + static_cast<double>(f.second)) +
                       static_cast<double>(f.hour * 3600 + f.minute * 60);
    const double w = std::floor(sod);
    const double frac = sod - w;
    const double t = jd0 * 86400.0 + leap + w;
    double r = std::fmod(t, 86400.0);
    double d = (t - r) / 86400.0;
    if (r < 0.0) {
        r += 86400.0;
        d -= 1.0;
    }
    // Nearest integer, halves rounded down.
    const double whole = std::ceil(d - 0.5);
    // 1970-01-01 00:00:00 has r = 43210 and gives 2440587 and 0.5. At 11:59:55 that day the 10 s
    // offset has already carried r past noon to 5, so the result is 2440588 and -5/86400: the
    // fraction can be negative.
    return Sgp4JulianDate{whole, (frac + r) / 86400.0 - leap / 86400.0};
}

}  // namespace veldrian_core::astro::passes
