#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

#include "astro/time/model.hpp"
#include "astro/time/time_scale.hpp"
#include "rinex_clock/epoch.hpp"
#include "rinex_clock/point.hpp"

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
    return rc::civil_to_clock_instant(scale, rc::ClockEpoch{f.year, f.month, f.day, f.hour, f.minute, f.second});
}

std::optional<double> to_gps_seconds(const Fields& f) {
    return rc::civil_to_gps_seconds(rc::ClockEpoch{f.year, f.month, f.day, f.hour, f.minute, f.second});
}

}  // namespace

TEST(RinexClockEpoch, AcceptedFieldsSplitAtTheCivilDay) {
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

TEST(RinexClockEpoch, RefusedFieldsGiveNone) {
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

TEST(RinexClockEpoch, GpsSecondsOfCivilFields) {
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

TEST(RinexClockEpoch, GpsSecondsOfInstants) {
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
        EXPECT_EQ(rc::point_gps_seconds(row.instant, rc::PointEpochSource::none()), row.seconds);
    }
}

TEST(RinexClockEpoch, CivilInstantProjectsToTheCivilGpsSeconds) {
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
        EXPECT_EQ(rc::point_gps_seconds(*instant, rc::PointEpochSource::none()), to_gps_seconds(f));
    }
}

// ------------------------------------------------------------------------
// Exact civil fields, restatement and the leap second.

namespace {

using rc::PointEpochSource;
using veldrian_core::validate::ValidCivilFemtosecond;

ValidCivilFemtosecond civil(std::int64_t y, std::uint32_t mo, std::uint32_t d, std::uint32_t h, std::uint32_t mi,
                            std::uint32_t s, std::uint32_t us = 0, std::uint32_t fs = 0) {
    return ValidCivilFemtosecond{y, mo, d, h, mi, s, us, fs};
}

Instant split_instant(double whole, double fraction, TimeScale scale) { return Instant{JulianDateSplit{whole, fraction}, scale}; }

rc::ClockPoint point(const Instant& instant, double bias, PointEpochSource source = PointEpochSource::none()) {
    return rc::ClockPoint{instant, source, {}, bias};
}

rc::ClockPoint civil_point(TimeScale scale, const ValidCivilFemtosecond& f, double bias) {
    return point(*rc::civil_to_instant(scale, f), bias, PointEpochSource::civil(f));
}

}  // namespace

TEST(RinexClockEpoch, LeapSecondLabelIsAnInstantOfItsOwn) {
    const rc::ClockEpoch label{2016, 12, 31, 23, 59, 60.5};
    const auto fields = rc::clock_epoch_to_civil(label, false);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(*fields, civil(2016, 12, 31, 23, 59, 60, 500000));
    const auto split = rc::civil_to_julian_split(*fields, TimeScale::Utc);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->jd_whole, 2457754.5);
    EXPECT_EQ(split->fraction, -0.5 / 86400.0);
    const auto back = rc::instant_to_valid_civil(Instant{*split, TimeScale::Utc});
    EXPECT_EQ(back, civil(2016, 12, 31, 23, 59, 60, 500000));
    EXPECT_TRUE(rc::civil_restates_instant(*fields, Instant{*split, TimeScale::Utc}));

    // Refused labels and continuous scales have no such second.
    EXPECT_EQ(rc::clock_epoch_to_civil(label, true), std::nullopt);
    EXPECT_EQ(rc::civil_to_clock_instant(TimeScale::Gpst, label), std::nullopt);
    EXPECT_EQ(rc::civil_to_gps_seconds(label), std::nullopt);
    // The second is its decimal text to 15 places, not its binary value.
    EXPECT_EQ(rc::clock_epoch_to_civil({2020, 1, 1, 0, 0, 0.1}, true), civil(2020, 1, 1, 0, 0, 0, 100000, 0));
    EXPECT_EQ(rc::clock_epoch_to_civil({2020, 1, 1, 0, 0, 1e-15}, true), civil(2020, 1, 1, 0, 0, 0, 0, 1));

    const auto field_error = rc::civil_to_julian_split(civil(0, 1, 1, 0, 0, 0), TimeScale::Gpst);
    ASSERT_FALSE(field_error.has_value());
    EXPECT_EQ(field_error.error().kind, veldrian_core::validate::FieldErrorKind::InvalidCivilDate);
    EXPECT_EQ(field_error.error().field_name(), "civil datetime");
    const auto far = civil(std::numeric_limits<std::int64_t>::max(), 1, 1, 0, 0, 0);
    EXPECT_FALSE(rc::civil_to_julian_split(far, TimeScale::Gpst).has_value());
    EXPECT_EQ(rc::civil_to_julian_split_2x(far, TimeScale::Gpst), std::nullopt);
    EXPECT_FALSE(rc::civil_restates_instant(far, split_instant(2451545.0, 0.0, TimeScale::Gpst)));
}

