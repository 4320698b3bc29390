/*
 * Checks how civil date and time labels are validated when the seconds arrive as a double, as a
 * whole second plus femtoseconds, or as decimal text. Most tests walk a table whose rows hold the
 * input and either the normalised label or the exact error expected. The calendar and leap-second
 * rules come first, because the later tables rely on them: a second of 60 is accepted or carried
 * onward depending on the label. The integer and text tests then follow rounding and carries
 * through minute, day and year. No test changes shared state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "validate/civil.hpp"
#include "validate/field_error.hpp"

namespace v = veldrian_core::validate;
using v::FieldError;
using v::FieldErrorKind;
using v::ValidCivilFemtosecond;
using v::ValidCivilMicrosecond;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Femtoseconds in one second. Passed as the fraction it means a full extra second, which is the
// case that forces a carry.
constexpr __int128 kFs = 1'000'000'000'000'000;

// The fields are signed and wide so that rows can hold impossible labels such as hour -1 or year
// 10000. Seconds are kept apart because each entry point takes them in a different form.
struct Civil {
    std::int64_t year, month, day, hour, minute;
};

}  // namespace

TEST(Civil, CalendarDates) {
    struct Row {
        Civil date;
        bool valid;
    };
    // Years 0 to 9999 are accepted under Gregorian rules: year 0 is divisible by 400 and has a 29
    // February, while 1900 is divisible by 100 only and has none.
    const Row rows[] = {
        {{2000, 2, 29, 0, 0}, true},  {{1900, 2, 29, 0, 0}, false}, {{2023, 2, 30, 0, 0}, false},
        {{2024, 2, 29, 0, 0}, true},  {{0, 2, 29, 0, 0}, true},     {{9999, 12, 31, 0, 0}, true},
        {{10000, 1, 1, 0, 0}, false}, {{-1, 1, 1, 0, 0}, false},    {{2020, 13, 1, 0, 0}, false},
        {{2020, 0, 1, 0, 0}, false},  {{2020, 4, 31, 0, 0}, false}, {{2020, 4, 30, 0, 0}, true},
        {{2020, 1, 0, 0, 0}, false},  {{2020, 12, 31, 0, 0}, true},
    };
    for (const Row& row : rows) {
        const Civil& d = row.date;
        SCOPED_TRACE(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day));
        // Noon with zero seconds is always a valid time, so only the date can cause a refusal.
        auto got = v::civil_datetime_with_second_policy(d.year, d.month, d.day, 12, 0, 0.0, false);
        EXPECT_EQ(got.has_value(), row.valid);
        if (!row.valid) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), FieldError::invalid_civil_date("civil datetime", d.year, d.month, d.day));
        }
    }
}

TEST(Civil, LeapSecondLabels) {
    struct Row {
        Civil label;
        bool leap;
    };
    // A label qualifies when the offset between atomic time and UTC grows across the midnight that
    // follows, so only 23:59 can. This is wider than the list of whole leap seconds: a day in 1965
    // qualifies through its daily drift. An impossible date gives false, not an error.
    const Row rows[] = {
        {{2016, 12, 31, 23, 59}, true},  {{2015, 6, 30, 23, 59}, true},   {{1972, 6, 30, 23, 59}, true},
        {{1971, 12, 31, 23, 59}, true},  // 1971-12-31: the rate formula's end, then 10 s from 1972
        {{2015, 12, 31, 23, 59}, false}, {{2016, 12, 30, 23, 59}, false}, {{2016, 12, 31, 23, 58}, false},
        {{2016, 12, 31, 22, 59}, false}, {{2020, 6, 30, 23, 59}, false},
        {{1965, 3, 10, 23, 59}, true},   // the 1961-1971 history grows every day
        {{1968, 1, 31, 23, 59}, false},  // the 0.1 s step down at 1968-02-01
        {{1960, 6, 30, 23, 59}, false},  // constant before 1961
        {{2016, 12, 32, 23, 59}, false}, // no such day
    };
    for (const Row& row : rows) {
        const Civil& c = row.label;
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) +
                     " " + std::to_string(c.hour) + ":" + std::to_string(c.minute));
        EXPECT_EQ(v::is_positive_utc_leap_second_label(c.year, c.month, c.day, c.hour, c.minute), row.leap);
    }
}

TEST(Civil, SecondPolicy) {
    struct Row {
        Civil at;
        double second;
        bool forbid;
        // No value means that the row must be accepted.
        std::optional<FieldErrorKind> error;
    };
    // The upper limit is exclusive and depends on the label: below 61 in a leap-second minute,
    // below 60 elsewhere or when the flag forbids leap seconds. Checks run in a fixed order, first
    // a finite second, then the date, then the time, so a row with several faults shows which one
    // wins.
    const std::vector<Row> rows = {
        {{2016, 12, 31, 23, 59}, 60.5, false, std::nullopt},
        {{2016, 12, 31, 23, 59}, 60.0, false, std::nullopt},
        {{2016, 12, 31, 23, 59}, 59.999, false, std::nullopt},
        {{2015, 6, 30, 23, 59}, 60.0, false, std::nullopt},
        {{1972, 6, 30, 23, 59}, 60.0, false, std::nullopt},
        {{2016, 12, 31, 23, 59}, 61.0, false, FieldErrorKind::InvalidCivilTime},
        {{2016, 12, 30, 23, 59}, 60.0, false, FieldErrorKind::InvalidCivilTime},
        {{2016, 12, 31, 23, 58}, 60.0, false, FieldErrorKind::InvalidCivilTime},
        {{2016, 12, 31, 23, 59}, 60.0, true, FieldErrorKind::InvalidCivilTime},
        {{2016, 12, 31, 23, 59}, 60.5, true, FieldErrorKind::InvalidCivilTime},
        {{2016, 12, 31, 23, 59}, 59.5, true, std::nullopt},
        {{2016, 12, 31, 23, 59}, -0.5, false, FieldErrorKind::InvalidCivilTime},
        {{2016, 12, 31, 24, 0}, 0.0, false, FieldErrorKind::InvalidCivilTime},
        {{2016, 12, 31, 0, 60}, 0.0, false, FieldErrorKind::InvalidCivilTime},
        {{2016, 12, 31, -1, 0}, 0.0, false, FieldErrorKind::InvalidCivilTime},
        {{2016, 12, 31, 0, 0}, kNaN, false, FieldErrorKind::NonFinite},
        {{2023, 2, 30, 99, 99}, kNaN, false, FieldErrorKind::NonFinite},  // whatever the date
        {{2016, 12, 31, 0, 0}, INFINITY, false, FieldErrorKind::NonFinite},
        {{2023, 2, 30, 24, 0}, 0.0, false, FieldErrorKind::InvalidCivilDate},  // date before time
    };
    for (const Row& row : rows) {
        const Civil& c = row.at;
        SCOPED_TRACE(std::to_string(c.day) + " " + std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                     std::to_string(row.second) + (row.forbid ? " forbid" : ""));
        auto got = v::civil_datetime_with_second_policy(c.year, c.month, c.day, c.hour, c.minute, row.second,
                                                        row.forbid);
        if (!row.error) {
            ASSERT_TRUE(got) << got.error().message();
            // An accepted second comes back unchanged: 60.5 stays 60.5 and is not carried into the
            // next day.
            EXPECT_EQ(got->second, row.second);
            EXPECT_EQ(got->minute, static_cast<std::uint32_t>(c.minute));
            continue;
        }
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, *row.error);
        EXPECT_EQ(got.error().field_name(), "civil datetime");
        // Only time errors are compared in full. For the non-finite rows the kind alone is
        // checked, since a NaN never equals itself.
        if (*row.error == FieldErrorKind::InvalidCivilTime) {
            EXPECT_EQ(got.error(), FieldError::invalid_civil_time("civil datetime", c.hour, c.minute, row.second));
        }
    }
}

TEST(Civil, WholeFemtosecondCarries) {
    struct Row {
        Civil at;
        std::int64_t second;
        __int128 fs;
        // The last two fields split the fraction into microseconds and the femtoseconds left over:
        // 1'000'000'007 fs gives 1 and 7, and one femtosecond short of a second gives 999999 and
        // 999999999.
        ValidCivilFemtosecond expected;
    };
    // A fraction of exactly kFs is legal input and adds one second before the label is settled.
    // From 59 it gives 60, which stays only in a leap-second minute; from 60 it gives 61, which
    // never stays, so the label moves to 1 January 2017.
    const Row rows[] = {
        // Into the leap second on a leap day, into the next minute otherwise.
        {{2016, 12, 31, 23, 59}, 59, kFs, {2016, 12, 31, 23, 59, 60, 0, 0}},
        {{2016, 12, 30, 23, 59}, 59, kFs, {2016, 12, 31, 0, 0, 0, 0, 0}},
        {{2016, 12, 31, 23, 59}, 60, kFs, {2017, 1, 1, 0, 0, 0, 0, 0}},
        {{2016, 2, 29, 23, 59}, 59, kFs, {2016, 3, 1, 0, 0, 0, 0, 0}},
        {{2016, 2, 29, 10, 59}, 59, kFs, {2016, 2, 29, 11, 0, 0, 0, 0}},
        {{2016, 2, 29, 10, 14}, 59, kFs, {2016, 2, 29, 10, 15, 0, 0, 0}},
        {{2016, 2, 29, 10, 14}, 30, kFs, {2016, 2, 29, 10, 14, 31, 0, 0}},
        {{2016, 2, 29, 10, 14}, 30, 1'000'000'007, {2016, 2, 29, 10, 14, 30, 1, 7}},
        {{2016, 2, 29, 10, 14}, 0, kFs - 1, {2016, 2, 29, 10, 14, 0, 999999, 999999999}},
        {{2016, 12, 31, 23, 59}, 60, 500'000'000'000'000, {2016, 12, 31, 23, 59, 60, 500000, 0}},
    };
    for (const Row& row : rows) {
        const Civil& c = row.at;
        auto got = v::civil_datetime_with_whole_femtosecond_policy(c.year, c.month, c.day, c.hour, c.minute,
                                                                   row.second, row.fs, false);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, row.expected) << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":"
                                      << c.minute << ":" << row.second;
    }
}

TEST(Civil, WholeFemtosecondRefusals) {
    const char* f = "civil datetime";
    struct Row {
        Civil at;
        std::int64_t second;
        __int128 fs;
        bool forbid;
        FieldError expected;
    };
    // A carry can itself be refused: the last second of 9999 rolls over to 10000-01-01, and the
    // error names that date, not the one passed in. The fraction may run from 0 to kFs inclusive,
    // so kFs + 1 and -1 fall just outside on either side.
    const std::vector<Row> rows = {
        {{9999, 12, 31, 23, 59}, 59, kFs, false, FieldError::invalid_civil_date(f, 10000, 1, 1)},
        // The whole and the fraction, exact before the single rounding.
        {{2016, 1, 1, 0, 0}, 1, kFs + 1, false, FieldError::invalid_civil_time(f, 0, 0, 2.000000000000001)},
        {{2016, 1, 1, 0, 0}, 0, -1, false, FieldError::invalid_civil_time(f, 0, 0, -1e-15)},
        // The fraction is judged before the date.
        {{2023, 2, 30, 0, 0}, 0, -1, false, FieldError::invalid_civil_time(f, 0, 0, -1e-15)},
        {{2023, 2, 30, 0, 0}, 0, 0, false, FieldError::invalid_civil_date(f, 2023, 2, 30)},
        // A bad whole second is reported alone, without its fraction.
        {{2016, 1, 1, 0, 0}, 60, 250'000'000'000'000, false, FieldError::invalid_civil_time(f, 0, 0, 60.0)},
        {{2016, 1, 1, 0, 0}, -1, 500'000'000'000'000, false, FieldError::invalid_civil_time(f, 0, 0, -1.0)},
        {{2016, 12, 31, 23, 59}, 60, 0, true, FieldError::invalid_civil_time(f, 23, 59, 60.0)},
        {{2016, 12, 31, 24, 0}, 0, 0, false, FieldError::invalid_civil_time(f, 24, 0, 0.0)},
    };
    for (const Row& row : rows) {
        const Civil& c = row.at;
        auto got = v::civil_datetime_with_whole_femtosecond_policy(c.year, c.month, c.day, c.hour, c.minute,
                                                                   row.second, row.fs, row.forbid);
        ASSERT_FALSE(got) << row.expected.message();
        EXPECT_EQ(got.error(), row.expected) << got.error().message();
    }
    // Counts far outside 128-bit products still report, not overflow.
    const __int128 huge = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
    auto got = v::civil_datetime_with_whole_femtosecond_policy(2016, 1, 1, 0, 0, 1000, huge, false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, FieldErrorKind::InvalidCivilTime);
    // The count is about 1.7e38 fs, or 1.7e23 s. Doubles of that size lie about 3.4e7 apart, so
    // the extra 1000 s vanishes and the tolerance spans some 30 steps.
    EXPECT_NEAR(got.error().second, 1.7014118346046923e23, 1e9);
}

TEST(Civil, SecondsTexts) {
    const char* f = "civil datetime";
    // Femtosecond resolution.
    auto fine = v::civil_datetime_with_femtosecond_policy(2020, 1, 2, 3, 4, " 5.000000000000000123 ", false);
    ASSERT_TRUE(fine);
    EXPECT_EQ(*fine, (ValidCivilFemtosecond{2020, 1, 2, 3, 4, 5, 0, 0}));
    fine = v::civil_datetime_with_femtosecond_policy(2020, 1, 2, 3, 4, "5.0000000000000005", false);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->femtosecond, 1u);  // half up on the 16th digit
    // Text keeps digits that a double would lose: near 12, neighbouring doubles are about 1.8 fs
    // apart. The fifteen decimals split into 123456 us and 789012345 fs.
    fine = v::civil_datetime_with_femtosecond_policy(2020, 1, 2, 3, 4, "12.123456789012345", false);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->microsecond, 123456u);
    EXPECT_EQ(fine->femtosecond, 789012345u);

    struct Refusal {
        const char* text;
        // Selects the entry point: true for microsecond resolution, false for femtosecond
        // resolution.
        bool micro;
        FieldError expected;
    };
    // The syntax is strict: exponents and a trailing point are parse errors. A minus sign before a
    // zero with decimals is reported as minus one unit of the resolution in use, so the same text
    // "-0.0" gives -1e-15 in one function and -0.000001 in the other.
    const std::vector<Refusal> refusals = {
        {"   ", false, FieldError::missing(f)},
        {"", true, FieldError::missing(f)},
        {"12.5e0", false, FieldError::float_parse(f, "12.5e0")},
        {" 7. ", true, FieldError::float_parse(f, "7.")},  // the trimmed text
        {"-0.0", false, FieldError::invalid_civil_time(f, 3, 4, -1e-15)},
        {"-0.0", true, FieldError::invalid_civil_time(f, 3, 4, -0.000001)},
        {"-1.5", true, FieldError::invalid_civil_time(f, 3, 4, -1.0)},
        {"61", true, FieldError::invalid_civil_time(f, 3, 4, 61.0)},
    };
    for (const Refusal& row : refusals) {
        SCOPED_TRACE(std::string(row.text) + (row.micro ? " micro" : " femto"));
        if (row.micro) {
            auto got = v::civil_datetime_with_decimal_second_policy(2020, 1, 2, 3, 4, row.text, false);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), row.expected) << got.error().message();
        } else {
            auto got = v::civil_datetime_with_femtosecond_policy(2020, 1, 2, 3, 4, row.text, false);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), row.expected) << got.error().message();
        }
    }
}

TEST(Civil, MicrosecondRounding) {
    struct Row {
        Civil at;
        const char* text;
        ValidCivilMicrosecond expected;
    };
    // Rounding is half up at the seventh decimal, so 12.0000005 gains a microsecond and
    // 12.0000004999 does not. It happens before the label is settled: 59.9999995 becomes 60, which
    // moves to 03:05:00 on an ordinary day but stays as second 60 at the end of 2016. A bare "-0"
    // has no decimals and is accepted as zero.
    const Row rows[] = {
        {{2020, 1, 2, 3, 4}, "12.0000005", {2020, 1, 2, 3, 4, 12, 1}},
        {{2020, 1, 2, 3, 4}, "12.0000004999", {2020, 1, 2, 3, 4, 12, 0}},
        {{2020, 1, 2, 3, 4}, "59.9999995", {2020, 1, 2, 3, 5, 0, 0}},
        {{2016, 12, 31, 23, 59}, "59.9999995", {2016, 12, 31, 23, 59, 60, 0}},
        {{2016, 12, 31, 23, 59}, "60.9999995", {2017, 1, 1, 0, 0, 0, 0}},
        {{2020, 1, 2, 3, 4}, "-0", {2020, 1, 2, 3, 4, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Civil& c = row.at;
        auto got = v::civil_datetime_with_decimal_second_policy(c.year, c.month, c.day, c.hour, c.minute, row.text,
                                                                false);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, row.expected);
    }
    // With leap seconds shut out the same carry leaves the minute.
    auto forbidden = v::civil_datetime_with_decimal_second_policy(2016, 12, 31, 23, 59, "59.9999995", true);
    ASSERT_TRUE(forbidden);
    EXPECT_EQ(*forbidden, (ValidCivilMicrosecond{2017, 1, 1, 0, 0, 0, 0}));
}
