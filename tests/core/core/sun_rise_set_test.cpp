// Sunrise and sunset from one station: the Sun's elevation crossings against
// an observatory's published times, and the search's refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/bodies/rise_set.hpp"

namespace {

namespace rs = veldrian_core::astro::bodies::rise_set;
using veldrian_core::astro::events::CrossingDirection;
using veldrian_core::astro::frames::transforms::GeodeticObserver;
using veldrian_core::astro::passes::UtcInstant;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::eop::ValidityMode;

UtcInstant sun_utc(int y, int mo, int d, int h = 0, int mi = 0) { return *UtcInstant::from_utc(y, mo, d, h, mi, 0, 0); }

// Upper limb on a level horizon under standard refraction: 34' of refraction
// and 16' of semi-diameter below the geometric horizon.
constexpr double kSunriseDeg = -(34.0 + 16.0) / 60.0;

struct PublishedDay {
    const char* place;
    GeodeticObserver station;
    UtcInstant sunrise;
    UtcInstant sunset;
};

// U.S. Naval Observatory, Astronomical Applications Department, "Sun and
// Moon Data for One Day", Wednesday 20 March 2002, Eastern Standard Time
// (UTC-5): Washington, D.C. (W77.0, N38.9) sunrise 6:12 a.m., sunset
// 6:21 p.m.; Cape May, N.J. (W74.9, N38.9) sunrise 6:04 a.m., sunset 6:12 p.m.
// The times are rounded to the minute (30 s) and the places to 0.1 degree,
// and the table's own position for a city and its rounding convention are
// not stated: the searched times fall 20 to 70 s before the listed minutes,
// early at both places alike, while the analytic Sun at the searched instants
// agrees with an independent ephemeris to about a second. 90 s allows for
// the table, not for the search.
const PublishedDay kPublished[] = {
    {"Washington", {38.9, -77.0, 0.0}, sun_utc(2002, 3, 20, 11, 12), sun_utc(2002, 3, 20, 23, 21)},
    {"Cape May", {38.9, -74.9, 0.0}, sun_utc(2002, 3, 20, 11, 4), sun_utc(2002, 3, 20, 23, 12)},
};

double minutes_apart(UtcInstant a, UtcInstant b) { return static_cast<double>(a.unix_us - b.unix_us) / 60e6; }

TEST(SunRiseSet, MatchesPublishedTimes) {
    for (const auto& day : kPublished) {
        SCOPED_TRACE(day.place);
        // Local midnight to local midnight, so the day holds one rise and one set.
        const auto r = rs::find_sun_elevation_crossings(day.station, sun_utc(2002, 3, 20, 5), sun_utc(2002, 3, 21, 5),
                                                        kSunriseDeg, 600.0, 0.01);
        ASSERT_TRUE(r) << r.error().display();
        ASSERT_EQ(r->size(), 2u);
        EXPECT_EQ((*r)[0].direction, CrossingDirection::Rising);
        EXPECT_EQ((*r)[1].direction, CrossingDirection::Falling);
        EXPECT_NEAR(minutes_apart((*r)[0].time_unix_us, day.sunrise), 0.0, 1.5);
        EXPECT_NEAR(minutes_apart((*r)[1].time_unix_us, day.sunset), 0.0, 1.5);
        for (const auto& c : *r) {
            // The elevation is the Sun's at the reported microsecond, not the
            // finder's value at its refined time.
            const auto ts = c.time_unix_us.time_scales();
            ASSERT_TRUE(ts);
            EXPECT_EQ(c.elevation_deg, *rs::sun_elevation_deg(day.station, *ts));
            EXPECT_NEAR(c.elevation_deg, kSunriseDeg, 1e-3);
        }
    }
}

TEST(SunRiseSet, DayAndNightWithoutCrossings) {
    // Midsummer and midwinter above the Arctic Circle: the Sun stays up, then down.
    const GeodeticObserver tromso{69.65, 18.96, 0.0};
    for (const int month : {6, 12}) {
        const auto r = rs::find_sun_elevation_crossings(tromso, sun_utc(2020, month, 21), sun_utc(2020, month, 22),
                                                        kSunriseDeg, 600.0, 1.0);
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_TRUE(r->empty());
    }
}

TEST(SunRiseSet, Refusals) {
    const GeodeticObserver station{52.0, 13.0, 0.1};
    const GeodeticObserver bad{95.0, 0.0, 0.0};
    const UtcInstant s = sun_utc(2015, 3, 2);
    const UtcInstant e = sun_utc(2015, 3, 3);
    EXPECT_TRUE(rs::find_sun_elevation_crossings(station, e, s, kSunriseDeg, 600.0, 1.0)->empty());
    EXPECT_TRUE(rs::find_sun_elevation_crossings(station, s, s, NAN, 600.0, 1.0)->empty());
    // The station is checked even for an empty window.
    EXPECT_EQ(rs::find_sun_elevation_crossings(bad, e, s, kSunriseDeg, 600.0, 1.0).error().display(),
              "invalid event-finder input latitude_deg: must be in [-90, 90]");
    EXPECT_EQ(rs::find_sun_elevation_crossings(station, s, e, NAN, 600.0, 1.0).error().display(),
              "invalid event-finder input elevation_threshold_deg: not finite");
    EXPECT_EQ(rs::find_sun_elevation_crossings(station, s, e, kSunriseDeg, 0.0, 1.0).error().display(),
              "invalid event-finder input step_seconds: not positive");
    EXPECT_EQ(rs::find_sun_elevation_crossings(station, s, e, kSunriseDeg, 600.0, INFINITY).error().display(),
              "invalid event-finder input time_tolerance_seconds: not finite");
    EXPECT_EQ(rs::find_sun_elevation_crossings(station, s, e, kSunriseDeg, 1e-3, 1.0).error().display(),
              "invalid event-finder input step_seconds: too many samples");
}

TEST(SunRiseSet, Ut1TableEnd) {
    const GeodeticObserver station{52.0, 13.0, 0.1};
    const UtcInstant s = sun_utc(2030, 1, 1);
    const UtcInstant e = sun_utc(2030, 1, 2);
    const auto strict = rs::find_sun_elevation_crossings(station, s, e, kSunriseDeg, 600.0, 1.0);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().display(), "event predicate reads UT1 outside the table: instant follows the UT1 table coverage");
    const auto permissive = rs::find_sun_elevation_crossings_with_validity(station, s, e, kSunriseDeg, 600.0, 1.0,
                                                                           ValidityMode::Permissive);
    ASSERT_TRUE(permissive) << permissive.error().display();
    ASSERT_EQ(permissive->events.size(), 2u);
    EXPECT_EQ(permissive->first_departure, DegradeReason::AfterCoverage);
}

}  // namespace
