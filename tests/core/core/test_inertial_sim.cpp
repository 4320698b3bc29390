/*
 * Drives the IMU simulator with known truth and compares what comes out with values found by hand
 * or by a second route. Truth enters either as navigation states, which are differenced in pairs,
 * or as ready increments whose time tags mark the end of their interval. Small builders supply the
 * error models, options, resting states and gapless increments. Random behaviour is pinned through
 * the seed and the generator's state: exact equality is asked where the same draws must recur,
 * statistical bounds where many draws are averaged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "inertial/mechanization.hpp"
#include "inertial/sim.hpp"
#include "inertial_test_support.hpp"

namespace in = veldrian_core::inertial;
namespace st = veldrian_core::inertial::state;
namespace imu = veldrian_core::inertial::imu;
namespace cfg = veldrian_core::inertial::config;
namespace mech = veldrian_core::inertial::mechanization;
namespace sim = veldrian_core::inertial::sim;
using in::InertialError;
using in::Mat3;
using in::Vec3;

using namespace inertial_test;

namespace {

// 2024-01-01 in J2000 seconds, a whole number of 1/128 s steps.
constexpr double kT0 = 757339200.0;

// Zero noise leaves nothing to draw, and the infinite correlation times still pass the check for
// positive values that a 0.0 would fail.
cfg::ImuSpec error_free() { return cfg::ImuSpec{0, 0, 0, 0, kInf, kInf, std::nullopt, std::nullopt}; }

cfg::ImuSpec noisy() { return cfg::ImuSpec{2e-3, 3e-4, 1e-3, 2e-5, 100.0, kInf, 10.0, 5.0}; }

sim::ImuSimulationOptions options(std::uint64_t seed, sim::ImuSimulationOutput output) {
    sim::ImuSimulationOptions o;
    o.seed = seed;
    o.output = output;
    return o;
}

// The result is dereferenced unchecked, so t must be finite. The empty braces are a zero
// Earth-fixed velocity: the body turns with the Earth.
st::NavState at_rest(double t) { return *st::NavState::make(t, {6378137.0, 0.0, 0.0}, {}, st::mat3_identity()); }

// Tags lie at the end of each interval. With t0 = 0 and dt = 0.01 the records cover 0 to 0.01 and
// 0.01 to 0.02, so each starts where the one before ended, up to rounding.
std::vector<imu::CorrectedImuIncrement> contiguous(int count, double t0, double dt) {
    std::vector<imu::CorrectedImuIncrement> out;
    for (int k = 1; k <= count; ++k) {
        out.push_back({t0 + k * dt, {0.1 * dt, 9.8 * dt, -0.2 * dt}, {1e-3 * dt, 0.0, 2e-3 * dt}, dt});
    }
    return out;
}

}  // namespace

TEST(ImuSimulation, ErrorFreeIncrementsReproduceTheTruthWithoutDrawing) {
    const auto truth = contiguous(20, kT0, 0.01);
    auto simulator = sim::ImuSimulator::make(error_free(), options(42, sim::ImuSimulationOutput::Increment));
    ASSERT_TRUE(simulator);
    for (const auto& inc : truth) {
        const auto s = simulator->sample_increment(inc);
        ASSERT_TRUE(s);
        EXPECT_EQ(*s, imu::ImuSample::increment(inc.t_j2000_s, inc.delta_velocity_mps, inc.delta_theta_rad, inc.dt_s));
    }
    // A generator still holding its seed, with no cached variate, proves that zero noise terms
    // skip the draw instead of scaling it by zero.
    EXPECT_EQ(simulator->generator().state, 42u);
    EXPECT_FALSE(simulator->generator().has_cached);
}

TEST(ImuSimulation, RateOutputDividesByTheInterval) {
    auto simulator = sim::ImuSimulator::make(error_free(), options(1, sim::ImuSimulationOutput::Rate));
    // Over 0.01 s, 0.1 m/s becomes 10 m/s² and 0.002 rad becomes 0.2 rad/s. The tag stays at the
    // end of the interval.
    const auto s = simulator->sample_increment({1.0, {0.1, 0, 0}, {0, 0, 0.002}, 0.01});
    ASSERT_TRUE(s);
    const auto* rate = s->as_rate();
    ASSERT_NE(rate, nullptr);
    EXPECT_NEAR(rate->specific_force_mps2[0], 10.0, 1e-14);
    EXPECT_NEAR(rate->angular_rate_rps[2], 0.2, 1e-16);
    EXPECT_EQ(rate->t_j2000_s, 1.0);
}

TEST(ImuSimulation, AtRestTheMechanizedStateStaysAtRest) {
    // A step of 2^-7 s keeps every tag exact in a double, which lets the final time be compared
    // for equality after 1000 steps. A step of 0.01 s would bring rounding into the tags.
    const double dt = 1.0 / 128.0;
    std::vector<st::NavState> trajectory;
    for (int k = 0; k <= 1000; ++k) trajectory.push_back(at_rest(kT0 + k * dt));
    const auto seq = sim::simulate_imu_samples(trajectory, error_free(), options(9, sim::ImuSimulationOutput::Increment));
    ASSERT_TRUE(seq) << seq.error().display();
    // 1001 states give 1000 samples, one for each pair of neighbours.
    ASSERT_EQ(seq->samples.size(), 1000u);
    // Samples are fed back through the mechanization from the first state, so the differencing and
    // the integration must cancel: gravity and Earth rotation have to be modelled alike in both.
    auto mechanizer = *mech::StrapdownMechanizer::make(trajectory.front());
    for (const auto& sample : seq->samples) ASSERT_TRUE(mechanizer.propagate(sample));
    const auto& end = mechanizer.state();
    EXPECT_EQ(end.t_j2000_s, trajectory.back().t_j2000_s);
    for (int i = 0; i < 3; ++i) EXPECT_LT(std::fabs(end.velocity_ecef_mps[i]), 1e-12) << i;
    EXPECT_LT(std::fabs(end.position_ecef_m[0] - 6378137.0), 1e-9);
}

TEST(ImuSimulation, OneSeedGivesOneSequence) {
    const auto truth = contiguous(200, kT0, 0.01);
    auto o = options(12345, sim::ImuSimulationOutput::Increment);
    o.initial_bias.accel_mps2 = {0.01, 0, 0};
    o.calibration = *imu::ImuCalibration::from_scale_ppm({100, -50, 0}, {0, 0, 20});
    o.rate_random_walk = sim::ImuRateRandomWalk{1e-4, 1e-6};
    const auto a = sim::simulate_imu_samples_from_increments(truth, noisy(), o);
    const auto b = sim::simulate_imu_samples_from_increments(truth, noisy(), o);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->samples, b->samples);
    EXPECT_EQ(a->bias_history, b->bias_history);
    EXPECT_EQ(a->rate_random_walk_history, b->rate_random_walk_history);
    EXPECT_EQ(a->bias_history.size(), 200u);
    // Guards the equalities above: two histories of nothing but zeros would match without testing
    // the random walk.
    EXPECT_NE(a->rate_random_walk_history.back(), imu::ImuBias{});
    o.seed = 12346;
    const auto c = sim::simulate_imu_samples_from_increments(truth, noisy(), o);
    EXPECT_NE(a->samples, c->samples);
}

TEST(ImuSimulation, NormalVariatesHaveUnitVariance) {
    sim::NormalGenerator g{2024};
    double sum = 0.0;
    double sum2 = 0.0;
    constexpr int n = 200000;
    for (int k = 0; k < n; ++k) {
        const double x = g.next_standard_normal();
        sum += x;
        sum2 += x * x;
    }
    // For 200000 draws the mean has a standard error near 0.0022 and the variance one near 0.0032,
    // so both bounds lie beyond four standard errors. The fixed seed makes the outcome repeatable.
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(sum2 / n, 1.0, 0.015);
    sim::NormalGenerator untouched{5};
    // A zero sigma returns before drawing, so disabled terms don't shift the sequence seen by the
    // others.
    EXPECT_EQ(sim::noise_scalar(untouched, 0.0), 0.0);
    EXPECT_EQ(untouched.state, 5u);
}

TEST(ImuSimulation, InfiniteCorrelationTimeIsARandomWalk) {
    auto spec = error_free();
    spec.gyro_bias_instab_rps = 1e-4;
    auto simulator = *sim::ImuSimulator::make(spec, options(77, sim::ImuSimulationOutput::Increment));
    ASSERT_TRUE(simulator.sample_increment({0.25, {}, {}, 0.25}));
    sim::NormalGenerator reference{77};
    // A second generator with the same seed yields the same variates. The match holds only if the
    // x and y gyro axes take the first two draws, so the zero accelerometer terms must consume
    // none. The scale is sqrt(1e-8 * 0.25) = 5e-5 rad/s.
    EXPECT_EQ(simulator.bias().gyro_rps[0], std::sqrt(1e-4 * 1e-4 * 0.25) * reference.next_standard_normal());
    EXPECT_EQ(simulator.bias().gyro_rps[1], std::sqrt(1e-4 * 1e-4 * 0.25) * reference.next_standard_normal());
    EXPECT_EQ(simulator.bias().accel_mps2, (Vec3{0, 0, 0}));

    // Across many seeds the first step has standard deviation instability * sqrt(dt).
    double sum2 = 0.0;
    constexpr int n = 20000;
    for (int seed = 0; seed < n; ++seed) {
        auto s = *sim::ImuSimulator::make(spec, options(seed, sim::ImuSimulationOutput::Increment));
        (void)s.sample_increment({0.25, {}, {}, 0.25});
        sum2 += s.bias().gyro_rps[2] * s.bias().gyro_rps[2];
    }
    // The 3 % margin is about six times the 0.5 % standard error of a deviation estimated from
    // 20000 samples.
    EXPECT_NEAR(std::sqrt(sum2 / n), 1e-4 * 0.5, 1e-4 * 0.5 * 0.03);
}

TEST(ImuSimulation, InputErrors) {
    const auto spec = error_free();
    const auto opts = options(0, sim::ImuSimulationOutput::Increment);
    expect_invalid(sim::simulate_imu_samples({at_rest(0.0)}, spec, opts).error(), "trajectory",
                   "must contain at least two states");
    auto moved = at_rest(1.0);
    // Both endpoint velocities are zero, so the trapezoid over 1 s implies no motion and a 1 m
    // shift contradicts it.
    moved.position_ecef_m[1] += 1.0;
    expect_invalid(sim::simulate_imu_samples({at_rest(0.0), moved}, spec, opts).error(), "end.position_ecef_m",
                   "must match trapezoidal position implied by endpoint velocities");
    auto bad = at_rest(2.0);
    bad.velocity_ecef_mps[0] = kNan;
    // The first pair is already inconsistent, yet the NaN in the third state is what gets
    // reported: states are validated before any pair is differenced.
    expect_invalid(sim::simulate_imu_samples({at_rest(0.0), moved, bad}, spec, opts).error(), "velocity_ecef_mps",
                   "must be finite");
    expect_invalid(sim::simulate_imu_samples({at_rest(1.0), at_rest(1.0)}, spec, opts).error(), "dt_s",
                   "must be positive");

    auto gap = contiguous(2, 0.0, 0.01);
    // The second record now starts at 0.011 s while the first ends at 0.010 s.
    gap[1].t_j2000_s += 1e-3;
    expect_invalid(sim::simulate_imu_samples_from_increments(gap, spec, opts).error(), "truth_increments",
                   "must be contiguous in time");
    auto zero_dt = contiguous(2, 0.0, 0.01);
    zero_dt[1].dt_s = 0.0;
    expect_invalid(sim::simulate_imu_samples_from_increments(zero_dt, spec, opts).error(), "increment.dt_s",
                   "must be positive");
    auto far = contiguous(1, 0.0, 0.01);
    // The start is the tag less dt: 1.7e308 - 1.7e308 is 0 and passes, while -1.7e308 - 1.7e308
    // overflows to minus infinity although both inputs are finite.
    far[0].t_j2000_s = 1.7e308;
    far[0].dt_s = 1.7e308;
    EXPECT_TRUE(sim::simulate_imu_samples_from_increments(far, spec, opts));
    far[0].t_j2000_s = -1.7e308;
    expect_invalid(sim::simulate_imu_samples_from_increments(far, spec, opts).error(), "increment.start_t_j2000_s",
                   "must be finite");

    // No input gives empty histories, not an error, but the error model is still validated, as the
    // bad specification below shows.
    const auto empty = sim::simulate_imu_samples_from_increments({}, spec, opts);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->samples.empty() && empty->bias_history.empty() && empty->rate_random_walk_history.empty());
    auto bad_spec = spec;
    bad_spec.accel_bias_tau_s = 0.0;
    expect_invalid(sim::simulate_imu_samples_from_increments({}, bad_spec, opts).error(), "accel_bias_tau_s",
                   "must be positive");

    auto o = opts;
    o.rate_random_walk = sim::ImuRateRandomWalk{0.0, -1.0};
    expect_invalid(o.validate().error(), "gyro_rps_sqrt_s", "must be non-negative");
    // Finiteness of the accelerometer term is reported ahead of the negative gyro term, which
    // fixes the order of the checks.
    o.rate_random_walk = sim::ImuRateRandomWalk{kNan, -1.0};
    expect_invalid(o.validate().error(), "accel_mps2_sqrt_s", "must be finite");
    // The random walk is still invalid here, so this also shows that the initial bias is checked
    // before it.
    o.initial_bias.gyro_rps[0] = kInf;
    expect_invalid(sim::ImuSimulator::make(spec, o).error(), "gyro_rps", "must be finite");
}

TEST(ImuSimulation, ContiguityFollowsTheSpacingOfLargeTags) {
    const auto truth = contiguous(999, 757382469.0, 0.01);
    EXPECT_TRUE(sim::simulate_imu_samples_from_increments(truth, error_free(),
                                                          options(0, sim::ImuSimulationOutput::Increment)));
}

TEST(DeltaThetaFromAttitudeChange, DegenerateInputs) {
    const Mat3 id = st::mat3_identity();
    // The interval is finite, but a quantity derived from it overflows, and the error names that
    // quantity.
    expect_invalid(sim::delta_theta_from_attitude_change(id, id, 1e300).error(), "earth_rotation_denominator",
                   "must be finite");
    Mat3 zero{};
    EXPECT_EQ(sim::delta_theta_from_attitude_change(id, zero, 0.01).error(), InertialError::degenerate_attitude());
    // At a half turn the matrix is symmetric, so its off-diagonal differences vanish and give no
    // axis. The full angle pi about z must still come out; a zero interval removes the Earth's
    // rotation.
    const auto half_turn = sim::delta_theta_from_attitude_change(id, Mat3{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, 0.0);
    ASSERT_TRUE(half_turn);
    EXPECT_NEAR((*half_turn)[2], std::numbers::pi, 1e-15);
}
