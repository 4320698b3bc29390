// Almanac searches against published instants: seasons, Moon phases,
// planetary conjunctions, meridian transits and eclipses, with their
// argument, interval and UT1 failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "astro/almanac/eclipse.hpp"
#include "astro/almanac/ecliptic.hpp"
#include "astro/almanac/longitude_events.hpp"
#include "astro/almanac/transits.hpp"
#include "astro/apparent/apparent.hpp"
#include "fixtures.hpp"

namespace {

namespace al = veldrian_core::astro::almanac;
namespace spk = veldrian_core::astro::spk;
using veldrian_core::astro::passes::UtcInstant;
using veldrian_core::astro::frames::transforms::GeodeticObserver;
using veldrian_core::astro::time::DegradeReason;
using veldrian_core::astro::time::eop::ValidityMode;

// Reads a whole SPK file into memory and parses it. The ASSERT macros need a void function, so a
// kernel that does not parse is reported by throwing, which gtest turns into a failure of the
// calling test. A file that cannot be opened yields no bytes, and the parser then sees an empty
// buffer.
spk::Spk load(const char* name) {
    std::ifstream in(veldrian_test::fixtures_dir().string() + "/spk/" + name, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function named bytes.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto kernel = spk::Spk::from_bytes(bytes);
    if (!kernel) throw std::runtime_error(kernel.error().display());
    // Dereferencing the result is not a plain local name, so without the move the kernel would be
    // copied on return.
    return std::move(*kernel);
}

// Builds a UTC instant from civil fields. The result is dereferenced without a check, so callers
// must pass a date and time that from_utc accepts.
UtcInstant at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, unsigned us = 0) {
    return *UtcInstant::from_utc(y, mo, d, h, mi, s, us);
}

// Signed difference, positive when a is the later one. The subtraction is done in integer
// microseconds and the division comes last: 1500000 us apart gives 1.5.
double seconds_between(UtcInstant a, UtcInstant b) { return static_cast<double>(a.unix_us - b.unix_us) / 1e6; }

// A search with no kernel, stepping one day at a time and refining to a millisecond. The
// comparison with the published instants allows a full second, so it bounds the error of the solar
// model, not that of the root search.
TEST(AlmanacSeasons, Year2024) {
    const auto events = al::seasons(nullptr, at(2024, 1, 1), at(2025, 1, 1), 86400.0, 1e-3);
    ASSERT_TRUE(events) << events.error().display();
    ASSERT_EQ(events->size(), 4u);
    const UtcInstant expected[] = {at(2024, 3, 20, 3, 1, 57, 700000), at(2024, 6, 20, 20, 49, 16, 400000),
                                   at(2024, 9, 22, 12, 39, 27, 0), at(2024, 12, 21, 9, 14, 26, 800000)};
    for (std::size_t k = 0; k < 4; ++k) {
        // Ties the numbering of SeasonKind to the order within a calendar year: value 0 is the
        // March equinox and value 3 the December solstice. Reordering the enumerators breaks this
        // cast.
        EXPECT_EQ((*events)[k].kind, static_cast<al::SeasonKind>(k));
        EXPECT_NEAR(seconds_between((*events)[k].time_unix_us, expected[k]), 0.0, 1.0) << k;
    }
}

// The step limits are inclusive and differ by search: one day for seasons, three days (259200 s)
// for Moon phases. Half a second more is refused.
TEST(AlmanacSeasons, StepLimitsAndArgumentOrder) {
    const UtcInstant s = at(2024, 1, 1);
    const UtcInstant e = at(2024, 1, 2);
    EXPECT_TRUE(al::seasons(nullptr, s, e, 86400.0, 60.0));
    EXPECT_EQ(al::seasons(nullptr, s, e, 86400.5, 60.0).error().display(),
              "invalid almanac input step_seconds: exceeds maximum");
    EXPECT_TRUE(al::moon_phases(nullptr, s, e, 259200.0, 60.0));
    EXPECT_EQ(al::moon_phases(nullptr, s, e, 259200.5, 60.0).error().display(),
              "invalid almanac input step_seconds: exceeds maximum");
    // NaN compares false with any bound, so it needs its own finiteness check to get this message.
    // Zero falls under "not positive", as a negative value does.
    EXPECT_EQ(al::seasons(nullptr, s, e, NAN, 60.0).error().display(), "invalid almanac input step_seconds: not finite");
    EXPECT_EQ(al::seasons(nullptr, s, e, 0.0, 60.0).error().display(), "invalid almanac input step_seconds: not positive");
    EXPECT_EQ(al::seasons(nullptr, s, e, 60.0, -1.0).error().display(),
              "invalid almanac input time_tolerance_seconds: not positive");
    // The step is checked before the missing kernel.
    EXPECT_EQ(al::planetary_events(nullptr, al::Planet::Mars, al::PlanetaryEventKind::Opposition, s, e, 1e9, 60.0)
                  .error()
                  .display(),
              "invalid almanac input step_seconds: exceeds maximum");
}

// The prefix shows which layer refused: "event finder failed" wraps an error of the general
// finder, while "invalid almanac input" comes from the almanac's own checks.
TEST(AlmanacSeasons, IntervalFailures) {
    EXPECT_EQ(al::seasons(nullptr, at(2024, 1, 2), at(2024, 1, 1), 3600.0, 60.0).error().display(),
              "event finder failed: invalid event-finder input end_seconds: out of range");
    // Equal ends are a valid, empty interval and succeed with no events; a start after the end is
    // an error.
    const auto same = al::seasons(nullptr, at(2024, 1, 2), at(2024, 1, 2), 3600.0, 60.0);
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->empty());
    // The step itself is legal here; the sample count is not. 24 years are 8766 days, which at one
    // second per step makes about 757 million samples.
    EXPECT_EQ(al::seasons(nullptr, at(2000, 1, 1), at(2024, 1, 1), 1.0, 60.0).error().display(),
              "event finder failed: invalid event-finder input step_seconds: too many samples");
    // INT64_MAX minus INT64_MIN is 2^64 - 1, which does not fit a signed 64-bit integer, so the
    // span has to be checked before it is computed.
    EXPECT_EQ(al::seasons(nullptr, UtcInstant{INT64_MIN}, UtcInstant{INT64_MAX}, 3600.0, 60.0).error().display(),
              "event finder failed: invalid event-finder input time_window: start/end span overflows i64 microseconds");
    // The two ends are one second apart, so the span is fine. 2^62 us lies some 146000 years after
    // 1970, and the failure comes from turning that instant into a civil date.
    EXPECT_EQ(al::seasons(nullptr, UtcInstant{std::int64_t{1} << 62}, UtcInstant{(std::int64_t{1} << 62) + 1000000},
                          3600.0, 60.0)
                  .error()
                  .display(),
              "invalid almanac input civil datetime: invalid civil date");
}