TEST(RinexClockEpoch, NearestMicrosecondCarriesThroughTheCalendar) {
    struct Row {
        ValidCivilFemtosecond in;
        std::optional<ValidCivilFemtosecond> out;
    };
    const Row rows[] = {
        {civil(2020, 1, 1, 0, 0, 59, 999999, 600000000), civil(2020, 1, 1, 0, 1, 0)},
        {civil(2020, 1, 1, 0, 0, 1, 5, 499999999), civil(2020, 1, 1, 0, 0, 1, 5)},
        {civil(2020, 12, 31, 23, 59, 59, 999999, 500000000), civil(2021, 1, 1, 0, 0, 0)},
        {civil(9999, 12, 31, 23, 59, 59, 999999, 600000000), std::nullopt},
        // On a leap day the carry reaches the leap label, and past it the
        // next day.
        {civil(2016, 12, 31, 23, 59, 59, 999999, 600000000), civil(2016, 12, 31, 23, 59, 60)},
        {civil(2016, 12, 31, 23, 59, 60, 999999, 600000000), civil(2017, 1, 1, 0, 0, 0)},
        {civil(2016, 12, 31, 23, 59, 60, 250000, 1), civil(2016, 12, 31, 23, 59, 60, 250000)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in.year);
        EXPECT_EQ(rc::nearest_microsecond_civil(row.in), row.out);
    }
}

TEST(RinexClockEpoch, SplitsReadBackAndRestate) {
    // civil_read_as_split keeps only exact restatements on the 0.1 ns grid.
    EXPECT_EQ(rc::civil_read_as_split(2458849.5, 0.5, TimeScale::Gst), civil(2020, 1, 1, 12, 0, 0));
    EXPECT_EQ(rc::civil_read_as_split(2458849.5, 1.0, TimeScale::Gst), std::nullopt);
    EXPECT_EQ(rc::civil_read_as_split(2458849.5, -0.25, TimeScale::Gst), std::nullopt);
    EXPECT_EQ(rc::civil_read_as_split(2458849.5, -0.0, TimeScale::Gst), std::nullopt);
    EXPECT_EQ(rc::civil_read_as_split(2458849.0, 0.5, TimeScale::Gst), std::nullopt);
    EXPECT_EQ(rc::civil_read_as_split(2458849.5, 0.1234567891234567, TimeScale::Gst), std::nullopt);

    // GPS seconds split at the floor of the day, so times before 1980 keep
    // a fraction in [0, 1).
    const auto zero = rc::gps_seconds_split(0.0);
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(*zero, (JulianDateSplit{2444244.5, 0.0}));
    EXPECT_EQ(rc::instant_to_valid_civil(Instant{*zero, TimeScale::Gpst}), civil(1980, 1, 6, 0, 0, 0));
    const auto before = rc::gps_seconds_split(-1.5);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->jd_whole, 2444243.5);
    EXPECT_EQ(before->fraction, 86398.5 / 86400.0);

    // Restatement paths: exact split, double-arithmetic split, the split of
    // the civil GPS seconds, and whole seconds split at noon.
    const ValidCivilFemtosecond f = civil(2020, 1, 1, 12, 4, 17, 700000);
    const auto exact_split = *rc::civil_to_julian_split(f, TimeScale::Gpst);
    const auto doubled = *rc::civil_to_julian_split_2x(f, TimeScale::Gpst);
    EXPECT_NE(exact_split, doubled);
    EXPECT_TRUE(rc::civil_restates_instant(f, Instant{exact_split, TimeScale::Gpst}));
    EXPECT_TRUE(rc::civil_restates_instant(f, Instant{doubled, TimeScale::Gpst}));
    const ValidCivilFemtosecond whole_second = civil(1990, 3, 4, 5, 6, 7);
    EXPECT_TRUE(rc::civil_restates_instant(
        whole_second, Instant{*rc::gps_seconds_split(*rc::gps_seconds_from_civil(whole_second)), TimeScale::Gpst}));
    EXPECT_TRUE(rc::civil_restates_instant(civil(2000, 1, 2, 0, 0, 0), split_instant(2451545.0, 0.5, TimeScale::Tai)));
    EXPECT_FALSE(rc::civil_restates_instant(f, Instant{JulianDateSplit{exact_split.jd_whole, 0.5}, TimeScale::Gpst}));
    EXPECT_TRUE(rc::civil_restates_instant(f, Instant{Nanos{123000}, TimeScale::Gpst}));
    EXPECT_FALSE(rc::civil_restates_instant(f, Instant{Nanos{123001}, TimeScale::Gpst}));

    // Nanosecond instants restate at the nearest microsecond, half away from
    // zero.
    EXPECT_EQ(rc::instant_to_valid_civil(Instant{Nanos{0}, TimeScale::Tai}), civil(2000, 1, 1, 12, 0, 0));
    EXPECT_EQ(rc::instant_to_valid_civil(Instant{Nanos{-500}, TimeScale::Tai}), civil(2000, 1, 1, 11, 59, 59, 999999));
    EXPECT_EQ(rc::instant_to_valid_civil(split_instant(kNaN, 0.0, TimeScale::Tai)), std::nullopt);
    // A rounding up to the next midnight carries into the next day.
    EXPECT_EQ(rc::instant_to_valid_civil(split_instant(2458849.5, 0.99999999999999, TimeScale::Tai)),
              civil(2020, 1, 2, 0, 0, 0));
}

