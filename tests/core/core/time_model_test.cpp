// Calendar arithmetic, split Julian dates, instants, GNSS weeks and the UTC
// instant count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "astro/propagation_error.hpp"
#include "astro/time/civil.hpp"
#include "astro/time/gnss.hpp"
#include "astro/time/model.hpp"
#include "astro/time/utc_instant.hpp"

namespace t = veldrian_core::astro::time;
namespace civil = veldrian_core::astro::time::civil;
namespace model = veldrian_core::astro::time::model;
namespace gnss = veldrian_core::astro::time::gnss;
using veldrian_core::astro::passes::UtcInstant;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// Day numbers follow the Julian Day convention, and years count through zero, so -4713-11-24 is
// day 0 and year 0 is an ordinary year. The two rows around 2000-02-29 pin the leap day of a
// century year: January's 31 days plus 28 more lead from 2451545 to 2451604, and 1 March follows
// directly.
TEST(TimeCivil, DayNumbers) {
    struct Row {
        std::int64_t y, m, d, n;
    };
    const Row rows[] = {
        {2000, 1, 1, 2451545}, {1858, 11, 17, 2400001}, {1980, 1, 6, 2444245},
        {2006, 1, 1, 2453737}, {-4713, 11, 24, 0},      {1970, 1, 1, 2440588},
        {2000, 3, 1, 2451605}, {2000, 2, 29, 2451604},  {0, 1, 1, 1721060},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(civil::day_number(r.y, r.m, r.d), r.n) << r.y << "-" << r.m << "-" << r.d;
        const auto back = civil::civil_date_from_day_number(r.n);
        // For the row with a negative year only the forward conversion is compared; the reverse
        // call just has to return.
        if (r.y >= 0) {
            EXPECT_EQ(back, (civil::CivilDate{r.y, r.m, r.d})) << r.n;
        }
    }
}

// Negative counts must round toward the past, not toward zero. Second -43201 is one second beyond
// the midnight that lies 43200 s before noon, so it belongs to 1999-12-31 23:59:59.
TEST(TimeCivil, CivilFromJ2000SecondsAndSplit) {
    EXPECT_EQ(civil::civil_from_j2000_seconds(0), (civil::CivilSeconds{2000, 1, 1, 12, 0, 0}));
    EXPECT_EQ(civil::civil_from_j2000_seconds(-1), (civil::CivilSeconds{2000, 1, 1, 11, 59, 59}));
    EXPECT_EQ(civil::civil_from_j2000_seconds(-43201), (civil::CivilSeconds{1999, 12, 31, 23, 59, 59}));
    // The extremes must not overflow on the way (the result is far outside
    // any calendar, but defined).
    (void)civil::civil_from_j2000_seconds(std::numeric_limits<std::int64_t>::max());
    (void)civil::civil_from_j2000_seconds(std::numeric_limits<std::int64_t>::min());

    EXPECT_EQ(civil::split_julian_date_from_j2000_seconds(0), (civil::SplitDate{2451545.0, 0.0}));
    // The fraction stays non-negative before the origin: one second earlier is whole day 2451544
    // plus 86399/86400, not 2451545 minus a little.
    EXPECT_EQ(civil::split_julian_date_from_j2000_seconds(-1), (civil::SplitDate{2451544.0, 86399.0 / 86400.0}));
    // Splitting a calendar date anchors the whole part at midnight (.5), while the split from
    // seconds above anchors it at noon. Both describe the same moment here, so code that compares
    // splits field by field must not mix the two sources.
    EXPECT_EQ(civil::split_julian_date(2000, 1, 1, 12, 0, 0.0), (civil::SplitDate{2451544.5, 0.5}));
}

