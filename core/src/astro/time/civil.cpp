/*
 * Converts between civil dates, Julian dates split into two parts, and seconds counted from J2000,
 * noon on 1 January 2000. Calendar work goes through an integer day number, the Julian day that
 * begins at noon of the civil date, and the offsets of 0.5 day or 43200 s move between that noon
 * and midnight. Divisions floor instead of truncating, so times before the epoch fall on the right
 * day. Where precision matters, sums are formed in integer or exact arithmetic and turned into a
 * double at the end. The functions share no state.
 */
#include "astro/time/civil.hpp"

#include "astro/math/integer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veldrian_core::astro::time::civil {
namespace {

using exact::ExactSeconds;
using exact::i128;
using exact::u128;

using astro::math::floor_div;
using astro::math::floor_mod;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) {
        // Addition overflows only when both operands have the same sign, so the sign of b alone
        // tells the direction.
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return out;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) {
        // Neither operand can be zero after an overflow, so differing signs mean a negative
        // product.
        return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
    }
    return out;
}

std::int64_t saturating_trunc_i64(double x) noexcept {
    constexpr double kTwo63 = 9223372036854775808.0;
    if (std::isnan(x)) return 0;
    // The bounds are uneven because 2^63 does not fit in 64 bits while -2^63 does. Converting a
    // double outside the range would be undefined behaviour.
    if (x >= kTwo63) return std::numeric_limits<std::int64_t>::max();
    if (x < -kTwo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// The exact product of a value and a small positive integer.
ExactSeconds times(ExactSeconds value, std::uint64_t factor) {
    value.magnitude.mul_small(factor);
    return value;
}

}  // namespace

// The year is counted from March, so a leap day falls at its end: March gives m = 0, and January
// and February belong to the year before. For 2000-01-01, y = 1999 and m = 10, and the sum is
// 2452653 + 306 + 1 - 51 - 1364 = 2451545. The day is simply added, so 32 January equals 1
// February.
std::int64_t day_number(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
    const std::int64_t y = month < 3 ? year - 1 : year;
    const std::int64_t m = floor_mod(month + 9, 12);
    return floor_div(1461 * (y + 4716), 4) + floor_div(153 * m + 2, 5) + day -
           floor_div(3 * floor_div(y + 4900, 100), 4) - 1364;
}

SplitDate split_julian_date(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                            std::int32_t minute, double second) {
    const std::int64_t n = day_number(year, month, day);
    // The first part is the midnight that starts the date, half a day before its Julian day
    // number. Noon on 2000-01-01 gives 2451544.5 and 0.5.
    return SplitDate{static_cast<double>(n) - 0.5,
                     days_from_seconds(std::int64_t{hour} * 3600 + std::int64_t{minute} * 60, second)};
}

double j2000_seconds(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                     std::int32_t minute, double second) noexcept {
    if (!std::isfinite(second)) return std::numeric_limits<double>::quiet_NaN();
    // Whole seconds are summed as integers and the fraction is added last, so it is not lost in
    // the intermediate sums.
    const double whole_second = std::trunc(second);
    std::int64_t w = saturating_trunc_i64(whole_second);
    w = saturating_add(w, std::int64_t{hour} * 3600 + std::int64_t{minute} * 60);
    const std::int64_t n = day_number(year, month, day);
    // The day number refers to noon, so 43200 s are taken off to reach midnight. For 2000-01-01
    // 12:00:00 the day term is 0 - 43200 and the clock term 43200, which gives 0.
    w = saturating_add(w, saturating_add(saturating_mul(n - kJ2000DayNumber, 86400), -43200));
    return (second - whole_second) + static_cast<double>(w);
}

double day_of_year(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                   std::int32_t minute, double second) {
    const std::int64_t n = day_number(year, month, day);
    const std::int64_t n1 = day_number(year, 1, 1);
    // The count starts at one: midnight on 1 January is 1.0 and noon on 1 February is 32.5.
    return days_from_seconds((n - n1 + 1) * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60,
                             second);
}

// The inverse of day_number. For 2451545, l starts at 2520114 and n is 68; l becomes 36465, i is
// 99, l becomes 337 and j is 11. That gives d = 1, k = 1, m = 1 and y = 100 * 19 + 99 + 1 = 2000.
CivilDate civil_date_from_day_number(std::int64_t day_number) noexcept {
    // Floor division keeps the arithmetic defined for day numbers before the
    // algorithm's natural range, and the clamp keeps 4000 * L inside 64 bits;
    // such dates are far outside any valid year either way.
    constexpr std::int64_t kLimit = std::int64_t{1} << 50;
    std::int64_t l = std::clamp(day_number, -kLimit, kLimit) + 68569;
    const std::int64_t n = floor_div(4 * l, 146097);
    l = l - floor_div(146097 * n + 3, 4);
    const std::int64_t i = floor_div(4000 * (l + 1), 1461001);
    l = l - floor_div(1461 * i, 4) + 31;
    const std::int64_t j = floor_div(80 * l, 2447);
    const std::int64_t d = l - floor_div(2447 * j, 80);
    // k is 1 when j is 11 or more, which are January and February; it takes twelve off the month
    // and carries one into the year.
    const std::int64_t k = floor_div(j, 11);
    const std::int64_t m = j + 2 - 12 * k;
    const std::int64_t y = 100 * (n - 49) + i + k;
    return CivilDate{y, m, d};
}

CivilSeconds civil_from_j2000_seconds(std::int64_t seconds) noexcept {
    // s + 43200 could overflow at the top of the range: split first, shift
    // the remainder afterwards.
    std::int64_t d = floor_div(seconds, 86400);
    std::int64_t r = floor_mod(seconds, 86400) + 43200;
    // Past midnight the date moves on by one: 43200 s after J2000 gives r = 86400, which becomes
    // 00:00:00 on 2 January. One second before J2000 gives d = -1 and r = 129599, which becomes
    // 11:59:59 on 1 January.
    if (r >= 86400) {
        r -= 86400;
        d += 1;
    }
    const CivilDate date = civil_date_from_day_number(d + kJ2000DayNumber);
    return CivilSeconds{date.year, date.month, date.day, r / 3600, (r % 3600) / 60, r % 60};
}

SplitDate split_julian_date_from_j2000_seconds(std::int64_t seconds) noexcept {
    const std::int64_t d = floor_div(seconds, 86400);
    const std::int64_t r = floor_mod(seconds, 86400);
    // The whole part here is a noon, unlike the midnight that split_julian_date gives, and the
    // fraction lies from 0 up to but not including 1.
    return SplitDate{static_cast<double>(kJ2000DayNumber + d), static_cast<double>(r) / kSecondsPerDay};
}

double days_from_seconds(std::int64_t whole, double part) {
    constexpr double kTwo52 = 4503599627370496.0;
    // For a whole number of seconds the sum is formed in 128 bits and cannot overflow. Below 2^53
    // it converts to a double exactly, so the division is the only rounding.
    if (std::fabs(part) < kTwo52 && std::trunc(part) == part) {
        const i128 sum = static_cast<i128>(whole) + static_cast<i128>(static_cast<std::int64_t>(part));
        constexpr i128 kTwo53 = static_cast<i128>(1) << 53;
        if (sum > -kTwo53 && sum < kTwo53) return static_cast<double>(static_cast<std::int64_t>(sum)) / kSecondsPerDay;
    }
    // A fractional part is taken as its shortest decimal, so 0.1 counts as one tenth and not as
    // the binary value next to it.
    const auto decimal = ExactSeconds::from_shortest_decimal(part);
    if (!decimal) return (part + static_cast<double>(whole)) / kSecondsPerDay;
    const ExactSeconds total = ExactSeconds::add(ExactSeconds::from_i128(whole), *decimal);
    return ExactSeconds::div_to_f64(total, 86400);
}

double seconds_from_femtoseconds(__int128 femtoseconds) noexcept {
    // Zero has to leave here, since the loop that shifts the top bit into place would never end.
    if (femtoseconds == 0) return 0.0;
    const bool negative = femtoseconds < 0;
    u128 magnitude = exact::unsigned_abs(femtoseconds);
    // Bring the top bit to position 127 so the quotient keeps more than 54
    // significant bits; then a sticky low bit rounds the conversion exactly.
    int shift = 0;
    while ((magnitude >> 127) == 0) {
        magnitude <<= 1;
        ++shift;
    }
    // 10^15 is 5^15 * 2^15, so only 5^15 needs a division and the power of two goes into the ldexp
    // exponent. For 10^15 fs the shift is 78, the quotient 2^93 and the result 1.0.
    constexpr u128 kFivePow15 = 30517578125ULL;
    u128 quotient = magnitude / kFivePow15;
    if (magnitude % kFivePow15 != 0) quotient |= 1;
    const double value = std::ldexp(static_cast<double>(quotient), -15 - shift);
    return negative ? -value : value;
}

double second_of_day_from_instant(const model::Instant& instant) noexcept {
    if (const auto* split = std::get_if<model::JulianDateSplit>(&instant.repr)) {
        // A Julian day begins at noon; adding half a day makes the floor fall on midnight.
        const double x = (split->jd_whole + 0.5) + split->fraction;
        return (x - std::floor(x)) * kSecondsPerDay;
    }
    const i128 count = std::get<model::Nanos>(instant.repr).count;
    constexpr i128 kDayNs = static_cast<i128>(86400) * 1000000000;
    constexpr i128 kHalfDayNs = static_cast<i128>(43200) * 1000000000;
    // The remainder takes the sign of the count, so negative ones are lifted by a day. It then
    // counts from noon and is turned by half a day: count 0 gives 43200 s, and -1 ns gives a
    // nanosecond less.
    i128 r = count % kDayNs;
    if (r < 0) r += kDayNs;
    r = r < kHalfDayNs ? r + kHalfDayNs : r - kHalfDayNs;
    return static_cast<double>(static_cast<std::int64_t>(r)) / 1e9;
}

double fractional_day_of_year_from_instant(const model::Instant& instant) noexcept {
    double jd = 0.0;
    if (const auto* split = std::get_if<model::JulianDateSplit>(&instant.repr)) {
        jd = split->jd_whole + split->fraction;
    } else {
        jd = static_cast<double>(std::get<model::Nanos>(instant.repr).count) / 1e9 / kSecondsPerDay + kJ2000Jd;
    }
    const double shifted = jd + 0.5;
    const double n_floor = std::floor(shifted);
    const double fraction = shifted - n_floor;
    // A NaN becomes day 0 here, which keeps the integer steps defined; it still reaches the result
    // through the fraction.
    const std::int64_t n = saturating_trunc_i64(n_floor);
    const CivilDate date = civil_date_from_day_number(n);
    const std::int64_t n1 = day_number(date.year, 1, 1);
    return static_cast<double>(n - n1 + 1) + fraction;
}

// A split at midnight whose fraction is the double nearest to a multiple of 1e-10 s is read as
// that decimal. Other splits, those with a noon whole part among them, are taken at their exact
// binary values.
std::optional<ExactSeconds> exact_j2000_seconds_of_split(double jd_whole, double fraction) {
    const double x = jd_whole + 0.5;
    if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) < 1e9 && fraction >= 0.0 && fraction < 1.0) {
        constexpr double kTenthNanosPerDay = 8.64e14;
        const double c = std::round(fraction * kTenthNanosPerDay);
        // Negative zero is kept off the grid, and the upper bound stops a fraction just under 1
        // from rounding to a full day.
        const bool on_grid = c == 0.0 ? (fraction == 0.0 && !std::signbit(fraction))
                                      : (c <= 863999999999999.0 && fraction == c / kTenthNanosPerDay);
        if (on_grid) {
            // (x - 2451545.5) * 86400 s + c * 1e-10 s, in units of 1e-10 s.
            const i128 half_days = static_cast<i128>(static_cast<std::int64_t>(x)) * 2 - 4903091;
            const i128 units = half_days * 43200 * static_cast<i128>(10000000000LL) +
                               static_cast<i128>(static_cast<std::int64_t>(c));
            return ExactSeconds::from_scaled_decimal(units, 10);
        }
    }
    return exact_seconds_of_split_parts(jd_whole, fraction);
}