TEST(RinexClockEpoch, PointGpsSecondsFollowTheSpelling) {
    const ValidCivilFemtosecond f = civil(2020, 1, 1, 0, 0, 0, 100000);
    EXPECT_EQ(rc::point_gps_seconds(*rc::civil_to_instant(TimeScale::Gpst, f), PointEpochSource::civil(f)),
              1261872000.1);
    EXPECT_EQ(rc::point_gps_seconds(*rc::civil_to_instant(TimeScale::Utc, f), PointEpochSource::civil(f)),
              std::nullopt);
    EXPECT_EQ(rc::point_gps_seconds(*rc::civil_to_instant(TimeScale::Tai, f), PointEpochSource::civil(f)),
              std::nullopt);
    // A GPS-seconds spelling that restates the split is returned as given.
    const double g = 1261872000.123456789;
    const Instant from_g{*rc::gps_seconds_split(g), TimeScale::Gpst};
    EXPECT_EQ(rc::point_gps_seconds(from_g, PointEpochSource::gps_seconds(g)), g);
    EXPECT_EQ(rc::gps_exact_j2000_seconds(kNaN), std::nullopt);
    EXPECT_EQ(veldrian_core::astro::time::exact::compare_exact(*rc::gps_exact_j2000_seconds(630763200.0),
                                  veldrian_core::astro::time::exact::ExactSeconds::from_i128(0)),
              0);
}

// ------------------------------------------------------------------------
// Elapsed time, ordering and sampling.

TEST(RinexClockEpoch, UtcLeapCountOfTheDay) {
    struct Row {
        double whole;
        double fraction;
        double expected;
    };
    const Row rows[] = {
        {2437300.5, 0.0, 1.422818},                                   // 1961-01-01, MJD 37300
        {2437000.5, 0.25, 1.422818},                                  // before the rate segments
        {2439000.5, 0.5, 3.74013 + (39000.5 - 38761.0) * 0.001296},  // a 1965 rate segment
        {2441317.5, 0.0, 10.0},                                       // 1972-01-01
        {2457753.5, 0.999, 36.0},                                     // 2016-12-31, late
        {2457754.5, -0.5 / 86400.0, 37.0},                            // its leap label, on the next day
        {2457754.5, 0.0, 37.0},
        {2457754.0, 0.4999999, 36.0},  // a noon whole part: the day is found exactly
        {2457754.0, 0.5, 37.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.whole << " " << row.fraction);
        EXPECT_EQ(rc::utc_leap_count(row.whole, row.fraction), row.expected);
    }
    EXPECT_TRUE(std::isnan(rc::utc_leap_count(kNaN, 0.0)));
    EXPECT_TRUE(std::isnan(rc::utc_leap_count(2457754.0, kInf)));
}