// The window is 29 days long, shorter than any synodic month, so no phase can occur in it twice.
TEST(AlmanacMoonPhases, OneSynodicMonthInCycleOrder) {
    const auto events = al::moon_phases(nullptr, at(2024, 1, 11, 12), at(2024, 2, 9, 12), 86400.0, 1.0);
    ASSERT_TRUE(events) << events.error().display();
    ASSERT_EQ(events->size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ((*events)[k].kind, static_cast<al::MoonPhaseKind>(k));
}

// The same search with a kernel supplying the positions. Principal phases are about 7.4 days apart
// and the window is 7 days long, so a single event is expected in it.
TEST(AlmanacMoonPhases, KernelFullMoon) {
    const spk::Spk kernel = load("de430-2015-03-02.bsp");
    const auto events = al::moon_phases(&kernel, at(2015, 2, 27, 12), at(2015, 3, 6, 12), 86400.0, 1.0);
    ASSERT_TRUE(events) << events.error().display();
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ((*events)[0].kind, al::MoonPhaseKind::Full);
    EXPECT_NEAR(seconds_between((*events)[0].time_unix_us, at(2015, 3, 5, 18, 5, 24, 500000)), 0.0, 1.0);
}

TEST(AlmanacMoonPhases, KernelCoverageEndIsReportedNotTheFinder) {
    // The excerpt ends in late March: the samples past it fail inside the
    // predicate, and the kernel's own error comes back.
    const spk::Spk kernel = load("de430-2015-03-02.bsp");
    const auto r = al::moon_phases(&kernel, at(2015, 3, 1), at(2015, 5, 1), 86400.0, 60.0);
    ASSERT_FALSE(r);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The rest
    // of the kernel's message is left open.
    EXPECT_EQ(r.error().display().rfind("SPK failed: ", 0), 0u) << r.error().display();
}

// Three refusals in the order the search meets them. Opposition of Venus is refused although this
// kernel has no Venus either, so that rule is applied before the kernel is read; the conjunction
// passes it and then fails on body 2, the NAIF number of the Venus barycentre.
TEST(AlmanacPlanetaryEvents, Failures) {
    const spk::Spk jup = load("jup310-2015-03-02.bsp");
    const UtcInstant s = at(2015, 3, 1);
    const UtcInstant e = at(2015, 3, 3);
    EXPECT_EQ(al::planetary_events(nullptr, al::Planet::Mars, al::PlanetaryEventKind::Conjunction, s, e, 86400.0, 60.0)
                  .error()
                  .display(),
              "SPK ephemeris is required");
    EXPECT_EQ(al::planetary_events(&jup, al::Planet::Venus, al::PlanetaryEventKind::Opposition, s, e, 86400.0, 60.0)
                  .error()
                  .display(),
              "opposition is not defined for an inferior planet");
    EXPECT_EQ(al::planetary_events(&jup, al::Planet::Venus, al::PlanetaryEventKind::Conjunction, s, e, 86400.0, 60.0)
                  .error()
                  .display(),
              "SPK failed: unknown SPK body 2");
}

// At longitude 0 the Sun's upper transit differs from 12:00 UTC mainly by the equation of time:
// 11:57:56 puts the Sun about two minutes early. The lower transit follows some twelve hours
// later, still inside the one-day window.
TEST(AlmanacTransits, SunAtGreenwich) {
    const GeodeticObserver greenwich{51.4779, 0.0, 0.046};
    const auto events = al::meridian_transits(nullptr, al::TransitBody::Sun, greenwich, at(2024, 6, 1),
                                              at(2024, 6, 2), 3600.0, 0.1);
    ASSERT_TRUE(events) << events.error().display();
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0].kind, al::CulminationKind::Upper);
    EXPECT_EQ((*events)[1].kind, al::CulminationKind::Lower);
    EXPECT_NEAR(seconds_between((*events)[0].time_unix_us, at(2024, 6, 1, 11, 57, 56)), 0.0, 1.5);
    EXPECT_NEAR(seconds_between((*events)[1].time_unix_us, at(2024, 6, 1, 23, 58, 1)), 0.0, 1.5);
    EXPECT_GT((*events)[0].altitude_deg, (*events)[1].altitude_deg);
}

