/*
 * Works out the true receiver state at an epoch, for a fixed antenna and for one moving between
 * waypoints, together with its clock and the calendar values the error models use. with_receiver()
 * builds a scenario starting at J2000 second 1000, and both waypoint times and clock samples count
 * from that start. Expected positions come from the library's own geodetic conversion, so exact
 * equality tests the interpolation and not the ellipsoid. The remaining tests cover returned frame
 * errors, the round trip back to geodetic coordinates and the day-of-year arithmetic.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "astro/frames/frame.hpp"
#include "scenario/receiver.hpp"

namespace sc = veldrian_core::scenario;
namespace frame = veldrian_core::frame;

namespace {

// Ten epochs at 30 s from second 1000. The constellation is left at its default, since the
// receiver's state is found without satellites.
sc::Scenario with_receiver(sc::ScenarioReceiver receiver) {
    sc::Scenario s;
    s.epochs = {1000.0, 10, 30.0};
    s.receiver = std::move(receiver);
    s.constellation = sc::constellation::SyntheticKeplerian{};
    return s;
}

sc::ScenarioGeodeticPosition at(double lat, double lon, double h) { return {lat, lon, h}; }

// Both results are dereferenced unchecked, so the position has to be valid, with a latitude within
// pi/2 of zero.
std::array<double, 3> ecef(const sc::ScenarioGeodeticPosition& p) {
    return *frame::geodetic_to_itrf(*frame::Wgs84Geodetic::try_from(p.lat_rad, p.lon_rad, p.height_m));
}

sc::ClockSynth quiet_clock() { return sc::ClockSynth(sc::ScenarioClockModel{}, 1); }

// The velocity belongs to the first waypoint and so to the segment that starts there. Waypoint
// times are elapsed seconds: the segment runs from 1000 to 1100 in J2000 time.
sc::Scenario two_waypoints(std::optional<std::array<double, 3>> first_velocity = std::nullopt) {
    sc::receiver::KinematicWaypoints k;
    k.waypoints.push_back({0.0, at(0.5, 1.0, 100.0), first_velocity});
    k.waypoints.push_back({100.0, at(0.5001, 1.0002, 300.0), std::nullopt});
    return with_receiver(k);
}

}  // namespace

TEST(ScenarioReceiver, StaticAntennaHoldsStill) {
    const auto p = at(0.6530414, -2.1328665, 64.2);
    const auto s = with_receiver(sc::receiver::StaticGeodetic{p});
    auto clock = quiet_clock();
    // The last time lies before the scenario starts. A static antenna has no time range to leave,
    // so it gets the same answer.
    for (const double t : {1000.0, 1030.0, -5.0}) {
        const auto truth = sc::receiver_state(s, clock, t);
        ASSERT_TRUE(truth);
        EXPECT_EQ(truth->t_rx_j2000_s, t);
        EXPECT_EQ(truth->position_ecef_m, ecef(p));
        EXPECT_EQ(truth->velocity_ecef_m_s, (std::array<double, 3>{0, 0, 0}));
        EXPECT_EQ(truth->clock_m, 0.0);
        EXPECT_EQ(truth->clock_rate_m_s, 0.0);
    }
}

TEST(ScenarioReceiver, WaypointsInterpolateAlongTheChord) {
    const auto s = two_waypoints();
    const auto& w = std::get<sc::receiver::KinematicWaypoints>(s.receiver).waypoints;
    const auto p0 = ecef(w[0].position);
    const auto p1 = ecef(w[1].position);
    auto clock = quiet_clock();
    const auto truth = sc::receiver_state(s, clock, 1025.0);
    ASSERT_TRUE(truth);
    for (int i = 0; i < 3; ++i) {
        // Second 1025 is 25 s into a 100 s segment, hence 0.25. The interpolation runs on
        // Earth-fixed coordinates along a straight line, not on latitude, longitude and height.
        EXPECT_EQ(truth->position_ecef_m[i], p0[i] + 0.25 * (p1[i] - p0[i]));
        EXPECT_EQ(truth->velocity_ecef_m_s[i], (p1[i] - p0[i]) / 100.0);
    }
    const auto declared = two_waypoints(std::array<double, 3>{1.0, -2.0, 3.0});
    // A declared velocity replaces the one derived from the chord, even where the two disagree.
    EXPECT_EQ(sc::receiver_state(declared, clock, 1050.0)->velocity_ecef_m_s, (std::array<double, 3>{1.0, -2.0, 3.0}));
}

TEST(ScenarioReceiver, InnerOffsetUsesTheSegmentEndingThere) {
    sc::receiver::KinematicWaypoints k;
    k.waypoints.push_back({0.0, at(0.1, 0.1, 0.0), std::array<double, 3>{7.0, 0.0, 0.0}});
    k.waypoints.push_back({10.0, at(0.1, 0.1001, 0.0), std::array<double, 3>{0.0, 9.0, 0.0}});
    k.waypoints.push_back({20.0, at(0.1, 0.1002, 0.0), std::nullopt});
    const auto s = with_receiver(k);
    auto clock = quiet_clock();
    // Ten seconds in falls exactly on the middle waypoint, which ends one segment and starts the
    // next. The earlier segment counts, so the velocity is the first waypoint's 7.0 and not the
    // second's 9.0.
    const auto truth = sc::receiver_state(s, clock, 1010.0);
    ASSERT_TRUE(truth);
    EXPECT_EQ(truth->velocity_ecef_m_s, (std::array<double, 3>{7.0, 0.0, 0.0}));
    EXPECT_EQ(truth->position_ecef_m, ecef(k.waypoints[1].position));
}

TEST(ScenarioReceiver, OutsideTheWaypointsTheAntennaHoldsStill) {
    // The declared velocity is non-zero so that the zeros expected below prove it is dropped
    // outside the covered time.
    const auto s = two_waypoints(std::array<double, 3>{1.0, 1.0, 1.0});
    const auto& w = std::get<sc::receiver::KinematicWaypoints>(s.receiver).waypoints;
    auto clock = quiet_clock();
    // This is 150 s elapsed, past the last waypoint at 100 s. The other query, at 990, is 10 s
    // before the first.
    const auto after = sc::receiver_state(s, clock, 1150.0);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->position_ecef_m, ecef(w[1].position));
    EXPECT_EQ(after->velocity_ecef_m_s, (std::array<double, 3>{0, 0, 0}));
    const auto before = sc::receiver_state(s, clock, 990.0);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->position_ecef_m, ecef(w[0].position));
    EXPECT_EQ(before->velocity_ecef_m_s, (std::array<double, 3>{0, 0, 0}));
}

TEST(ScenarioReceiver, ClockIsSampledAtTheElapsedTime) {
    const auto s = with_receiver(sc::receiver::StaticGeodetic{at(0, 0, 0)});
    sc::ClockSynth clock(sc::ScenarioClockModel{true, 1e-6, 2e-9, {}}, 3);
    const auto truth = sc::receiver_state(s, clock, 1030.0);
    ASSERT_TRUE(truth);
    // Thirty elapsed seconds give 1.06e-6 s, or about 317.8 m at the speed of light. Sampling at
    // the absolute time 1030 would give about 917 m.
    EXPECT_EQ(truth->clock_m, (30.0 * 2e-9 + 1e-6) * 299792458.0);
    EXPECT_EQ(truth->clock_rate_m_s, 2e-9 * 299792458.0);
}

TEST(ScenarioReceiver, FrameFailuresAreReturned) {
    auto clock = quiet_clock();
    // 2.0 rad is beyond pi/2, about 1.571. The failure comes back as an error that names the
    // field.
    const auto s = with_receiver(sc::receiver::StaticGeodetic{at(2.0, 0, 0)});
    const auto refused = sc::receiver_state(s, clock, 0.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "frame conversion failed: invalid frame value lat_rad: must be in [-pi/2, pi/2]");
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto geodetic = sc::receiver_geodetic({1.0, nan, 0.0});
    ASSERT_FALSE(geodetic);
    EXPECT_EQ(geodetic.error().display(), "frame conversion failed: invalid frame value y_m: must be finite");
}

TEST(ScenarioReceiver, GeodeticRoundTrip) {
    const auto p = at(0.6530414, -2.1328665, 64.2);
    const auto g = sc::receiver_geodetic(ecef(p));
    ASSERT_TRUE(g);
    // 1e-9 rad is roughly 6 mm on the ground, in keeping with the centimetre allowed for the
    // height.
    EXPECT_NEAR(g->lat_rad, p.lat_rad, 1e-9);
    EXPECT_NEAR(g->lon_rad, p.lon_rad, 1e-9);
    EXPECT_NEAR(g->height_m, p.height_m, 0.01);
}

TEST(ScenarioReceiver, EpochContextCalendar) {
    sc::Scenario s = with_receiver(sc::receiver::StaticGeodetic{});
    auto c = sc::EpochContext::make(s, 0.0);
    // J2000 second zero is noon on 1 January 2000, so the day is already half over and the day of
    // year is 1.5.
    EXPECT_EQ(c.second_of_day_s, 43200.0);
    EXPECT_EQ(c.day_of_year, 1.5);
    EXPECT_FALSE(c.klobuchar_enabled);
    EXPECT_FALSE(c.troposphere_enabled);
    // The standard atmosphere is filled in even though the troposphere is off.
    EXPECT_EQ(c.pressure_hpa, 1013.25);
    EXPECT_EQ(c.temperature_k, 288.15);
    EXPECT_EQ(c.relative_humidity, 0.5);
    // Half a second before midnight, on the last day of 1999. The division into days has to round
    // down: rounding towards zero would give a negative second of day.
    c = sc::EpochContext::make(s, -43200.5);
    EXPECT_EQ(c.second_of_day_s, 86399.5);
    EXPECT_EQ(c.day_of_year, 365.0 + 86399.5 / 86400.0);
    // 2021-04-28 19:00 GPS time: day 118.
    c = sc::EpochContext::make(s, 672908400.25);
    // Adding the 43200 s from midnight to noon gives 672951600.25, which is 7788 whole days and
    // 68400.25 s.
    EXPECT_EQ(c.second_of_day_s, 68400.25);
    EXPECT_EQ(c.day_of_year, 118.0 + 68400.25 / 86400.0);
    s.error_budget.ionosphere = sc::ionosphere::Klobuchar{{1, 2, 3, 4}, {5, 6, 7, 8}};
    s.error_budget.troposphere = sc::troposphere::SaastamoinenNiell{1000.0, 290.0, 0.25};
    c = sc::EpochContext::make(s, 0.0);
    EXPECT_TRUE(c.klobuchar_enabled && c.troposphere_enabled);
    // The two coefficient sets hold different numbers, so swapping them would show.
    EXPECT_EQ(c.klobuchar_beta, (std::array<double, 4>{5, 6, 7, 8}));
    EXPECT_EQ(c.relative_humidity, 0.25);
}
