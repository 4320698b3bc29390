/*
 * Turns calendar dates into week counts and into seconds within a week. Both public functions
 * reject impossible dates through the same Gregorian month-length check, then part ways: the week
 * is a day-number difference from the scale's epoch, while the seconds come from a weekday formula
 * that needs neither epoch nor scale. No state is kept.
 */
#include "astro/time/gnss.hpp"

#include <limits>

#include "astro/time/civil.hpp"

namespace veldrian_core::astro::time::gnss {
namespace {

bool is_leap_year(std::int64_t year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int64_t days_in_month(std::int64_t year, std::int64_t month) noexcept {
    switch (month) {
        case 4: case 6: case 9: case 11: return 30;
        case 2: return is_leap_year(year) ? 29 : 28;
        default: return 31;
    }
}

bool valid_date(std::int64_t year, std::int64_t month, std::int64_t day) noexcept {
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

}  // namespace

std::optional<std::uint32_t> week_from_calendar(TimeScale scale, std::int64_t year, std::int64_t month,
                                                std::int64_t day) noexcept {
    if (month < 1 || month > 12) return std::nullopt;
    // Bounds the year before it reaches the day-number call; the seconds-of-week path reduces the
    // year modulo 400 instead.
    if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    if (!valid_date(year, month, day)) return std::nullopt;
    std::int64_t epoch = 0;
    switch (scale) {
        case TimeScale::Gpst:
        case TimeScale::Gst:
        case TimeScale::Qzsst: epoch = 2444245; break;  // 1980-01-06
        case TimeScale::Bdt: epoch = 2453737; break;    // 2006-01-01
        default: return std::nullopt;
    }
    const std::int64_t days = civil::day_number(year, month, day) - epoch;
    if (days < 0) return std::nullopt;
    // Keeps the week below 2^32, so the cast cannot wrap.
    if (days >= 7 * (std::int64_t{1} << 32)) return std::nullopt;
    return static_cast<std::uint32_t>(days / 7);
}

std::optional<double> seconds_of_week_from_calendar(std::int64_t year, std::int64_t month, std::int64_t day,
                                                    std::int64_t hour, std::int64_t minute,
                                                    std::int64_t second) noexcept {
    if (!valid_date(year, month, day)) return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return std::nullopt;
    static constexpr std::int64_t kMonthOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // Only the year modulo 400 matters for the weekday; this keeps the
    // arithmetic small for any year.
    std::int64_t y = year % 400;
    if (y < 0) y += 400;
    // The extra 400 years are exactly 20871 weeks, so the weekday stays the same while y stays
    // positive for the truncating divisions below.
    y = y - (month < 3 ? 1 : 0) + 400;
    // 0 is Sunday. For 1980-01-06, y is 380 - 1 + 400 = 779, and 779 + 194 - 7 + 1 + 0 + 6 = 973 =
    // 139 * 7, so w is 0.
    const std::int64_t w = (y + y / 4 - y / 100 + y / 400 + kMonthOffset[month - 1] + day) % 7;
    return static_cast<double>(w * 86400 + (hour * 3600 + minute * 60 + second));
}

}  // namespace veldrian_core::astro::time::gnss