TEST(RinexClockEpoch, ElapsedTimeRunsStraightAcrossALeapSecond) {
    const auto p5959 = civil_point(TimeScale::Utc, civil(2016, 12, 31, 23, 59, 59, 500000), 0.0);
    const auto p6005 = civil_point(TimeScale::Utc, civil(2016, 12, 31, 23, 59, 60, 500000), 0.0);
    const auto midnight = civil_point(TimeScale::Utc, civil(2017, 1, 1, 0, 0, 0), 0.0);
    EXPECT_EQ(rc::seconds_between(p6005.epoch_ref(), p5959.epoch_ref()), 1.0);
    EXPECT_EQ(rc::seconds_between(midnight.epoch_ref(), p6005.epoch_ref()), 0.5);
    // Without their spellings the instants give the same differences.
    const PointEpochSource none = PointEpochSource::none();
    EXPECT_EQ(rc::seconds_between({p6005.epoch, none}, {p5959.epoch, none}), 1.0);
    EXPECT_EQ(rc::compare_elapsed(p5959.epoch_ref(), p6005.epoch_ref()), std::weak_ordering::less);
    EXPECT_EQ(rc::compare_elapsed(midnight.epoch_ref(), p6005.epoch_ref()), std::weak_ordering::greater);

    // GPS seconds and civil spellings of one GPST epoch agree exactly.
    const auto g = rc::point_from_gps_seconds_row(1261872000.25, 1.0);
    ASSERT_TRUE(g.has_value());
    const auto c = civil_point(TimeScale::Gpst, civil(2020, 1, 1, 0, 0, 0, 250000), 1.0);
    EXPECT_EQ(rc::compare_elapsed(g->epoch_ref(), c.epoch_ref()), std::weak_ordering::equivalent);
    EXPECT_EQ(rc::seconds_between(g->epoch_ref(), c.epoch_ref()), 0.0);
    EXPECT_EQ(rc::elapsed_seconds(Instant{Nanos{0}, TimeScale::Gpst}, none), std::nullopt);
}

TEST(RinexClockEpoch, ComparisonAndTotalOrder) {
    const Instant gps = split_instant(2458849.5, 0.25, TimeScale::Gpst);
    const Instant qzs = split_instant(2458849.5, 0.25, TimeScale::Qzsst);
    const Instant gal = split_instant(2458849.5, 0.25, TimeScale::Gst);
    const PointEpochSource none = PointEpochSource::none();
    EXPECT_EQ(rc::compare_elapsed({gps, none}, {qzs, none}), std::weak_ordering::equivalent);
    EXPECT_EQ(rc::compare_elapsed({gps, none}, {gal, none}), std::nullopt);
    EXPECT_EQ(rc::seconds_between({gps, none}, {gal, none}), std::nullopt);
    EXPECT_EQ(rc::compare_elapsed({gps, none}, {Instant{Nanos{0}, TimeScale::Gpst}, none}), std::nullopt);

    // 0.4 ms apart: below the approximate path's reach, ordered exactly.
    const auto a = civil_point(TimeScale::Gpst, civil(2020, 1, 1, 0, 0, 0, 100000), 0.0);
    const auto b = civil_point(TimeScale::Gpst, civil(2020, 1, 1, 0, 0, 0, 100400), 0.0);
    EXPECT_EQ(rc::compare_elapsed(a.epoch_ref(), b.epoch_ref()), std::weak_ordering::less);
    EXPECT_EQ(rc::compare_elapsed(b.epoch_ref(), a.epoch_ref()), std::weak_ordering::greater);
    const auto gap = rc::seconds_between(b.epoch_ref(), a.epoch_ref());
    ASSERT_TRUE(gap.has_value());
    EXPECT_NEAR(*gap, 0.0004, 1e-15);

    // The total order: scale first, split before nanoseconds, then time.
    EXPECT_EQ(rc::epoch_cmp(gal, gps), std::weak_ordering::greater);  // GST follows GPST
    EXPECT_EQ(rc::epoch_cmp(gps, qzs), std::weak_ordering::less);
    EXPECT_EQ(rc::epoch_cmp(gps, Instant{Nanos{-5}, TimeScale::Gpst}), std::weak_ordering::less);
    EXPECT_EQ(rc::epoch_cmp(Instant{Nanos{-5}, TimeScale::Gpst}, Instant{Nanos{3}, TimeScale::Gpst}),
              std::weak_ordering::less);
    EXPECT_EQ(rc::epoch_cmp(a.epoch, b.epoch), std::weak_ordering::less);
    EXPECT_EQ(rc::epoch_cmp(split_instant(2458849.5, kNaN, TimeScale::Gpst), split_instant(2458849.5, kNaN, TimeScale::Gpst)),
              std::weak_ordering::equivalent);
}

