// The Sun's and the Moon's look angles, the Moon's illumination, and
// moonrise, moonset and Moon transits from one station.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/bodies/look_angles.hpp"
#include "astro/bodies/rise_set.hpp"

namespace {

namespace ob = veldrian_core::astro::bodies::observe;
namespace rs = veldrian_core::astro::bodies::rise_set;
using veldrian_core::astro::frames::transforms::GeodeticObserver;
using veldrian_core::astro::passes::UtcInstant;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::eop::ValidityMode;

// Unpacks the result without a check, so pass only valid dates and times. Without a time it gives
// midnight UTC.
UtcInstant at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return *UtcInstant::from_utc(y, mo, d, h, mi, s, 0); }
// Signed, positive when a is the later one; unix_us counts microseconds, so 1500000 becomes 1.5.
double seconds_between(UtcInstant a, UtcInstant b) { return static_cast<double>(a.unix_us - b.unix_us) / 1e6; }

// Latitude comes first, as the refusal of {90.5, 0.0, 0.0} below shows.
const GeodeticObserver kStation{52.0, 13.0, 0.1};

TEST(MoonSky, LookAnglesAndIllumination) {
    const auto moon = ob::moon_az_el(kStation, at(2015, 3, 2));
    ASSERT_TRUE(moon) << moon.error().display();
    EXPECT_NEAR(moon->azimuth_deg, 247.415, 1e-3);
    EXPECT_NEAR(moon->elevation_deg, 34.690, 1e-3);
    EXPECT_NEAR(moon->range_km, 399120.6, 0.1);
    const auto lit = ob::moon_illumination(kStation, at(2015, 3, 2));
    ASSERT_TRUE(lit) << lit.error().display();
    // The two values belong together: the lit fraction is (1 + cos(phase)) / 2, and cos(41.49 deg)
    // = 0.749 gives 0.8745.
    EXPECT_NEAR(lit->phase_angle_deg, 41.49, 0.005);
    EXPECT_NEAR(lit->illuminated_fraction, 0.8745, 5e-5);
    const auto sun = ob::sun_az_el(kStation, at(2015, 3, 2, 12));
    ASSERT_TRUE(sun);
    // A bracket around the Earth-Sun distance over the year, about 1.496e8 km on average; it
    // catches a wrong unit or frame, not a small error.
    EXPECT_GT(sun->range_km, 1.47e8);
    EXPECT_LT(sun->range_km, 1.53e8);
    // Longitude -180 is the edge of the range and must still be accepted.
    EXPECT_TRUE(ob::sun_az_el({0.0, -180.0, 0.0}, at(2015, 3, 2)));
}

TEST(MoonSky, LookAngleFailures) {
    EXPECT_EQ(ob::moon_az_el({90.5, 0.0, 0.0}, at(2015, 3, 2)).error().display(),
              "topocentric reduction failed: invalid frame transform latitude_deg: must be in [-90, 90]");
    // One text serves the three calls because each of them needs UT1, and 2030 lies past the end
    // of the table.
    const char* late = "topocentric reduction failed: frame transform reads UT1, but the instant follows the UT1 table coverage";
    EXPECT_EQ(ob::sun_az_el(kStation, at(2030, 1, 1)).error().display(), late);
    EXPECT_EQ(ob::moon_az_el(kStation, at(2030, 1, 1)).error().display(), late);
    EXPECT_EQ(ob::moon_illumination(kStation, at(2030, 1, 1)).error().display(), late);
    // Built directly, since from_utc could not make it: 2^62 microseconds is about 146000 years
    // after 1970. The date is refused before UT1 is looked up, so the text differs from the one
    // above.
    EXPECT_EQ(ob::moon_az_el(kStation, UtcInstant{std::int64_t{1} << 62}).error().display(),
              "topocentric reduction failed: invalid frame transform civil datetime: invalid civil date");
}

