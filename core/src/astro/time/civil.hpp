// Calendar arithmetic on the proleptic Gregorian calendar with uniform
// 86400-second days; leap seconds are the business of scales.hpp. Nothing
// here validates its fields: callers check them first.
#pragma once

#include <cstdint>
#include <optional>

#include "astro/time/exact_seconds.hpp"
#include "astro/time/model.hpp"

namespace veldrian_core::astro::time::civil {

inline constexpr double kJ2000Jd = 2451545.0;
inline constexpr std::int64_t kJ2000DayNumber = 2451545;
inline constexpr std::int64_t kUnixEpochDayNumber = 2440588;  // 1970-01-01
inline constexpr double kSecondsPerDay = 86400.0;

// The Julian day number of the civil date, by floor-division arithmetic so
// that years before 1 work. Fields are not checked.
std::int64_t day_number(std::int64_t year, std::int64_t month, std::int64_t day) noexcept;

struct SplitDate {
    double jd_whole = 0.0;
    double fraction = 0.0;
    friend bool operator==(const SplitDate&, const SplitDate&) = default;
};

// (day number - 0.5, fraction of the day from 00:00).
SplitDate split_julian_date(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                            std::int32_t minute, double second);

// Seconds since 2000-01-01 12:00:00 of the same labelling; NaN for a
// non-finite second; whole seconds saturate at the 64-bit limits.
double j2000_seconds(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                     std::int32_t minute, double second) noexcept;

// 1.0 at 00:00 on 1 January, plus the fraction of the day.
double day_of_year(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                   std::int32_t minute, double second);

struct CivilSeconds {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    friend bool operator==(const CivilSeconds&, const CivilSeconds&) = default;
};

struct CivilDate {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The civil date of a Julian day number (the inverse of `day_number`).
CivilDate civil_date_from_day_number(std::int64_t day_number) noexcept;

// Defined for every 64-bit input (no intermediate overflows).
CivilSeconds civil_from_j2000_seconds(std::int64_t seconds) noexcept;

// (whole Julian date on a noon boundary, fraction in [0, 1)).
SplitDate split_julian_date_from_j2000_seconds(std::int64_t seconds) noexcept;

// whole + part seconds in days. A part given as a double counts as the
// decimal it prints as (0.1 s is one tenth exactly); one rounding.
double days_from_seconds(std::int64_t whole, double part);

// fs * 1e-15 correctly rounded, ties to even.
double seconds_from_femtoseconds(__int128 femtoseconds) noexcept;

double second_of_day_from_instant(const model::Instant& instant) noexcept;
double fractional_day_of_year_from_instant(const model::Instant& instant) noexcept;

// Exact seconds since J2000 of a split date, reading a fraction that sits on
// the 0.1 ns grid as that decimal; none for non-finite parts.
std::optional<exact::ExactSeconds> exact_j2000_seconds_of_split(double jd_whole, double fraction);
// The same from the exact binary values of both parts.
std::optional<exact::ExactSeconds> exact_seconds_of_split_parts(double jd_whole, double fraction);

// (jd_whole * 86400 - origin) + fraction * 86400 with a single rounding; none
// outside the fixed-point range (see the definition).
std::optional<double> seconds_from_split_exact(std::int64_t origin_s, double jd_whole, double fraction);

}  // namespace veldrian_core::astro::time::civil