// Events come in time order, not by kind, so the lower culmination is first here. It is reported
// although its altitude of -24.32 degrees is below the horizon. The two are 12 h 22 min 47 s
// apart, more than half a day because the Moon moves eastward among the stars.
TEST(AlmanacTransits, MoonFromBerlinArea) {
    const GeodeticObserver station{52.0, 13.0, 0.1};
    const auto events = al::meridian_transits(nullptr, al::TransitBody::Moon, station, at(2015, 3, 2),
                                              at(2015, 3, 3), 3600.0, 0.1);
    ASSERT_TRUE(events) << events.error().display();
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0].kind, al::CulminationKind::Lower);
    EXPECT_NEAR(seconds_between((*events)[0].time_unix_us, at(2015, 3, 2, 8, 51, 29)), 0.0, 2.0);
    EXPECT_NEAR((*events)[0].altitude_deg, -24.32, 0.02);
    EXPECT_EQ((*events)[1].kind, al::CulminationKind::Upper);
    EXPECT_NEAR(seconds_between((*events)[1].time_unix_us, at(2015, 3, 2, 21, 14, 16)), 0.0, 2.0);
    EXPECT_NEAR((*events)[1].altitude_deg, 50.65, 0.02);
}

// One hour is the largest step accepted. The Mars call with latitude 90.5 has two faults, a bad
// observer and no kernel, and must report the observer; with the observer corrected, the missing
// kernel is reported.
TEST(AlmanacTransits, ChecksInOrder) {
    const GeodeticObserver bad{90.5, 0.0, 0.0};
    const UtcInstant s = at(2024, 6, 1);
    const UtcInstant e = at(2024, 6, 2);
    EXPECT_TRUE(al::meridian_transits(nullptr, al::TransitBody::Sun, {0, 0, 0}, s, e, 3600.0, 30.0));
    EXPECT_EQ(al::meridian_transits(nullptr, al::TransitBody::Sun, {0, 0, 0}, s, e, 3600.5, 30.0).error().display(),
              "invalid almanac input step_seconds: exceeds maximum");
    EXPECT_EQ(al::meridian_transits(nullptr, al::TransitBody::Mars, bad, s, e, 3600.0, 30.0).error().display(),
              "invalid almanac input latitude_deg: must be in [-90, 90]");
    EXPECT_EQ(al::meridian_transits(nullptr, al::TransitBody::Mars, {0, 0, 0}, s, e, 3600.0, 30.0).error().display(),
              "SPK ephemeris is required");
}