// The seconds argument may be huge or non-finite. NaN and infinity both come back as NaN, whereas
// 1e300 is clamped to the 64-bit maximum before the 43200 s between midnight and noon are taken
// off. Doubles just below 2^63 are 1024 apart, so that subtraction is still visible in the
// expected value.
TEST(TimeCivil, J2000SecondsAndDayOfYear) {
    EXPECT_EQ(civil::j2000_seconds(2000, 1, 1, 12, 0, 0.0), 0.0);
    EXPECT_EQ(civil::j2000_seconds(2000, 1, 1, 0, 0, 0.0), -43200.0);
    EXPECT_EQ(civil::j2000_seconds(2000, 1, 1, 12, 0, 0.25), 0.25);
    EXPECT_TRUE(std::isnan(civil::j2000_seconds(2000, 1, 1, 12, 0, kNaN)));
    EXPECT_TRUE(std::isnan(civil::j2000_seconds(2000, 1, 1, 12, 0, kInf)));
    // Saturation instead of signed overflow.
    EXPECT_EQ(civil::j2000_seconds(2000, 1, 1, 12, 0, 1e300),
              static_cast<double>(std::numeric_limits<std::int64_t>::max() - 43200));

    struct Row {
        std::int32_t y, m, d, h;
        double expected;
    };
    // Counting starts at 1.0 for midnight of 1 January, and noon adds a half. The last day
    // therefore starts at 366.0 in the leap year 2000 and at 365.0 in 2001.
    const Row rows[] = {
        {2000, 1, 1, 0, 1.0}, {2000, 1, 1, 12, 1.5}, {2000, 12, 31, 0, 366.0}, {2001, 12, 31, 0, 365.0},
        {2000, 12, 31, 12, 366.5},
    };
    for (const Row& r : rows) EXPECT_EQ(civil::day_of_year(r.y, r.m, r.d, r.h, 0, 0.0), r.expected);
}

TEST(TimeCivil, DaysFromSecondsReadsTheDecimal) {
    // 0.1 s counts as exactly one tenth: the decimal, not the binary double.
    const auto tenth = t::exact::ExactSeconds::from_scaled_decimal(1, 1);
    // The expected value goes through the same exact decimal division, so the test demands one
    // rounding at the end rather than a rounded 0.1 divided by 86400.
    EXPECT_EQ(civil::days_from_seconds(0, 0.1), t::exact::ExactSeconds::div_to_f64(tenth, 86400));
    EXPECT_EQ(civil::days_from_seconds(43200, 0.0), 0.5);
    EXPECT_EQ(civil::days_from_seconds(-86400, 0.0), -1.0);
    EXPECT_TRUE(std::isnan(civil::days_from_seconds(0, kNaN)));
    // Infinity passes through here, unlike in j2000_seconds, which turns it into NaN.
    EXPECT_EQ(civil::days_from_seconds(0, kInf), kInf);
}

TEST(TimeCivil, SecondsFromFemtoseconds) {
    EXPECT_EQ(civil::seconds_from_femtoseconds(0), 0.0);
    // 0.0 and -0.0 compare equal, so the sign of zero needs a check of its own.
    EXPECT_FALSE(std::signbit(civil::seconds_from_femtoseconds(0)));
    EXPECT_EQ(civil::seconds_from_femtoseconds(1000000000000000), 1.0);
    EXPECT_EQ(civil::seconds_from_femtoseconds(-1500000000000000), -1.5);
    EXPECT_EQ(civil::seconds_from_femtoseconds(100000000000000), 0.1);  // nearest double to 0.1
    EXPECT_EQ(civil::seconds_from_femtoseconds(1), 1e-15);
}

TEST(TimeCivil, InstantDayPositions) {
    // A count of nanoseconds starts at J2000 noon, so zero nanoseconds is second 43200 of its day,
    // and minus one second below gives 43199.
    const model::Instant nanos_j2000{model::Nanos{0}, t::TimeScale::Tt};
    EXPECT_EQ(civil::second_of_day_from_instant(nanos_j2000), 43200.0);
    // The whole part ends in .5, which is midnight, so the quarter day is 06:00, or 21600 s.
    const model::Instant quarter{model::JulianDateSplit{2451544.5, 0.25}, t::TimeScale::Utc};
    EXPECT_EQ(civil::second_of_day_from_instant(quarter), 21600.0);
    const model::Instant before{model::Nanos{-1000000000}, t::TimeScale::Tai};
    EXPECT_EQ(civil::second_of_day_from_instant(before), 43199.0);

    EXPECT_EQ(civil::fractional_day_of_year_from_instant({model::JulianDateSplit{2451544.5, 0.0}, t::TimeScale::Utc}), 1.0);
    // 2451604.5 is 60 days after the start of 2000. January and the leap February fill those 60
    // days, which makes this 1 March, day 61.
    EXPECT_EQ(civil::fractional_day_of_year_from_instant({model::JulianDateSplit{2451604.5, 0.0}, t::TimeScale::Utc}), 61.0);
    EXPECT_EQ(civil::fractional_day_of_year_from_instant(nanos_j2000), 1.5);
    // Far outside any calendar the arithmetic stays defined.
    EXPECT_TRUE(std::isnan(
        civil::fractional_day_of_year_from_instant({model::JulianDateSplit{kNaN, 0.0}, t::TimeScale::Utc})));
    (void)civil::fractional_day_of_year_from_instant({model::JulianDateSplit{1e300, 0.0}, t::TimeScale::Utc});
    (void)civil::fractional_day_of_year_from_instant(
        {model::Nanos{static_cast<__int128>(1) << 126}, t::TimeScale::Tt});
}