TEST(RinexClockEpoch, InterpolationAndSampling) {
    std::vector<rc::ClockPoint> points;
    for (int k = 0; k < 4; ++k) {
        points.push_back(*rc::point_from_gps_seconds_row(1261872000.0 + 30.0 * k, 1e-4 * (k + 1) * (k + 1)));
    }
    const auto at = [](double g) {
        return rc::point_from_gps_seconds_row(g, 0.0).value();
    };
    struct Row {
        double g;
        std::optional<double> expected;
    };
    const Row rows[] = {
        {1261872000.0, 1e-4},
        {1261872090.0, 16e-4},
        {1261872040.0, 4e-4 + (10.0 * (9e-4 - 4e-4)) / 30.0},
        {1261871999.5, std::nullopt},  // before the first sample
        {1261872090.5, std::nullopt},  // after the last: no extrapolation
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.g);
        const auto q = at(row.g);
        EXPECT_EQ(rc::interpolate(points, q.epoch_ref()), row.expected);
    }
    // A query equal to a lone sample needs no neighbours.
    const std::vector<rc::ClockPoint> lone{points[1]};
    EXPECT_EQ(rc::interpolate(lone, at(1261872030.0).epoch_ref()), 4e-4);
    EXPECT_EQ(rc::interpolate({}, at(1261872030.0).epoch_ref()), std::nullopt);
    // Points on another scale never compare with the query.
    const auto galileo = point(split_instant(2458849.5, 0.0, TimeScale::Gst), 1.0);
    const std::vector<rc::ClockPoint> other{galileo};
    EXPECT_EQ(rc::interpolate(other, at(1261872000.0).epoch_ref()), std::nullopt);

    // Across a UTC leap second: 23:59:59.5 to 00:00:00.5 is two seconds.
    const std::vector<rc::ClockPoint> utc{
        civil_point(TimeScale::Utc, civil(2016, 12, 31, 23, 59, 59, 500000), 0.0),
        civil_point(TimeScale::Utc, civil(2017, 1, 1, 0, 0, 0, 500000), 2.0),
    };
    const auto leap = civil_point(TimeScale::Utc, civil(2016, 12, 31, 23, 59, 60, 500000), 0.0);
    EXPECT_EQ(rc::interpolate(utc, leap.epoch_ref()), 1.0);

    // Sampling picks exactly one sample and never interpolates.
    const Instant q30 = at(1261872030.0).epoch;
    EXPECT_EQ(rc::sample_at_gps_seconds(points, q30, 1261872030.0), 4e-4);
    EXPECT_EQ(rc::sample_at_gps_seconds(points, at(1261872040.0).epoch, 1261872040.0), std::nullopt);
    std::vector<rc::ClockPoint> doubled = points;
    doubled.insert(doubled.begin() + 2, points[1]);
    EXPECT_EQ(rc::sample_at_gps_seconds(doubled, q30, 1261872030.0), std::nullopt);
    EXPECT_EQ(rc::sample_at_gps_seconds(points, at(1261872090.0).epoch, 1261872090.0), 16e-4);
    EXPECT_EQ(rc::sample_at_gps_seconds(points, at(1261872000.0).epoch, 1261872000.0), 1e-4);
}

// ------------------------------------------------------------------------
// Clock points.