// A transit depends on the Earth's rotation angle and so on UT1. The plain call behaves strictly
// and fails once an instant lies past the table; the permissive call still finds both transits,
// and first_departure tells the caller why the result is degraded.
TEST(AlmanacTransits, Ut1TableEndStrictAndPermissive) {
    const GeodeticObserver station{52.0, 13.0, 0.1};
    const UtcInstant s = at(2030, 1, 1);
    const UtcInstant e = at(2030, 1, 2);
    const auto strict = al::meridian_transits(nullptr, al::TransitBody::Sun, station, s, e, 3600.0, 30.0);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().display(),
              "almanac search reads UT1 outside the table: instant follows the UT1 table coverage");
    const auto permissive = al::meridian_transits_with_validity(nullptr, al::TransitBody::Sun, station, s, e,
                                                                ValidityMode::Permissive, 3600.0, 30.0);
    ASSERT_TRUE(permissive) << permissive.error().display();
    EXPECT_EQ(permissive->events.size(), 2u);
    EXPECT_EQ(permissive->first_departure, DegradeReason::AfterCoverage);
}

// Lunar events are compared by magnitude and solar ones by gamma. Magnitude has to be read
// together with the kind: 0.946 belongs to a penumbral eclipse and so measures the penumbra, while
// 0.071 of the partial one measures the umbra.
TEST(AlmanacEclipses, Year2024) {
    const auto events = al::lunar_solar_eclipses(nullptr, at(2024, 1, 1), at(2025, 1, 1), 86400.0, 1.0);
    ASSERT_TRUE(events) << events.error().display();
    ASSERT_EQ(events->size(), 4u);
    const auto& e = *events;
    EXPECT_EQ(e[0].kind, al::EclipseKind::LunarPenumbral);
    EXPECT_NEAR(seconds_between(e[0].time_maximum_unix_us, at(2024, 3, 25, 7, 17, 23)), 0.0, 2.0);
    EXPECT_NEAR(e[0].magnitude, 0.946, 0.002);
    // Gamma is exactly zero on this lunar event, a filler and not a measured distance from the
    // shadow axis.
    EXPECT_EQ(e[0].gamma, 0.0);
    EXPECT_EQ(e[1].kind, al::EclipseKind::SolarTotal);
    EXPECT_NEAR(seconds_between(e[1].time_maximum_unix_us, at(2024, 4, 8, 17, 57, 9)), 0.0, 2.0);
    EXPECT_NEAR(e[1].gamma, 0.376, 0.002);
    EXPECT_EQ(e[2].kind, al::EclipseKind::LunarPartial);
    EXPECT_NEAR(seconds_between(e[2].time_maximum_unix_us, at(2024, 9, 18, 3, 5, 33)), 0.0, 2.0);
    EXPECT_NEAR(e[2].magnitude, 0.071, 0.002);
    EXPECT_NEAR(e[2].moon_latitude_deg, -1.006, 0.002);
    EXPECT_EQ(e[3].kind, al::EclipseKind::SolarAnnular);
    EXPECT_NEAR(seconds_between(e[3].time_maximum_unix_us, at(2024, 10, 2, 18, 33, 31)), 0.0, 2.0);
    EXPECT_NEAR(e[3].gamma, 0.329, 0.002);
}

