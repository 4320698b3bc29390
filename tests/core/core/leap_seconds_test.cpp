/*
 * Checks TAI - UTC as a function of the Julian date, over both the whole-second steps since 1972
 * and the sloping segments before them. Every finite date gets a value, held constant beyond
 * either end of the data, while non-finite dates give NaN. The last test reads the shared table
 * directly and pins its order and end points, so a new leap second means changing the expected
 * values here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "astro/time/leap_seconds.hpp"

namespace t = veldrian_core::astro::time;

TEST(LeapSeconds, Lookups) {
    struct Row {
        double jd;
        double expected;
    };
    // The 1972 border shows both forms. Julian date 2441317.4 is MJD 41316.9, where the formula
    // gives 4.21317 + 2190.9 * 0.002592, about 9.892 s; a tenth of a day later the value is
    // exactly 10.
    const Row rows[] = {
        {2457754.5, 37.0},                                     // 2017-01-01 00:00
        {2457754.4999, 36.0},                                  // the instant before
        {2441317.5, 10.0},                                     // 1972-01-01
        {2441317.4, 4.21317 + (41316.9 - 39126.0) * 0.002592},  // last rate segment
        {2437665.5, 1.845858},                                 // a segment start at its own reference
        {2437300.5, 1.422818},                                 // 1961-01-01
        {2437300.4, 1.422818},                                 // before the formulae
        {2400000.5, 1.422818},
        {-1.0e300, 1.422818},
        {2470000.5, 37.0},                                     // after the last step
        {1.0e300, 37.0},
        {2451179.5, 32.0},                                     // 1999-01-01
        {2451179.49, 31.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.jd);
        EXPECT_NEAR(t::find_leap_seconds(row.jd), row.expected, 1e-9);
        // The two lookups must agree to the last bit, so no tolerance is used.
        EXPECT_EQ(t::find_leap_seconds_in_table(row.jd), t::find_leap_seconds(row.jd));
    }
}

TEST(LeapSeconds, NonFiniteDatesGiveNaN) {
    EXPECT_TRUE(std::isnan(t::find_leap_seconds(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(t::find_leap_seconds(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(t::find_leap_seconds_in_table(-std::numeric_limits<double>::infinity())));
}

TEST(LeapSeconds, RateSegmentsGrowWithinTheDay) {
    // 1965-01-01 (MJD 38761) is both a segment start and its reference: the
    // value there is A, and it grows by R per day.
    EXPECT_NEAR(t::find_leap_seconds(2438761.5), 3.54013, 1e-12);
    EXPECT_NEAR(t::find_leap_seconds(2438762.0), 3.54013 + 0.5 * 0.001296, 1e-12);
    // The 1968-02-01 step is down by 0.1 s.
    EXPECT_LT(t::find_leap_seconds(2439887.5), t::find_leap_seconds(2439887.4999));
}

TEST(LeapSeconds, TableShape) {
    const t::LeapSecondTable& table = t::leap_second_table();
    EXPECT_EQ(&table, &t::leap_second_table());
    EXPECT_EQ(table.steps.front().mjd, 41317);
    EXPECT_EQ(table.steps.back().mjd, 57754);
    EXPECT_EQ(table.steps.back().tai_minus_utc_s, 37.0);
    for (std::size_t k = 1; k < table.steps.size(); ++k) {
        EXPECT_LT(table.steps[k - 1].mjd, table.steps[k].mjd);
        // Each step adds exactly one second, so going from 10 to 37 takes 28 entries.
        EXPECT_EQ(table.steps[k].tai_minus_utc_s, table.steps[k - 1].tai_minus_utc_s + 1.0);
    }
    for (std::size_t k = 1; k < table.rate_segments.size(); ++k) {
        EXPECT_LT(table.rate_segments[k - 1].first_mjd, table.rate_segments[k].first_mjd);
    }
    EXPECT_EQ(table.provenance, "IERS Bulletin C (TAI-UTC), bundled in veldrian-core");
}
