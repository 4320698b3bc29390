#include "rinex_clock/civil.hpp"

#include <cmath>
#include <string>
#include <variant>

#include "astro/time/civil.hpp"
#include "astro/time/exact_seconds.hpp"
#include "validate/civil.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::rinex_clock {
namespace {

namespace civil = astro::time::civil;
namespace exact = astro::time::exact;
using astro::time::TimeScale;
using astro::time::model::Instant;
using astro::time::model::JulianDateSplit;
using validate::ValidCivilFemtosecond;

constexpr __int128 kFemtoPerSecond = 1'000'000'000'000'000;
constexpr __int128 kFemtoPerMicro = 1'000'000'000;
constexpr __int128 kFemtoPerTenthNano = 100'000;
constexpr __int128 kFemtoPerDay = 86400 * kFemtoPerSecond;
constexpr std::int64_t kTenthNanosPerSecond = 10'000'000'000;
constexpr std::int64_t kTenthNanosPerDay = 86400 * kTenthNanosPerSecond;
constexpr std::int64_t kGpsEpochDayNumber = 2444245;  // 1980-01-06
// Julian date 2444244.5 (1980-01-06 00:00) in seconds.
constexpr std::int64_t kGpsEpochJdSeconds = 211182724800;
// Seconds from 1980-01-06 00:00 to J2000.
constexpr double kGpsEpochToJ2000S = 630763200.0;

// Exact civil fields of a record epoch. The double second is read as the
// decimal it prints as, since that is what the record's text stated; a
// leap-second label passes only on a timeline that has leap seconds.
std::optional<ValidCivilFemtosecond> exact_civil_fields(std::int32_t year, std::uint8_t month, std::uint8_t day,
                                                        std::uint8_t hour, std::uint8_t minute, double second,
                                                        bool continuous) {
    if (!std::isfinite(second)) return std::nullopt;
    const std::string text = exact::shortest_decimal_text(second);
    auto split = validate::decimal_second_to_subseconds(validate::trim_white_space(text), 15);
    if (!split) return std::nullopt;
    auto fields = validate::civil_datetime_with_whole_femtosecond_policy(year, month, day, hour, minute,
                                                                        split->whole_s, split->subseconds,
                                                                        continuous);
    if (!fields || fields->year < 1) return std::nullopt;
    return *fields;
}

__int128 femtoseconds_of_day(const ValidCivilFemtosecond& f) {
    const __int128 whole = static_cast<__int128>(f.hour) * 3600 + static_cast<__int128>(f.minute) * 60 + f.second;
    return whole * kFemtoPerSecond + static_cast<__int128>(f.microsecond) * kFemtoPerMicro + f.femtosecond;
}

// The split Julian date of exact civil fields, with one rounding of the
// fraction. A leap-second label belongs to the day it ends, so it is held
// as a small negative offset from the next day's start rather than as a
// fraction past the end of its own day.
std::optional<JulianDateSplit> civil_to_julian_split(const ValidCivilFemtosecond& fields) {
    if (fields.year < 1) return std::nullopt;
    std::int64_t day = civil::day_number(fields.year, fields.month, fields.day);
    __int128 femto = femtoseconds_of_day(fields);
    if (fields.second == 60) {
        day += 1;
        femto -= kFemtoPerDay + kFemtoPerSecond;
    }
    const double fraction =
        exact::ExactSeconds::div_to_f64(exact::ExactSeconds::from_scaled_decimal(femto, 15), 86400);
    const double jd_whole = static_cast<double>(day) - 0.5;
    if (!std::isfinite(jd_whole) || !std::isfinite(fraction) || std::fabs(fraction) > 1.0) return std::nullopt;
    return JulianDateSplit{jd_whole, fraction};
}

__int128 femtoseconds_since_gps_epoch(const ValidCivilFemtosecond& fields) {
    const std::int64_t days = civil::day_number(fields.year, fields.month, fields.day) - kGpsEpochDayNumber;
    return static_cast<__int128>(days) * kFemtoPerDay + femtoseconds_of_day(fields);
}

// The split read back as civil fields on the 0.1 ns grid, so that a date
// written from decimal fields projects to the decimal seconds it came from
// rather than to the binary value of its rounded fraction.
std::optional<double> gps_seconds_from_civil_readback(const JulianDateSplit& split) {
    const double n = split.jd_whole + 0.5;
    if (!std::isfinite(n) || std::trunc(n) != n || std::fabs(n) >= 1e9) return std::nullopt;
    if (!(split.fraction >= 0.0 && split.fraction < 1.0)) return std::nullopt;
    const double units = std::round(split.fraction * static_cast<double>(kTenthNanosPerDay));
    if (units >= static_cast<double>(kTenthNanosPerDay)) return std::nullopt;
    const std::int64_t day = static_cast<std::int64_t>(n);
    const civil::CivilDate date = civil::civil_date_from_day_number(day);
    if (date.year < 1 || date.year > 9999) return std::nullopt;

    const std::int64_t tenths = static_cast<std::int64_t>(units);
    const std::int64_t seconds_of_day = tenths / kTenthNanosPerSecond;
    const __int128 sub_femto = static_cast<__int128>(tenths % kTenthNanosPerSecond) * kFemtoPerTenthNano;
    const ValidCivilFemtosecond fields{date.year,
                                       static_cast<std::uint32_t>(date.month),
                                       static_cast<std::uint32_t>(date.day),
                                       static_cast<std::uint32_t>(seconds_of_day / 3600),
                                       static_cast<std::uint32_t>(seconds_of_day % 3600 / 60),
                                       static_cast<std::uint32_t>(seconds_of_day % 60),
                                       static_cast<std::uint32_t>(sub_femto / kFemtoPerMicro),
                                       static_cast<std::uint32_t>(sub_femto % kFemtoPerMicro)};
    const auto back = civil_to_julian_split(fields);
    if (!back || back->jd_whole != split.jd_whole || back->fraction != split.fraction ||
        std::signbit(back->fraction) != std::signbit(split.fraction)) {
        return std::nullopt;
    }
    return civil::seconds_from_femtoseconds(femtoseconds_since_gps_epoch(fields));
}

}  // namespace