TEST(AlmanacEclipses, PenumbralFullMoonsFarFromTheNode) {
    // The full Moons of June, July and November 2020 lie between 1.05° and
    // 1.6° from the ecliptic and are penumbral eclipses all the same. The
    // series puts the Moon of 2020-01-10 some 4' nearer the ecliptic than it
    // was, which the spherical model calls a grazing partial eclipse, so
    // only its date is checked. The series' latitude error also moves the
    // greatest eclipse by up to about 12 minutes.
    const auto events = al::lunar_solar_eclipses(nullptr, at(2020, 1, 1), at(2021, 1, 1), 86400.0, 1.0);
    ASSERT_TRUE(events) << events.error().display();
    std::vector<al::EclipseEvent> lunar;
    for (const auto& e : *events) {
        // Relies on the lunar kinds being numbered before the solar ones in EclipseKind; a new
        // kind must keep the two groups apart.
        if (e.kind <= al::EclipseKind::LunarTotal) lunar.push_back(e);
    }
    const UtcInstant expected[] = {at(2020, 1, 10, 19, 10), at(2020, 6, 5, 19, 25), at(2020, 7, 5, 4, 30),
                                   at(2020, 11, 30, 9, 43)};
    ASSERT_EQ(lunar.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        // 900 s leaves room above the 12 minutes by which the series can shift the greatest
        // eclipse.
        EXPECT_NEAR(seconds_between(lunar[k].time_maximum_unix_us, expected[k]), 0.0, 900.0) << k;
        if (k > 0) {
            EXPECT_EQ(lunar[k].kind, al::EclipseKind::LunarPenumbral) << k;
            EXPECT_GT(std::fabs(lunar[k].moon_latitude_deg), 1.05) << k;
        }
    }
    // Central, with the Moon's disc smaller than the Sun's where the axis
    // enters the Earth and larger where it leaves.
    const auto hybrid = std::find_if(events->begin(), events->end(), [](const al::EclipseEvent& e) {
        // Takes the solar group from the other end of the same numbering. Month and group together
        // single out one event, as the last lunar eclipse of the year falls in November.
        return e.time_maximum_unix_us.civil().month == 12 && e.kind >= al::EclipseKind::SolarPartial;
    });
    ASSERT_NE(hybrid, events->end());
    EXPECT_EQ(hybrid->kind, al::EclipseKind::SolarHybrid);
    EXPECT_TRUE(hybrid->uncertain);
}

// The Moon passes close to the node, 0.052 degrees from the ecliptic, and goes deep into the
// umbra; for a total eclipse the magnitude exceeds 1. Window and step are equally long here.
TEST(AlmanacEclipses, TotalLunar2000) {
    const auto events = al::lunar_solar_eclipses(nullptr, at(2000, 7, 16), at(2000, 7, 17), 86400.0, 1.0);
    ASSERT_TRUE(events) << events.error().display();
    ASSERT_EQ(events->size(), 1u);
    const auto& e = (*events)[0];
    EXPECT_EQ(e.kind, al::EclipseKind::LunarTotal);
    EXPECT_NEAR(seconds_between(e.time_maximum_unix_us, at(2000, 7, 16, 13, 49, 41)), 0.0, 2.0);
    EXPECT_NEAR(e.magnitude, 1.7232, 0.001);
    EXPECT_NEAR(e.moon_latitude_deg, 0.052, 0.002);
}