std::optional<ExactSeconds> exact_seconds_of_split_parts(double jd_whole, double fraction) {
    const auto whole = ExactSeconds::from_f64(jd_whole);
    const auto part = ExactSeconds::from_f64(fraction);
    if (!whole || !part) return std::nullopt;
    const ExactSeconds days = ExactSeconds::sub(*whole, ExactSeconds::from_i128(kJ2000DayNumber));
    return ExactSeconds::add(times(days, 86400), times(*part, 86400));
}

// origin_s is on the scale of jd_whole * 86400, not seconds from J2000; J2000 itself would be
// 211813488000. Input outside the limits gives no value.
std::optional<double> seconds_from_split_exact(std::int64_t origin_s, double jd_whole, double fraction) {
    if (!std::isfinite(jd_whole) || !std::isfinite(fraction)) return std::nullopt;
    constexpr double kTwo27 = 134217728.0;
    if (std::fabs(jd_whole) >= kTwo27 || std::fabs(fraction) >= kTwo27) return std::nullopt;
    constexpr std::int64_t kTwo46 = std::int64_t{1} << 46;
    if (origin_s >= kTwo46 || origin_s <= -kTwo46) return std::nullopt;
    // The whole part must sit on the 2^-80 s grid: jd_whole * 86400 =
    // m * 675 * 2^(e + 7) with m odd after trimming.
    if (jd_whole != 0.0) {
        int exponent = 0;
        const double mantissa = std::frexp(jd_whole, &exponent);
        std::int64_t m = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
        int e = exponent - 53;
        // Ends because m is not zero. For 2451544.5 it stops at m = 4903089 and e = -1, and e + 7
        // = 6 is well above the limit.
        while ((m & 1) == 0) {
            m >>= 1;
            ++e;
        }
        if (e + 7 < -80) return std::nullopt;
    }
    const ExactSeconds whole = times(*ExactSeconds::from_f64(jd_whole), 86400);
    const ExactSeconds origin = ExactSeconds::from_i128(origin_s);
    // When the whole part cancels the origin, one multiplication gives the result and the exact
    // sum is not needed.
    if (exact::compare_exact(whole, origin) == 0) return fraction * kSecondsPerDay;
    const ExactSeconds part = times(*ExactSeconds::from_f64(fraction), 86400);
    return ExactSeconds::div_to_f64(ExactSeconds::add(ExactSeconds::sub(whole, origin), part), 1);
}

}  // namespace veldrian_core::astro::time::civil