std::optional<Instant> civil_to_clock_instant(TimeScale scale, std::int32_t year, std::uint8_t month,
                                              std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                                              double second) {
    const bool continuous = scale != TimeScale::Utc;
    const auto fields = exact_civil_fields(year, month, day, hour, minute, second, continuous);
    if (!fields) return std::nullopt;
    const auto split = civil_to_julian_split(*fields);
    if (!split) return std::nullopt;
    return Instant{*split, scale};
}

std::optional<double> civil_to_gps_seconds(std::int32_t year, std::uint8_t month, std::uint8_t day,
                                           std::uint8_t hour, std::uint8_t minute, double second) {
    const auto fields = exact_civil_fields(year, month, day, hour, minute, second, /*continuous=*/true);
    if (!fields || fields->year > 9999) return std::nullopt;
    return civil::seconds_from_femtoseconds(femtoseconds_since_gps_epoch(*fields));
}

std::optional<double> instant_gps_seconds(const Instant& instant) {
    if (instant.scale != TimeScale::Gpst && instant.scale != TimeScale::Qzsst) return std::nullopt;
    const auto* split = std::get_if<JulianDateSplit>(&instant.repr);
    if (split == nullptr) return std::nullopt;
    if (const auto seconds = gps_seconds_from_civil_readback(*split)) return seconds;
    if (const auto seconds = civil::seconds_from_split_exact(kGpsEpochJdSeconds, split->jd_whole, split->fraction)) {
        return seconds;
    }
    return (split->jd_whole - 2451545.0) * 86400.0 + split->fraction * 86400.0 + kGpsEpochToJ2000S;
}

}  // namespace veldrian_core::rinex_clock
