#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

#include "astro/time/model.hpp"
#include "astro/time/time_scale.hpp"
#include "rinex_clock/civil.hpp"

namespace rc = veldrian_core::rinex_clock;
using veldrian_core::astro::time::TimeScale;
using veldrian_core::astro::time::model::Instant;
using veldrian_core::astro::time::model::JulianDateSplit;
using veldrian_core::astro::time::model::Nanos;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Fields {
    std::int32_t year;
    std::uint8_t month, day, hour, minute;
    double second;
};

std::optional<Instant> to_instant(TimeScale scale, const Fields& f) {
    return rc::civil_to_clock_instant(scale, f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::optional<double> to_gps_seconds(const Fields& f) {
    return rc::civil_to_gps_seconds(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

}  // namespace

TEST(RinexClockCivil, AcceptedFieldsSplitAtTheCivilDay) {
    struct Row {
        TimeScale scale;
        Fields fields;
        double jd_whole;
        double fraction;
    };
    const Row rows[] = {
        {TimeScale::Gpst, {2020, 1, 1, 12, 0, 0.0}, 2458849.5, 0.5},
        {TimeScale::Gpst, {1980, 1, 6, 0, 0, 0.0}, 2444244.5, 0.0},
        {TimeScale::Utc, {1, 1, 1, 0, 0, 0.0}, 1721425.5, 0.0},
        {TimeScale::Tai, {9999, 12, 31, 18, 0, 0.0}, 5373483.5, 0.75},
        {TimeScale::Gst, {2024, 2, 29, 6, 0, 0.0}, 2460369.5, 0.25},
        // The second is read as the decimal 257.7 s past 12:00, not as the
        // binary double: the two round to neighbouring fractions.
        {TimeScale::Gpst, {2020, 1, 1, 12, 4, 17.7}, 2458849.5, 0.5029826388888889},
        // Sixteen nines round up at the femtosecond and carry into the next
        // whole second.
        {TimeScale::Gpst, {2020, 1, 1, 0, 0, 0.9999999999999999}, 2458849.5, 1.0 / 86400.0},
        // A leap-second label belongs to the next day's start.
        {TimeScale::Utc, {2016, 12, 31, 23, 59, 60.5}, 2457754.5, -0.5 / 86400.0},
        {TimeScale::Utc, {2016, 12, 31, 23, 59, 60.0}, 2457754.5, -1.0 / 86400.0},
        {TimeScale::Utc, {1972, 6, 30, 23, 59, 60.25}, 2441499.5, -0.75 / 86400.0},
        // An ordinary 23:59:59 on the leap day stays on its own day.
        {TimeScale::Utc, {2016, 12, 31, 23, 59, 59.0}, 2457753.5, 86399.0 / 86400.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fields.year);
        const auto instant = to_instant(row.scale, row.fields);
        ASSERT_TRUE(instant.has_value());
        EXPECT_EQ(instant->scale, row.scale);
        const auto* split = std::get_if<JulianDateSplit>(&instant->repr);
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(split->jd_whole, row.jd_whole);
        EXPECT_EQ(split->fraction, row.fraction);
    }
}

TEST(RinexClockCivil, RefusedFieldsGiveNone) {
    struct Row {
        TimeScale scale;
        Fields fields;
    };
    const Row rows[] = {
        // Leap seconds exist only in UTC, and only where the table has one.
        {TimeScale::Gpst, {2016, 12, 31, 23, 59, 60.5}},
        {TimeScale::Tai, {2016, 12, 31, 23, 59, 60.0}},
        {TimeScale::Qzsst, {2016, 12, 31, 23, 59, 60.0}},
        {TimeScale::Utc, {2016, 12, 30, 23, 59, 60.5}},
        {TimeScale::Utc, {2016, 12, 31, 23, 58, 60.5}},
        {TimeScale::Utc, {2016, 12, 31, 23, 59, 61.0}},
        // Calendar and clock limits.
        {TimeScale::Utc, {2020, 13, 1, 0, 0, 0.0}},
        {TimeScale::Utc, {2020, 0, 1, 0, 0, 0.0}},
        {TimeScale::Utc, {0, 1, 1, 0, 0, 0.0}},
        {TimeScale::Utc, {-1, 1, 1, 0, 0, 0.0}},
        {TimeScale::Utc, {10000, 1, 1, 0, 0, 0.0}},
        {TimeScale::Utc, {2023, 2, 29, 0, 0, 0.0}},
        {TimeScale::Utc, {1900, 2, 29, 0, 0, 0.0}},
        {TimeScale::Utc, {2020, 1, 0, 0, 0, 0.0}},
        {TimeScale::Utc, {2020, 1, 1, 24, 0, 0.0}},
        {TimeScale::Utc, {2020, 1, 1, 0, 60, 0.0}},
        {TimeScale::Gpst, {2020, 1, 1, 0, 0, 60.0}},
        {TimeScale::Gpst, {2020, 1, 1, 0, 0, -0.5}},
        {TimeScale::Gpst, {2020, 1, 1, 0, 0, kNaN}},
        {TimeScale::Gpst, {2020, 1, 1, 0, 0, kInf}},
        {TimeScale::Gpst, {2020, 1, 1, 0, 0, 1e300}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fields.year << "-" << int{row.fields.month} << "-"
                                        << int{row.fields.day} << " " << int{row.fields.hour} << ":"
                                        << int{row.fields.minute} << ":" << row.fields.second);
        EXPECT_FALSE(to_instant(row.scale, row.fields).has_value());
    }
}

TEST(RinexClockCivil, GpsSecondsOfCivilFields) {
    struct Row {
        Fields fields;
        std::optional<double> seconds;
    };
    const Row rows[] = {
        {{1980, 1, 6, 0, 0, 0.0}, 0.0},
        {{1980, 1, 5, 0, 0, 0.0}, -86400.0},
        {{2020, 1, 1, 0, 0, 0.0}, 1261872000.0},
        // Exact decimal arithmetic, rounded once at the end.
        {{2020, 1, 1, 0, 0, 0.1}, 1261872000.1},
        {{1, 1, 1, 0, 0, 0.0}, -62451561600.0},
        // GPS time is continuous: no leap-second label, even on a leap day.
        {{2016, 12, 31, 23, 59, 60.5}, std::nullopt},
        {{0, 1, 1, 0, 0, 0.0}, std::nullopt},
        {{10000, 1, 1, 0, 0, 0.0}, std::nullopt},
        {{2020, 2, 30, 0, 0, 0.0}, std::nullopt},
        {{2020, 1, 1, 0, 0, kNaN}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fields.year);
        EXPECT_EQ(to_gps_seconds(row.fields), row.seconds);
    }
}

TEST(RinexClockCivil, GpsSecondsOfInstants) {
    struct Row {
        Instant instant;
        std::optional<double> seconds;
    };
    const Row rows[] = {
        {{JulianDateSplit{2444244.5, 0.0}, TimeScale::Gpst}, 0.0},
        {{JulianDateSplit{2444244.5, 0.0}, TimeScale::Qzsst}, 0.0},
        {{JulianDateSplit{2458849.5, 0.5}, TimeScale::Gpst}, 1261915200.0},
        // A fraction on the 0.1 ns grid reads back as its decimal seconds;
        // its binary value times 86400 would round to 0.0029999999999999996.
        {{JulianDateSplit{2444244.5, 3.0 / 86400000.0}, TimeScale::Gpst}, 0.003},
        // A negative fraction is off the civil grid: exact from the parts.
        {{JulianDateSplit{2444245.5, -0.25}, TimeScale::Gpst}, 64800.0},
        // Whole part off the day boundary: exact from the parts.
        {{JulianDateSplit{2444245.0, 0.0}, TimeScale::Gpst}, 43200.0},
        // Beyond the exact fixed-point range: plain double arithmetic.
        {{JulianDateSplit{2e8, 0.0}, TimeScale::Gpst}, 17068817275200.0},
        // Only GPST and QZSST project, and only split dates.
        {{JulianDateSplit{2444244.5, 0.0}, TimeScale::Gst}, std::nullopt},
        {{JulianDateSplit{2444244.5, 0.0}, TimeScale::Utc}, std::nullopt},
        {{JulianDateSplit{2444244.5, 0.0}, TimeScale::Tai}, std::nullopt},
        {{JulianDateSplit{2444244.5, 0.0}, TimeScale::Bdt}, std::nullopt},
        {{Nanos{0}, TimeScale::Gpst}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.instant.scale));
        EXPECT_EQ(rc::instant_gps_seconds(row.instant), row.seconds);
    }
}

TEST(RinexClockCivil, CivilInstantProjectsToTheCivilGpsSeconds) {
    // A GPST instant made from fields and projected back agrees with the
    // direct projection of the same fields.
    const Fields cases[] = {
        {2020, 1, 1, 12, 4, 17.7},
        {1999, 8, 21, 23, 59, 59.9999999},
        {2024, 2, 29, 6, 30, 0.003},
        {1980, 1, 6, 0, 0, 0.0000001},
    };
    for (const Fields& f : cases) {
        SCOPED_TRACE(f.year);
        const auto instant = to_instant(TimeScale::Gpst, f);
        ASSERT_TRUE(instant.has_value());
        EXPECT_EQ(rc::instant_gps_seconds(*instant), to_gps_seconds(f));
    }
}
