/*
 * Validates civil dates and times and returns them with narrowed field types, or a FieldError
 * saying whether the date or the time was wrong. Seconds arrive as a double, as whole seconds plus
 * femtoseconds, or as decimal text. Both text forms are split into whole and fraction and then go
 * through the whole-femtosecond function, which alone carries a full second into the next minute,
 * day or year. A second of 60 passes only where the leap-second table shows an inserted second and
 * the caller has not forbidden it.
 */
#include "validate/civil.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "astro/time/leap_seconds.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::validate {
namespace {

// 128 bits are needed because whole seconds are multiplied by this: from 9224 seconds on, the
// product no longer fits in 64 bits.
constexpr __int128 kFemtoPerSecond = 1'000'000'000'000'000;
constexpr __int128 kFemtoPerMicro = 1'000'000'000;

bool is_gregorian_leap_year(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A month outside 1 to 12 would also get 31 days, so the month must be checked first.
std::int64_t month_length(std::int64_t year, std::int64_t month) {
    switch (month) {
        case 2: return is_gregorian_leap_year(year) ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11: return 30;
        default: return 31;
    }
}

bool is_valid_clock(std::int64_t hour, std::int64_t minute) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

// Day number N of a valid proleptic Gregorian date; 0h of it is JD N - 0.5.
std::int64_t day_number(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Every term is non-negative for years 0 to 9999, so integer division
    // is the floor.
    const std::int64_t a = year + 4716 - (month < 3 ? 1 : 0);
    // Months are counted from March as 0 to February as 11, with January and February in the
    // preceding year, so a leap day falls at the end of the counted year. For 2000-01-01, a is
    // 6715 and m is 10, and the sum is 1 + 2452653 + 306 - 51 - 1364 = 2451545, so 0h is JD
    // 2451544.5.
    const std::int64_t m = (month + 9) % 12;
    return day + (1461 * a) / 4 + (153 * m + 2) / 5 - (3 * ((a + 184) / 100)) / 4 - 1364;
}

// The exact value n / 1e15 rounded once to the nearest double: the decimal
// text is handed to from_chars, which rounds correctly.
double femto_count_to_seconds(__int128 n) {
    const bool negative = n < 0;
    // The smallest 128-bit value has no positive counterpart, so one is added before the negation
    // and again after the conversion to unsigned.
    unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-(n + 1)) + 1
                                           : static_cast<unsigned __int128>(n);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    // Sixteen digits leave at least one before the point: 500000000000000 becomes 0500000000000000
    // and then 0.500000000000000.
    if (digits.size() < 16) digits.insert(0, 16 - digits.size(), '0');
    std::string text = negative ? "-" : "";
    text += digits.substr(0, digits.size() - 15);
    text += '.';
    text += digits.substr(digits.size() - 15);
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The second reported for a fraction outside [0, 1e15]: the whole and the
// fraction together, exactly where 128 bits hold them.
double reported_second(std::int64_t second, __int128 femtoseconds) {
    // Any 64-bit second times 1e15 fits in 128 bits, so only the addition can overflow. Second 5
    // with 2e15 femtoseconds is reported as 7.0.
    __int128 scaled = static_cast<__int128>(second) * kFemtoPerSecond;
    __int128 total = 0;
    if (__builtin_add_overflow(scaled, femtoseconds, &total)) {
        return static_cast<double>(second) + static_cast<double>(femtoseconds) / 1e15;
    }
    return femto_count_to_seconds(total);
}

FieldError invalid_time(std::int64_t hour, std::int64_t minute, double second) {
    return FieldError::invalid_civil_time(kCivilDatetimeField, hour, minute, second);
}

// Text of nothing but white space counts as missing, not as a malformed number.
std::expected<std::string_view, FieldError> trimmed_seconds(std::string_view text) {
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::unexpected(FieldError::missing(kCivilDatetimeField));
    return trimmed;
}

}  // namespace

bool is_valid_civil_date(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (year < 0 || year > 9999 || month < 1 || month > 12) return false;
    return day >= 1 && day <= month_length(year, month);
}

// Compares the leap-second count at the start of the day with that at the next midnight. The count
// rose at the end of 31 December 2016, so 23:59 on that day qualifies and 23:59 a day earlier does
// not. Only a rise counts, and an invalid date gives false.
bool is_positive_utc_leap_second_label(std::int64_t year, std::int64_t month, std::int64_t day,
                                       std::int64_t hour, std::int64_t minute) {
    if (hour != 23 || minute != 59) return false;
    if (!is_valid_civil_date(year, month, day)) return false;
    const double midnight_jd = static_cast<double>(day_number(year, month, day)) - 0.5;
    using astro::time::find_leap_seconds_in_table;
    return find_leap_seconds_in_table(midnight_jd + 1.0) > find_leap_seconds_in_table(midnight_jd);
}

std::expected<ValidCivilSecond, FieldError> civil_datetime_with_second_policy(
    std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
    double second, bool forbid_leap_second) {
    if (!std::isfinite(second)) return std::unexpected(FieldError::non_finite(kCivilDatetimeField));
    if (!is_valid_civil_date(year, month, day)) {
        return std::unexpected(FieldError::invalid_civil_date(kCivilDatetimeField, year, month, day));
    }
    const bool clock = is_valid_clock(hour, minute);
    bool accepted = false;
    // Ordinary seconds never consult the leap-second table. A negative second lands in the other
    // branch and fails its lower bound there.
    if (second >= 0.0 && second < 60.0) {
        accepted = clock;
    } else {
        accepted = !forbid_leap_second && clock && second >= 60.0 && second < 61.0 &&
                   is_positive_utc_leap_second_label(year, month, day, hour, minute);
    }
    if (!accepted) return std::unexpected(invalid_time(hour, minute, second));
    // The casts to unsigned lose nothing, since the date and clock checks have excluded negative
    // and large values.
    return ValidCivilSecond{year,
                            static_cast<std::uint32_t>(month),
                            static_cast<std::uint32_t>(day),
                            static_cast<std::uint32_t>(hour),
                            static_cast<std::uint32_t>(minute),
                            second};
}

std::expected<ValidCivilFemtosecond, FieldError> civil_datetime_with_whole_femtosecond_policy(
    std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
    std::int64_t second, __int128 femtoseconds, bool forbid_leap_second) {
    // The fraction is judged before the date, so a bad fraction on a bad
    // date reports the time.
    if (femtoseconds < 0 || femtoseconds > kFemtoPerSecond) {
        return std::unexpected(invalid_time(hour, minute, reported_second(second, femtoseconds)));
    }
    if (!is_valid_civil_date(year, month, day)) {
        return std::unexpected(FieldError::invalid_civil_date(kCivilDatetimeField, year, month, day));
    }
    const bool leap = !forbid_leap_second && is_positive_utc_leap_second_label(year, month, day, hour, minute);
    const bool clock = is_valid_clock(hour, minute);
    // The whole second is judged before the carry, so 59 plus a full fraction passes on any
    // minute, but a written 60 needs a leap-second label.
    const bool whole_ok = clock && ((second >= 0 && second <= 59) || (second == 60 && leap));
    if (!whole_ok) return std::unexpected(invalid_time(hour, minute, static_cast<double>(second)));

    if (femtoseconds == kFemtoPerSecond) {
        second += 1;
        femtoseconds = 0;
    }
    // A count of 123456789012345 femtoseconds is stored as 123456 microseconds and 789012345
    // femtoseconds.
    ValidCivilFemtosecond out{year,
                              static_cast<std::uint32_t>(month),
                              static_cast<std::uint32_t>(day),
                              static_cast<std::uint32_t>(hour),
                              static_cast<std::uint32_t>(minute),
                              static_cast<std::uint32_t>(second),
                              static_cast<std::uint32_t>(femtoseconds / kFemtoPerMicro),
                              static_cast<std::uint32_t>(femtoseconds % kFemtoPerMicro)};
    // Without a carry this returns for every accepted input. A carry from 59 to 60 also stays here
    // on a leap-second label, as it is then the inserted second itself; elsewhere 60, or 61 after
    // a leap second, rolls over.
    if (second < 60 || (second == 60 && leap)) return out;

    // The carry ran past the end of the minute: the first instant of the
    // next one.
    out.second = 0;
    out.microsecond = 0;
    out.femtosecond = 0;
    // Each field is reset only when it overflows, and the next larger one is then raised:
    // 2023-12-31 23:59:59 plus a full second becomes 2024-01-01 00:00:00.
    if (++out.minute < 60) return out;
    out.minute = 0;
    if (++out.hour < 24) return out;
    out.hour = 0;
    if (++out.day <= month_length(out.year, out.month)) return out;
    out.day = 1;
    if (++out.month <= 12) return out;
    out.month = 1;
    if (++out.year <= 9999) return out;
    // The carry from the last second of 9999 leaves the supported years, so the error reports the
    // date 10000-01-01.
    return std::unexpected(FieldError::invalid_civil_date(kCivilDatetimeField, out.year, 1, 1));
}

// The text is parsed before the date is looked at, so unreadable seconds on a bad date report the
// seconds.
std::expected<ValidCivilFemtosecond, FieldError> civil_datetime_with_femtosecond_policy(
    std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
    std::string_view seconds_text, bool forbid_leap_second) {
    auto trimmed = trimmed_seconds(seconds_text);
    if (!trimmed) return std::unexpected(std::move(trimmed.error()));
    auto split = decimal_second_to_subseconds(*trimmed, 15);
    if (!split) return std::unexpected(std::move(split.error()));
    return civil_datetime_with_whole_femtosecond_policy(year, month, day, hour, minute, split->whole_s,
                                                        split->subseconds, forbid_leap_second);
}

std::expected<ValidCivilMicrosecond, FieldError> civil_datetime_with_decimal_second_policy(
    std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
    std::string_view seconds_text, bool forbid_leap_second) {
    auto trimmed = trimmed_seconds(seconds_text);
    if (!trimmed) return std::unexpected(std::move(trimmed.error()));
    auto split = decimal_second_to_subseconds(*trimmed, 6);
    if (!split) return std::unexpected(std::move(split.error()));
    // A 6-digit count is far below 128-bit limits, so the scaling is exact.
    auto fine = civil_datetime_with_whole_femtosecond_policy(year, month, day, hour, minute, split->whole_s,
                                                             split->subseconds * kFemtoPerMicro,
                                                             forbid_leap_second);
    if (!fine) return std::unexpected(std::move(fine.error()));
    // The femtosecond field is dropped without loss: the fraction was a multiple of 1e9
    // femtoseconds, so that field is 0.
    return ValidCivilMicrosecond{fine->year, fine->month,  fine->day,        fine->hour,
                                 fine->minute, fine->second, fine->microsecond};
}

}  // namespace veldrian_core::validate
