/*
 * Evaluates Keplerian orbits with linear clocks through SyntheticKeplerSource and holds the
 * answers against closed-form values worked out in the tests. Orbits start from circle(), pass
 * through make(), which sorts and checks them, and are then queried by satellite and J2000 time.
 * The lookup test reads one source directly and through its positioning and observable base
 * classes, so both views have to agree on state, clock and missing satellites. Comparisons are
 * exact where the arithmetic is meant to match bit for bit, and carry a tolerance where
 * trigonometry or an iterative solution lies between.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "scenario/kepler_source.hpp"

namespace sc = veldrian_core::scenario;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;
using veldrian_core::sp3::interp::ClockRelativity;

namespace {

constexpr GnssSatelliteId kG07{GnssSystem::Gps, 7};

// The elements not set here keep their defaults, and the exact check for (a, 0, 0) at time 1000
// relies on those giving an unrotated circular orbit in the equator.
sc::SyntheticKeplerOrbit circle(GnssSatelliteId id, double a = 26560000.0) {
    sc::SyntheticKeplerOrbit o;
    o.satellite_id = id;
    o.semi_major_axis_m = a;
    o.epoch_j2000_s = 1000.0;
    o.clock_bias_s = 1e-4;
    o.clock_drift_s_s = 2e-11;
    return o;
}

}  // namespace

TEST(ScenarioKeplerSource, EquatorialCircleTurnsAgainstTheEarth) {
    const auto source = sc::SyntheticKeplerSource::make({circle(kG07)});
    ASSERT_TRUE(source);
    const double a = 26560000.0;
    const double n = std::sqrt(3.986004418e14 / (a * a * a));
    // The negative step covers times before the epoch. At this radius a revolution takes about
    // 43077 s, so 43200 s also goes just past a full turn.
    for (const double dt : {0.0, 600.0, -1800.0, 43200.0}) {
        const auto state = source->state_at_j2000_s(kG07, 1000.0 + dt);
        ASSERT_TRUE(state);
        // The position is Earth-fixed, so the Earth's rotation is taken off the mean motion. For
        // dt = 600 that is (1.4586e-4 - 0.7292e-4) * 600, about 0.0438 rad.
        const double angle = (n - 7.2921151467e-5) * dt;
        EXPECT_NEAR(state->second[0], a * std::cos(angle), 1e-6);
        EXPECT_NEAR(state->second[1], a * std::sin(angle), 1e-6);
        EXPECT_EQ(state->second[2], 0.0);
        EXPECT_EQ(state->first, 1e-4 + dt * 2e-11);
    }
    // At the epoch the frames coincide exactly.
    EXPECT_EQ(source->state_at_j2000_s(kG07, 1000.0)->second, (std::array<double, 3>{a, 0.0, 0.0}));
}

TEST(ScenarioKeplerSource, GeostationaryMeanMotionHoldsStill) {
    // Kepler's third law solved for the radius whose mean motion equals the Earth's rotation rate,
    // about 42164 km. The two rates cancel, so a day later the satellite is where it was, up to
    // rounding.
    const double a = std::cbrt(3.986004418e14 / (7.2921151467e-5 * 7.2921151467e-5));
    const auto source = sc::SyntheticKeplerSource::make({circle(kG07, a)});
    const auto start = source->state_at_j2000_s(kG07, 1000.0)->second;
    const auto later = source->state_at_j2000_s(kG07, 1000.0 + 86400.0)->second;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(later[i], start[i], 1e-3);
}

TEST(ScenarioKeplerSource, EccentricOrbitSolvesKeplersEquation) {
    auto o = circle(kG07);
    o.eccentricity = 0.3;
    o.inclination_rad = 0.9;
    o.raan_rad = 1.1;
    o.arg_perigee_rad = 0.4;
    o.mean_anomaly_rad = 2.0;
    const auto source = sc::SyntheticKeplerSource::make({o});
    // Asking at the orbit's epoch keeps the mean anomaly at exactly 2.0 and the Earth rotation at
    // zero, which leaves just the orbital geometry to check.
    const auto p = source->state_at_j2000_s(kG07, 1000.0)->second;
    // Radius from the solved eccentric anomaly: a (1 - e cos E).
    double e_anomaly = 2.0;
    // Fixed-point iteration of E = M + e sin E. The error shrinks by at least the factor e = 0.3
    // per round, so 50 rounds end far below double precision.
    for (int i = 0; i < 50; ++i) e_anomaly = 2.0 + 0.3 * std::sin(e_anomaly);
    // The radius tests the solved anomaly alone. The latitude check after it adds the orientation:
    // its sine is sin i times the sine of perigee argument plus true anomaly, and 1.3 / 0.7 is (1
    // + e) / (1 - e).
    EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), o.semi_major_axis_m * (1.0 - 0.3 * std::cos(e_anomaly)), 1e-6);
    // The ascending node of an inclined orbit lies in the equator.
    EXPECT_NEAR(std::asin(p[2] / std::hypot(p[0], p[1], p[2])),
                std::asin(std::sin(0.9) * std::sin(0.4 + 2.0 * std::atan(std::sqrt(1.3 / 0.7) * std::tan(e_anomaly / 2)))),
                1e-12);
}

TEST(ScenarioKeplerSource, LookupAndInterfaces) {
    auto second = circle(kG07, 27000000.0);
    const GnssSatelliteId e07{GnssSystem::Galileo, 7};
    // Given out of order and with G07 twice. Sorting has to put GPS before Galileo yet keep the
    // two G07 orbits in their given order, or the 27000 km one could answer.
    const auto source = sc::SyntheticKeplerSource::make({circle(e07), circle(kG07), second});
    ASSERT_TRUE(source);
    EXPECT_EQ(source->orbits().front().satellite_id, kG07);
    // Of two orbits for one satellite the first given answers.
    EXPECT_EQ(source->state_at_j2000_s(kG07, 1000.0)->second[0], 26560000.0);
    EXPECT_FALSE(source->state_at_j2000_s(GnssSatelliteId{GnssSystem::Qzss, 7}, 1000.0));

    const veldrian_core::spp::source::EphemerisSource& positioning = *source;
    EXPECT_EQ(positioning.position_clock_at_j2000_s(kG07, 1000.0)->clock_s, 1e-4);
    EXPECT_FALSE(positioning.position_clock_at_j2000_s(GnssSatelliteId{GnssSystem::Gps, 8}, 1000.0));
    EXPECT_EQ(positioning.clock_relativity_s(kG07, 0.0).kind, ClockRelativity::Kind::NotApplicable);
    EXPECT_EQ(positioning.clock_relativity_for_state_s(kG07, 0.0, {}).kind, ClockRelativity::Kind::NotApplicable);
    EXPECT_EQ(positioning.ephemeris_variance_m2(kG07, 0.0), 0.0);
    EXPECT_FALSE(positioning.single_frequency_group_delay_s(kG07, 0.0));
    // The outcome has two layers, a refusal outside and an absent clock inside, so both are
    // tested. The clock is read at 1010.0, ten seconds past the epoch, and not at the last
    // argument.
    const auto transmit = positioning.try_transmit_epoch_clock_s(kG07, 1010.0, 0.0);
    ASSERT_TRUE(transmit && *transmit);
    EXPECT_EQ((*transmit)->clock_s, 1e-4 + 10.0 * 2e-11);

    const veldrian_core::observables::ObservableEphemerisSource& observable = *source;
    EXPECT_FALSE(observable.clock_includes_relativity());
    const auto state = observable.observable_state_at_j2000_s(kG07, 1000.0);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->clock_s, 1e-4);
    const auto missing = observable.observable_state_at_j2000_s(GnssSatelliteId{GnssSystem::Gps, 9}, 1000.0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind_name(), "no_ephemeris");
    const std::vector<GnssSatelliteId> satellites = {kG07, GnssSatelliteId{GnssSystem::Gps, 9}};
    const std::vector<double> epochs = {1000.0};
    // This form pairs satellites with epochs, so two satellites against one epoch are refused as a
    // whole. The shared-epoch form below reports success or failure per element instead.
    EXPECT_FALSE(observable.observable_states_at_j2000_s(satellites, epochs));
    const auto batch = observable.observable_states_at_shared_j2000_s(satellites, 1000.0);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_TRUE(batch.ok(0));
    EXPECT_FALSE(batch.ok(1));
    EXPECT_EQ(observable.observable_states_at_j2000_s({}, {})->size(), 0u);
}

TEST(ScenarioKeplerSource, ConstructionChecksInSortedOrder) {
    EXPECT_EQ(sc::SyntheticKeplerSource::make({}).error().display(), "invalid scenario satellites: must not be empty");
    auto bad_e = circle(GnssSatelliteId{GnssSystem::Galileo, 1});
    bad_e.eccentricity = 1.0;
    auto bad_a = circle(kG07);
    bad_a.semi_major_axis_m = -1.0;
    // The Galileo orbit stands first in the argument, but G07 sorts ahead of it, so the semi-major
    // axis is the fault reported.
    const auto refused = sc::SyntheticKeplerSource::make({bad_e, bad_a});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "invalid scenario orbit.semi_major_axis_m: not positive");
}
