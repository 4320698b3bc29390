// Which civil dates and times of day exist, when a second of 60 is a real
// leap second, and how a seconds text becomes an exact whole-second and
// sub-second pair. Every refusal is a FieldError on "civil datetime".
//
// Calendar: proleptic Gregorian, years 0 to 9999 (year 0 is a leap year).
// A second label of 60 exists only at 23:59 of a UTC day at whose end the
// embedded TAI-UTC history steps up; `forbid_leap_second` shuts it out for
// continuous scales.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "validate/field_error.hpp"

namespace veldrian_core::validate {

// The field every refusal here names.
inline constexpr const char* kCivilDatetimeField = "civil datetime";

struct ValidCivilSecond {
    std::int64_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    double second = 0.0;
    friend bool operator==(const ValidCivilSecond&, const ValidCivilSecond&) = default;
};

struct ValidCivilMicrosecond {
    std::int64_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;       // 60 only on a positive leap second
    std::uint32_t microsecond = 0;  // 0 to 999999
    friend bool operator==(const ValidCivilMicrosecond&, const ValidCivilMicrosecond&) = default;
};

// The exact instant within the minute is
// second + microsecond / 1e6 + femtosecond / 1e15.
struct ValidCivilFemtosecond {
    std::int64_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;        // 60 only on a positive leap second
    std::uint32_t microsecond = 0;   // 0 to 999999
    std::uint32_t femtosecond = 0;   // 0 to 999999999, below the microsecond
    friend bool operator==(const ValidCivilFemtosecond&, const ValidCivilFemtosecond&) = default;
};

// Whether the date exists in the calendar above.
bool is_valid_civil_date(std::int64_t year, std::int64_t month, std::int64_t day);

// True at 23:59 of a day whose TAI-UTC at the next midnight exceeds the
// value at its own midnight. A date outside the calendar has no leap
// second.
bool is_positive_utc_leap_second_label(std::int64_t year, std::int64_t month, std::int64_t day,
                                       std::int64_t hour, std::int64_t minute);

// Float seconds: [0, 60), or [60, 61) on a leap-second label.
std::expected<ValidCivilSecond, FieldError> civil_datetime_with_second_policy(
    std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
    double second, bool forbid_leap_second);

// A whole second with a femtosecond count in [0, 1e15]; a full 1e15 carries
// into the next second (and, past the end of the minute, to the start of the
// next minute).
std::expected<ValidCivilFemtosecond, FieldError> civil_datetime_with_whole_femtosecond_policy(
    std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
    std::int64_t second, __int128 femtoseconds, bool forbid_leap_second);

// A seconds text split exactly at 15 fraction digits (half up on the 16th).
std::expected<ValidCivilFemtosecond, FieldError> civil_datetime_with_femtosecond_policy(
    std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
    std::string_view seconds_text, bool forbid_leap_second);

// A seconds text rounded to the microsecond (half up on the 7th digit).
std::expected<ValidCivilMicrosecond, FieldError> civil_datetime_with_decimal_second_policy(
    std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
    std::string_view seconds_text, bool forbid_leap_second);

}  // namespace veldrian_core::validate