TEST(TimeCivil, ExactSplitSeconds) {
    using t::exact::ExactSeconds;
    const auto zero = civil::exact_j2000_seconds_of_split(2451544.5, 0.5);
    // The result is empty for input that cannot be read, so the ASSERT must come before the
    // dereference.
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->sign(), 0);
    // A fraction on the 0.1 ns grid is read as its decimal.
    const auto grid = civil::exact_j2000_seconds_of_split(2451544.5, 3.0 / 8.64e14);
    ASSERT_TRUE(grid);
    // A day holds 8.64e14 steps of 0.1 ns, so 3 / 8.64e14 means three steps. The whole part lies
    // half a day before J2000, which is -43200 s or -432000000000000 steps; their sum, scaled by
    // 10^-10, must match with no rounding left over.
    EXPECT_EQ(t::exact::compare_exact(*grid, ExactSeconds::from_scaled_decimal(3 - 432000000000000LL, 10)), 0);
    // Off the grid: the exact binary value.
    const double off = 0.123456789012345678;
    const auto binary = civil::exact_j2000_seconds_of_split(2451545.0, off);
    const auto parts = civil::exact_seconds_of_split_parts(2451545.0, off);
    ASSERT_TRUE(binary && parts);
    EXPECT_EQ(t::exact::compare_exact(*binary, *parts), 0);
    EXPECT_FALSE(civil::exact_seconds_of_split_parts(kNaN, 0.0));
    EXPECT_FALSE(civil::exact_j2000_seconds_of_split(2451545.0, kInf));

    // This is 2451545 * 86400, the J2000 Julian date in seconds. With it as origin, half a day
    // past 2451545 gives 43200, and 2451544.5 + 0.25, a quarter day short, gives -21600.
    constexpr std::int64_t kOrigin = 211813488000;
    EXPECT_EQ(civil::seconds_from_split_exact(kOrigin, 2451545.0, 0.5), 43200.0);
    EXPECT_EQ(civil::seconds_from_split_exact(kOrigin, 2451544.5, 0.25), -21600.0);
    EXPECT_FALSE(civil::seconds_from_split_exact(kOrigin, kNaN, 0.0));
    EXPECT_FALSE(civil::seconds_from_split_exact(kOrigin, 2.0e8, 0.0));          // beyond 2^27 days
    EXPECT_FALSE(civil::seconds_from_split_exact(std::int64_t{1} << 46, 0.0, 0.0));  // origin too large
    // 86400 is 675 * 2^7, so 2^-90 days is 675 * 2^-83 s. As 675 is odd, that is no multiple of
    // 2^-80 s and the input is refused instead of rounded.
    EXPECT_FALSE(civil::seconds_from_split_exact(kOrigin, 0x1p-90, 0.0));       // off the 2^-80 s grid
}

TEST(TimeModel, JulianDateSplitChecks) {
    struct Row {
        double whole, fraction;
        const char* field;  // nullptr: accepted
        const char* reason;
    };
    // Both ends of the residual range, -1 and 1, are accepted. The row with two NaNs shows that
    // the whole part is checked first, since only one field is named in the error.
    const Row rows[] = {
        {2451545.0, 0.5, nullptr, nullptr},
        {2451545.0, -1.0, nullptr, nullptr},
        {2451545.0, 1.0, nullptr, nullptr},
        {kNaN, kNaN, "jd_whole", "must be finite"},
        {2451545.0, kInf, "fraction", "must be finite"},
        {2451545.0, 1.0000001, "fraction", "must be within one residual day"},
    };
    for (const Row& r : rows) {
        const auto split = model::JulianDateSplit::make(r.whole, r.fraction);
        if (r.field == nullptr) {
            ASSERT_TRUE(split);
            EXPECT_EQ(split->jd_whole, r.whole);
            EXPECT_EQ(split->fraction, r.fraction);
        } else {
            ASSERT_FALSE(split);
            EXPECT_EQ(split.error(), (t::TimeModelError{r.field, r.reason}));
        }
    }
    EXPECT_EQ(t::TimeModelError({"fraction", "must be finite"}).display(), "invalid time model fraction: must be finite");
}