TEST(RinexClockPoint, ValidationRefusesInTheFixedOrder) {
    using E = rc::RinexClockError;
    const Instant good = split_instant(2458849.5, 0.25, TimeScale::Gpst);
    struct Row {
        const char* name;
        rc::ClockPoint p;
        std::optional<E> expected;
    };
    const Row rows[] = {
        {"valid", {good, PointEpochSource::none(), {1.0, 2.0, 3.0, 4.0, 5.0}, 1e-3}, std::nullopt},
        {"negative zero is a value", {good, PointEpochSource::none(), {-0.0}, -0.0}, std::nullopt},
        {"nanoseconds unchecked", {Instant{Nanos{7}, TimeScale::Utc}, PointEpochSource::none(), {}, 0.0}, std::nullopt},
        {"epoch", {split_instant(kInf, 0.0, TimeScale::Gpst), PointEpochSource::none(), {}, kNaN},
         E::invalid_input("epoch", "must be finite")},
        {"fraction", {split_instant(2458849.5, 1.5, TimeScale::Gpst), PointEpochSource::none(), {}, kNaN},
         E::invalid_input("epoch", "Julian-date fraction out of range")},
        {"bias", {good, PointEpochSource::none(), {kNaN}, kInf}, E::invalid_input("bias_s", "must be finite")},
        {"six values", {good, PointEpochSource::none(), {kNaN, 1, 2, 3, 4, 5}, 0.0},
         E::invalid_input("additional_values", "cannot exceed 5 additional values (maximum count is 6)")},
        {"rate", {good, PointEpochSource::none(), {1.0, kNaN}, 0.0}, E::invalid_input("rate", "must be finite")},
        {"acceleration sigma", {good, PointEpochSource::none(), {1, 2, 3, 4, -kInf}, 0.0},
         E::invalid_input("acceleration_sigma", "must be finite")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = rc::validate_clock_point(row.p);
        EXPECT_EQ(result.has_value(), !row.expected.has_value());
        if (!result && row.expected) {
            EXPECT_EQ(result.error(), *row.expected);
        }
        EXPECT_EQ(row.p.validate().has_value(), result.has_value());
    }
}

TEST(RinexClockPoint, RowsEqualityAndSeries) {
    using E = rc::RinexClockError;
    const std::string_view outside = "outside the civil years 1 through 9999 that a clock epoch can name";
    struct Row {
        double g;
        double bias;
        std::optional<E> error;
    };
    const Row rows[] = {
        {-62451561600.0, 1.0, std::nullopt},
        {253086336000.0 - 0.5, 1.0, std::nullopt},
        {253086336000.0, 1.0, E::invalid_input("gps_seconds", outside)},
        {-62451561600.5, 1.0, E::invalid_input("gps_seconds", outside)},
        {kNaN, 1.0, E::invalid_input("gps_seconds", "must be finite")},
        {kNaN, kNaN, E::invalid_input("bias_s", "must be finite")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.g);
        const auto p = rc::point_from_gps_seconds_row(row.g, row.bias);
        ASSERT_EQ(p.has_value(), !row.error.has_value());
        if (!p) {
            EXPECT_EQ(p.error(), *row.error);
            continue;
        }
        EXPECT_EQ(p->epoch.scale, TimeScale::Gpst);
        EXPECT_EQ(p->gps_seconds(), row.g);
        // The writer's restatement check accepts the epoch's own civil
        // fields, before 1980 as after.
        const auto fields = rc::instant_to_valid_civil(p->epoch);
        ASSERT_TRUE(fields.has_value());
        EXPECT_TRUE(rc::civil_restates_instant(*fields, p->epoch));
    }
    EXPECT_EQ(rc::instant_to_valid_civil(rc::point_from_gps_seconds_row(-62451561600.0, 0.0)->epoch),
              civil(1, 1, 1, 0, 0, 0));
    const auto early = rc::point_from_gps_seconds_row(-1.5, 0.0);
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(rc::instant_to_valid_civil(early->epoch), civil(1980, 1, 5, 23, 59, 58, 500000));
    EXPECT_TRUE(rc::civil_restates_instant(*rc::instant_to_valid_civil(early->epoch), early->epoch));

    // Equality ignores the spelling; NaN values never compare equal.
    const Instant e = split_instant(2458849.5, 0.25, TimeScale::Gpst);
    const rc::ClockPoint a{e, PointEpochSource::gps_seconds(1.0), {0.0}, 2.0};
    const rc::ClockPoint b{e, PointEpochSource::none(), {-0.0}, 2.0};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, (rc::ClockPoint{e, PointEpochSource::none(), {0.0, 0.0}, 2.0}));
    const rc::ClockPoint n{e, PointEpochSource::none(), {}, kNaN};
    EXPECT_NE(n, n);
    EXPECT_NE(a, (rc::ClockPoint{Instant{JulianDateSplit{2458849.5, 0.25}, TimeScale::Qzsst}, {}, {0.0}, 2.0}));

    // Series rows keep the points that have GPS seconds, in order.
    const std::vector<rc::ClockPoint> mixed{*rc::point_from_gps_seconds_row(60.0, 1.0),
                                            rc::point_from_instant_row(split_instant(2444244.5, 0.0, TimeScale::Utc), 2.0),
                                            rc::point_from_instant_row(split_instant(2444244.5, 0.5, TimeScale::Qzsst), 3.0)};
    EXPECT_EQ(rc::series_rows(mixed), (std::vector<std::pair<double, double>>{{60.0, 1.0}, {43200.0, 3.0}}));
}