// The search itself puts this maximum at about 07:17:23, as the Year2024 test shows. The edge at
// 07:20 lies after both that and the published time, so the window starting there misses the
// eclipse and the window ending there holds it.
TEST(AlmanacEclipses, WindowEdgesAndLimits) {
    // Greatest eclipse 2024-03-25 07:13; the interval's edge decides.
    EXPECT_EQ(al::lunar_solar_eclipses(nullptr, at(2024, 3, 25, 7, 20), at(2024, 3, 26), 86400.0, 1.0)->size(), 0u);
    EXPECT_EQ(al::lunar_solar_eclipses(nullptr, at(2024, 3, 24), at(2024, 3, 25, 7, 20), 86400.0, 1.0)->size(), 1u);
    // A step of three days is legal even though the window is one day long.
    EXPECT_TRUE(al::lunar_solar_eclipses(nullptr, at(2024, 3, 24), at(2024, 3, 25), 259200.0, 60.0));
    EXPECT_EQ(al::lunar_solar_eclipses(nullptr, at(2024, 3, 24), at(2024, 3, 25), 259200.5, 60.0).error().display(),
              "invalid almanac input step_seconds: exceeds maximum");
    // The span overflows 64 bits here too, yet the civil date is what gets reported. This search
    // therefore converts the ends before it measures the span, whereas the seasons search reports
    // the span first.
    EXPECT_EQ(al::lunar_solar_eclipses(nullptr, UtcInstant{INT64_MIN + 1}, at(2024, 3, 25), 86400.0, 60.0)
                  .error()
                  .display(),
              "invalid almanac input civil datetime: invalid civil date");
    // The start is an instant that at() can build, so the refusal comes from the eclipse search
    // and not from making the argument.
    EXPECT_EQ(al::lunar_solar_eclipses(nullptr, at(0, 1, 1, 3), at(0, 1, 2), 86400.0, 60.0).error().display(),
              "invalid almanac input civil datetime: invalid civil date");
}

// A zero vector has no direction and is refused. The x axis points to the equinox, and turning by
// the obliquity about that axis leaves it unchanged, so longitude and latitude are compared with
// exactly zero.
TEST(AlmanacGeometry, EclipticAndSeparation) {
    const auto ts = at(2024, 1, 1).time_scales();
    ASSERT_TRUE(ts);
    EXPECT_EQ(al::ecliptic::geocentric_ecliptic({0, 0, 0}, *ts).error().display(),
              "invalid almanac input pos_true_of_date_m: degenerate");
    const auto x = al::ecliptic::geocentric_ecliptic({1, 0, 0}, *ts);
    EXPECT_EQ(x->first, 0.0);
    EXPECT_EQ(x->second, 0.0);
    auto bad = *ts;
    // A NaN time makes the obliquity uncomputable, which reaches the frame error without touching
    // the position.
    bad.jd_tdb = NAN;
    EXPECT_EQ(al::ecliptic::geocentric_ecliptic({1, 0, 0}, bad).error().display(),
              "frame reduction failed: obliquity");
    // Parallel vectors of different length must give exactly 0, and opposite ones exactly pi. An
    // arc cosine of a rounded dot product can miss both values or return NaN just above 1, so any
    // change of formula must pass these two lines.
    EXPECT_EQ(*al::angular_separation_rad({1e-3, 2e-3, 3e-3}, {2e-3, 4e-3, 6e-3}), 0.0);
    EXPECT_EQ(*al::angular_separation_rad({1, 1, 1}, {-1, -1, -1}), M_PI);
    // Half a microsecond before the epoch goes to -1. Truncation, or rounding ties to even, would
    // give 0.
    EXPECT_EQ(al::instant_at(UtcInstant{0}, -0.0000005).unix_us, -1);
}

// Mars (499) needs a kernel and Venus (2) needs one that contains it. The Sun (10) gets past the
// missing kernel, and its topocentric place then fails because the instant lies beyond the UT1
// table.
TEST(AlmanacApparent, BodiesWithoutAKernel) {
    const auto ts = at(2015, 3, 2).time_scales();
    EXPECT_EQ(veldrian_core::astro::apparent::apparent_geocentric(499, *ts, nullptr).error().display(),
              "SPK ephemeris is required");
    const spk::Spk jup = load("jup310-2015-03-02.bsp");
    EXPECT_EQ(veldrian_core::astro::apparent::apparent_geocentric(2, *ts, &jup).error().display(),
              "SPK failed: unknown SPK body 2");
    const auto late = at(2030, 1, 1).time_scales();
    EXPECT_EQ(veldrian_core::astro::apparent::topocentric_apparent(10, {52.0, 13.0, 0.1}, *late, nullptr)
                  .error()
                  .display(),
              "almanac search reads UT1 outside the table: instant follows the UT1 table coverage");
}

}  // namespace