TEST(TimeModel, InstantFromUtcCivilAndEquality) {
    const auto leap = model::Instant::from_utc_civil(2016, 12, 31, 23, 59, 60.0);
    ASSERT_TRUE(leap);
    // 23:59:60 is 86400 s into the day, a fraction of exactly 1.0, which is why the range check
    // has to include 1. Half a second later the fraction exceeds 1 and the same call fails.
    EXPECT_EQ(std::get<model::JulianDateSplit>(leap->repr).fraction, 1.0);
    const auto late = model::Instant::from_utc_civil(2016, 12, 31, 23, 59, 60.5);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().reason, std::string_view("must be within one residual day"));

    // Equality compares the stored form, not the moment. The splits a and b name the same instant
    // and still differ, as do a split and a nanosecond count, or equal numbers in two scales. The
    // fields themselves compare as doubles, so -0.0 equals 0.0 and NaN is unequal even to itself.
    const model::Instant a{model::JulianDateSplit{2451545.0, 0.0}, t::TimeScale::Tt};
    const model::Instant b{model::JulianDateSplit{2451544.5, 0.5}, t::TimeScale::Tt};
    const model::Instant c{model::Nanos{0}, t::TimeScale::Tt};
    const model::Instant d{model::JulianDateSplit{2451545.0, -0.0}, t::TimeScale::Tt};
    const model::Instant e{model::JulianDateSplit{2451545.0, 0.0}, t::TimeScale::Tai};
    const model::Instant nan{model::JulianDateSplit{2451545.0, kNaN}, t::TimeScale::Tt};
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a, d);
    EXPECT_NE(a, e);
    EXPECT_NE(nan, nan);
}

TEST(TimeModel, GnssWeekTowNormalized) {
    struct Row {
        std::uint32_t week;
        double tow;
        std::optional<model::GnssWeekTow> expected;
        const char* reason;
    };
    const auto gps = t::TimeScale::Gpst;
    // Whole weeks carry out of the time of week: 1209600.5 is two weeks and 0.5 s, so week 7
    // becomes 9. A borrow below week 0 is clamped to week 0, second 0, yet -1e300 is an error,
    // because there the carry itself is out of range.
    const Row rows[] = {
        {10, -1.0, model::GnssWeekTow{604799.0, 9, gps}, nullptr},
        {0, -1.0, model::GnssWeekTow{0.0, 0, gps}, nullptr},
        {0, 604800.0, model::GnssWeekTow{0.0, 1, gps}, nullptr},
        {2000, -1.0, model::GnssWeekTow{604799.0, 1999, gps}, nullptr},
        {7, 1209600.5, model::GnssWeekTow{0.5, 9, gps}, nullptr},
        {4294967295u, 604800.0, std::nullopt, "normalized week is out of range"},
        {0, kNaN, std::nullopt, "must be finite"},
        {0, 1e300, std::nullopt, "week carry is out of range"},
        {0, -1e300, std::nullopt, "week carry is out of range"},
    };
    for (const Row& r : rows) {
        const auto out = model::GnssWeekTow{r.tow, r.week, gps}.normalized();
        if (r.expected) {
            ASSERT_TRUE(out) << r.week << " " << r.tow;
            EXPECT_EQ(*out, *r.expected) << r.week << " " << r.tow;
        } else {
            ASSERT_FALSE(out) << r.week << " " << r.tow;
            // The field named is tow_s even when the week number is what overflows.
            EXPECT_EQ(out.error(), (t::TimeModelError{"tow_s", r.reason}));
        }
    }
}