TEST(MoonSky, RiseSetAndTransits) {
    // The window is one day, cut into 86400 / 600 = 144 steps.
    const auto crossings = rs::find_moon_elevation_crossings(kStation, at(2015, 3, 2), at(2015, 3, 3), -0.833, 600.0, 1.0);
    ASSERT_TRUE(crossings) << crossings.error().display();
    ASSERT_EQ(crossings->size(), 2u);
    // The Moon stands at 34.69 degrees when the window opens, as the first test shows, so the
    // first crossing has to be a setting.
    EXPECT_EQ((*crossings)[0].kind, rs::CrossingKind::Setting);
    EXPECT_NEAR(seconds_between((*crossings)[0].time_unix_us, at(2015, 3, 2, 4, 1, 58)), 0.0, 1.5);
    EXPECT_EQ((*crossings)[1].kind, rs::CrossingKind::Rising);
    EXPECT_NEAR(seconds_between((*crossings)[1].time_unix_us, at(2015, 3, 2, 13, 46, 34)), 0.0, 1.5);
    // The sky turns by about 0.004 degrees a second, so a time error of 1.5 s stays within 0.01
    // degrees of the threshold.
    for (const auto& c : *crossings) EXPECT_NEAR(c.elevation_deg, -0.833, 0.01);

    const auto transits = rs::find_moon_transits(kStation, at(2015, 3, 2), at(2015, 3, 3), 600.0, 1.0);
    ASSERT_TRUE(transits) << transits.error().display();
    ASSERT_EQ(transits->size(), 2u);
    // Transits do not depend on the horizon: the lower one, at -24.32 degrees, falls between
    // setting and rising and is still reported.
    EXPECT_EQ((*transits)[0].kind, rs::TransitKind::Lower);
    EXPECT_NEAR((*transits)[0].elevation_deg, -24.32, 0.01);
    EXPECT_EQ((*transits)[1].kind, rs::TransitKind::Upper);
    EXPECT_NEAR((*transits)[1].elevation_deg, 50.65, 0.01);
}

TEST(MoonSky, SearchEdgeCases) {
    const GeodeticObserver bad{95.0, 0.0, 0.0};
    const UtcInstant s = at(2015, 3, 2);
    const UtcInstant e = at(2015, 3, 3);
    // A window that ends before it starts is a success with no events, not an error.
    EXPECT_TRUE(rs::find_moon_elevation_crossings(kStation, e, s, -0.833, 600.0, 1.0)->empty());
    // The order of checks differs between the two searches. Transits look at the window first, so
    // a bad station passes unnoticed here; crossings look at the station first and refuse the same
    // input.
    EXPECT_TRUE(rs::find_moon_transits(bad, e, s, 600.0, 1.0)->empty());
    EXPECT_EQ(rs::find_moon_elevation_crossings(bad, e, s, -0.833, 600.0, 1.0).error().display(),
              "invalid event-finder input latitude_deg: must be in [-90, 90]");
    EXPECT_EQ(rs::find_moon_transits(bad, s, e, 600.0, 1.0).error().display(),
              "invalid event-finder input latitude_deg: must be in [-90, 90]");
    EXPECT_EQ(rs::find_moon_elevation_crossings(kStation, s, e, NAN, 600.0, 1.0).error().display(),
              "invalid event-finder input elevation_threshold_deg: not finite");
    // The limit on the step lies between this refused value and the 3600.0 accepted below.
    EXPECT_EQ(rs::find_moon_transits(kStation, s, e, 3600.5, 1.0).error().display(),
              "invalid event-finder input step_seconds: exceeds maximum");
    EXPECT_TRUE(rs::find_moon_transits(kStation, s, e, 3600.0, 1.0));
}

TEST(MoonSky, Ut1TableEnd) {
    const UtcInstant s = at(2030, 1, 1);
    const UtcInstant e = at(2030, 1, 2);
    // The call without a mode is strict: one instant outside the UT1 table fails the whole search
    // instead of giving a partial list.
    const auto strict = rs::find_moon_elevation_crossings(kStation, s, e, -0.833, 600.0, 1.0);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().display(), "event predicate reads UT1 outside the table: instant follows the UT1 table coverage");
    EXPECT_FALSE(rs::find_moon_transits(kStation, s, e, 600.0, 1.0));
    // Permissive mode finds events past the table and records in first_departure why the result is
    // degraded, so callers must read that field along with the events.
    const auto crossings = rs::find_moon_elevation_crossings_with_validity(kStation, s, e, -0.833, 600.0, 1.0,
                                                                           ValidityMode::Permissive);
    ASSERT_TRUE(crossings) << crossings.error().display();
    EXPECT_FALSE(crossings->events.empty());
    EXPECT_EQ(crossings->first_departure, DegradeReason::AfterCoverage);
    // The mode comes before the step here, but last in the crossings call.
    const auto transits = rs::find_moon_transits_with_validity(kStation, s, e, ValidityMode::Permissive, 600.0, 1.0);
    ASSERT_TRUE(transits);
    EXPECT_FALSE(transits->events.empty());
    EXPECT_EQ(transits->first_departure, DegradeReason::AfterCoverage);
}

}  // namespace