TEST(TimeGnss, WeeksAndSecondsOfWeek) {
    using S = t::TimeScale;
    struct Row {
        S scale;
        std::int64_t y, m, d;
        std::optional<std::uint32_t> week;
    };
    // Dates before a scale's first week, impossible dates and scales without week numbers give no
    // value. The Gst row counts from the 1980 epoch: 16125 days after 1980-01-06 is week 2303. In
    // year 2^40 the week number would not fit in 32 bits.
    const Row rows[] = {
        {S::Gpst, 1980, 1, 5, std::nullopt}, {S::Gpst, 1980, 1, 6, 0u},      {S::Bdt, 2006, 1, 8, 1u},
        {S::Utc, 2020, 1, 1, std::nullopt},  {S::Gpst, 2023, 2, 29, std::nullopt}, {S::Gst, 2024, 2, 29, 2303u},
        {S::Qzsst, 1980, 1, 13, 1u},         {S::Glonasst, 2020, 1, 1, std::nullopt},
        {S::Gpst, 1LL << 40, 1, 1, std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(gnss::week_from_calendar(r.scale, r.y, r.m, r.d), r.week) << r.y;

    EXPECT_EQ(gnss::seconds_of_week_from_calendar(1980, 1, 6, 1, 2, 3), 3723.0);
    EXPECT_EQ(gnss::seconds_of_week_from_calendar(2006, 1, 1, 0, 0, 0), 0.0);
    // The week starts on Sunday, and 2000-01-01 was a Saturday, so six full days have passed.
    EXPECT_EQ(gnss::seconds_of_week_from_calendar(2000, 1, 1, 0, 0, 0), 6 * 86400.0);
    // Second 60 is accepted and not wrapped: six days plus 86400 s gives 604800, a full week,
    // rather than 0 of the next one.
    EXPECT_EQ(gnss::seconds_of_week_from_calendar(2016, 12, 31, 23, 59, 60), 6 * 86400.0 + 86400.0);
    EXPECT_EQ(gnss::seconds_of_week_from_calendar(1980, 1, 6, 0, 0, 61), std::nullopt);
    EXPECT_EQ(gnss::seconds_of_week_from_calendar(1980, 2, 30, 0, 0, 0), std::nullopt);
}

TEST(UtcInstant, FromUtcAndCivil) {
    EXPECT_EQ(UtcInstant::from_utc(1970, 1, 1, 0, 0, 0, 0), UtcInstant{0});
    EXPECT_EQ(UtcInstant::from_utc(2000, 1, 1, 12, 0, 0, 0), UtcInstant{946728000000000});
    // A count of microseconds since 1970 has no place for a leap second, so second 60 is refused
    // here even on a day that had one.
    EXPECT_EQ(UtcInstant::from_utc(2016, 12, 31, 23, 59, 60, 0), std::nullopt);
    EXPECT_EQ(UtcInstant::from_utc(2000, 1, 1, 0, 0, 0, 1000000), std::nullopt);
    EXPECT_EQ(UtcInstant::from_utc(2001, 2, 30, 0, 0, 0, 0), std::nullopt);
    EXPECT_EQ(UtcInstant::from_utc(10000, 1, 1, 0, 0, 0, 0), std::nullopt);

    // One microsecond before the epoch has to borrow through all fields down to 1969, so the
    // division must floor for negative counts.
    EXPECT_EQ(UtcInstant{-1}.civil(), (veldrian_core::astro::passes::UtcCivilFields{1969, 12, 31, 23, 59, 59, 999999}));
    // Midnight is 2458849.5; the .5 goes into the fraction and the whole part stays an integer.
    const auto sgp4 = UtcInstant::from_utc(2020, 1, 1, 0, 0, 0, 0)->sgp4_julian_date();
    EXPECT_EQ(sgp4.jd_whole, 2458849.0);
    EXPECT_NEAR(sgp4.jd_fraction, 0.5, 1e-12);
}

TEST(UtcInstant, ExtremeCountsAreRefusedNotFatal) {
    // Besides the integer limits, the list holds the microsecond just before year 0 and the first
    // one of year 10000. Both must end in an ordinary error value.
    for (const std::int64_t us : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                  std::int64_t{-62167219200000001}, std::int64_t{253402300800000000}}) {
        const auto resolved = UtcInstant{us}.time_scales();
        ASSERT_FALSE(resolved) << us;
        EXPECT_EQ(resolved.error().display(), "invalid time-scale input civil datetime: InvalidCivilDate");
    }
    // The calendar's first and last microseconds still resolve.
    EXPECT_TRUE(UtcInstant{-62167219200000000}.time_scales());
    EXPECT_TRUE(UtcInstant{253402300799999999}.time_scales());
}

TEST(PropagationError, Display) {
    using veldrian_core::astro::error::PropagationError;
    // The text for the degrade reason is not the one CoverageError::display uses for the same
    // reason, so changing one leaves the other as it is.
    EXPECT_EQ(PropagationError::ut1_outside_table(t::DegradeReason::AfterCoverage).display(),
              "Force model reads UT1 outside the table: instant follows the UT1 table coverage");
    EXPECT_EQ(PropagationError::step_limit().display(), "Maximum number of steps exceeded");
    EXPECT_EQ(PropagationError::invalid_input("x").display(), "Invalid input: x");
    EXPECT_EQ(PropagationError::force_model_failure("drag").display(), "Force model failure: drag");
}
