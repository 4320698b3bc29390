#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "inertial/frames.hpp"
#include "inertial/mechanization.hpp"
#include "inertial/sim.hpp"
#include "inertial_test_support.hpp"

namespace in = veldrian_core::inertial;
namespace st = veldrian_core::inertial::state;
namespace imu = veldrian_core::inertial::imu;
namespace fr = veldrian_core::inertial::frames;
namespace mech = veldrian_core::inertial::mechanization;
namespace sim = veldrian_core::inertial::sim;
using in::InertialError;
using in::Mat3;
using in::Vec3;

using namespace inertial_test;

namespace {

st::NavState equator_state(double t = 0.0) {
    return *st::NavState::make(t, {6378137.0, 0.0, 0.0}, {}, st::mat3_identity());
}

}  // namespace

TEST(NormalGravity, ReferenceValuesAndDomain) {
    EXPECT_EQ(*fr::normal_gravity_mps2(0.0, 0.0), 9.7803253359);
    EXPECT_EQ(*fr::normal_gravity_mps2(std::numbers::pi / 2, 0.0), 9.832184937799997);
    EXPECT_LT(*fr::normal_gravity_mps2(0.0, 1000.0), 9.7803253359 - 3e-3);
    expect_invalid(fr::normal_gravity_mps2(1.6, 0.0).error(), "lat_rad", "must be in [-pi/2, pi/2]");
    expect_invalid(fr::normal_gravity_mps2(kNan, kNan).error(), "lat_rad", "must be finite");
    expect_invalid(fr::normal_gravity_mps2(0.0, -kInf).error(), "height_m", "must be finite");
    expect_invalid(fr::normal_gravity_mps2(0.0, 1e200).error(), "height_m", "outside normal-gravity Taylor domain");
}

TEST(GravityEcef, PointsAlongTheInwardNormal) {
    const auto g = fr::gravity_ecef_mps2({6378137.0, 0.0, 0.0});
    ASSERT_TRUE(g);
    EXPECT_NEAR((*g)[0], -9.7803253359, 1e-12);
    EXPECT_NEAR((*g)[1], 0.0, 1e-15);
    EXPECT_NEAR((*g)[2], 0.0, 1e-12);
    const auto pole = fr::gravity_ecef_mps2({0.0, 0.0, 6356752.314245});
    ASSERT_TRUE(pole);
    EXPECT_NEAR((*pole)[2], -9.8321849378, 1e-8);
    expect_invalid(fr::gravity_ecef_mps2({0, 0, 0}).error(), "position_ecef_m", "must be nonzero");
    expect_invalid(fr::gravity_ecef_mps2({kNan, 0, 0}).error(), "position_ecef_m", "must be finite");
}

TEST(RodriguesDeltaDcm, BranchesAndErrors) {
    EXPECT_EQ(*mech::rodrigues_delta_dcm({0, 0, 0}), st::mat3_identity());
    const auto tiny = mech::rodrigues_delta_dcm({1e-9, 0, 0});
    ASSERT_TRUE(tiny);
    EXPECT_EQ((*tiny)[2][1], 1e-9);
    EXPECT_EQ((*tiny)[1][2], -1e-9);
    const double a = 0.4;
    const auto rz = mech::rodrigues_delta_dcm({0, 0, a});
    ASSERT_TRUE(rz);
    EXPECT_NEAR((*rz)[0][0], std::cos(a), 1e-16);
    EXPECT_NEAR((*rz)[1][0], std::sin(a), 1e-16);
    EXPECT_NEAR((*rz)[0][1], -std::sin(a), 1e-16);
    expect_invalid(mech::rodrigues_delta_dcm({0, kInf, 0}).error(), "delta_theta_rad", "must be finite");
}

TEST(MechanizeEcef, IncrementChecksComeBeforeTimeOrder) {
    const auto s = equator_state(1.0);
    const imu::CorrectedImuIncrement good{1.01, {}, {}, 0.01};
    auto with = [&](auto edit) {
        auto inc = good;
        edit(inc);
        return mech::mechanize_ecef(s, inc);
    };
    expect_invalid(with([](auto& i) { i.t_j2000_s = kNan; }).error(), "increment.t_j2000_s", "must be finite");
    expect_invalid(with([](auto& i) { i.delta_velocity_mps[1] = kInf; }).error(), "increment.delta_velocity_mps",
                   "must be finite");
    expect_invalid(with([](auto& i) { i.delta_theta_rad[2] = kNan; }).error(), "increment.delta_theta_rad",
                   "must be finite");
    expect_invalid(with([](auto& i) { i.dt_s = kNan; }).error(), "increment.dt_s", "must be finite");
    expect_invalid(with([](auto& i) { i.t_j2000_s = 1.0; i.dt_s = 0.0; }).error(), "increment.dt_s",
                   "must be positive");
    EXPECT_EQ(with([](auto& i) { i.t_j2000_s = 1.0; }).error(), InertialError::non_monotonic_sample());
    auto bad = s;
    bad.gyro_bias_rps[0] = kNan;
    expect_invalid(mech::mechanize_ecef(bad, good).error(), "gyro_bias_rps", "must be finite");
}

TEST(MechanizeEcef, StationaryStateFallsWithNormalGravity) {
    auto s = equator_state();
    s.accel_bias_mps2 = {1e-3, 0, 0};
    const auto next = mech::mechanize_ecef(s, {0.5, {}, {}, 0.5});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->t_j2000_s, 0.5);
    EXPECT_NEAR(next->velocity_ecef_mps[0], -9.7803253359 * 0.5, 1e-12);
    EXPECT_NEAR(next->velocity_ecef_mps[1], 0.0, 1e-15);
    EXPECT_NEAR(next->position_ecef_m[0], 6378137.0 - 9.7803253359 * 0.25 / 2.0, 1e-9);
    EXPECT_EQ(next->accel_bias_mps2, s.accel_bias_mps2);
    // Earth rotation turns the attitude by -omega*dt about z.
    EXPECT_NEAR(next->attitude_body_to_ecef[0][1], mech::kEarthRotationRateRps * 0.5, 1e-13);
}

TEST(StrapdownMechanizer, PropagateAndFailureKeepsState) {
    auto m = mech::StrapdownMechanizer::make(equator_state());
    ASSERT_TRUE(m);
    const auto first = m->propagate(imu::ImuSample::increment(0.01, {0.0978, 0, 0}, {}, 0.01));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->get().t_j2000_s, 0.01);
    const st::NavState before = m->state();
    EXPECT_EQ(m->propagate(imu::ImuSample::increment(0.025, {}, {}, 0.01)).error(),
              InertialError::invalid_input("dt_s", "must match sample time step"));
    EXPECT_EQ(m->propagate(imu::ImuSample::rate(0.01, {}, {})).error(), InertialError::non_monotonic_sample());
    EXPECT_EQ(m->state(), before);

    imu::ImuErrorModel model{};
    model.bias.accel_mps2 = {kNan, 0, 0};
    expect_invalid(m->with_imu_model(model).error(), "accel_mps2", "must be finite");
    model.bias.accel_mps2 = {};
    model.calibration.gyro_scale_misalignment = Mat3{{{-1, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    EXPECT_EQ(m->with_imu_model(model).error(), InertialError::singular_calibration());
    auto bad = equator_state();
    bad.position_ecef_m[2] = kNan;
    expect_invalid(mech::StrapdownMechanizer::make(bad).error(), "position_ecef_m", "must be finite");
}

TEST(StrapdownMechanizer, BiasModelIsRemovedBeforeMechanizing) {
    imu::ImuErrorModel model{};
    model.bias.accel_mps2 = {0.2, -0.1, 0.05};
    auto plain = *mech::StrapdownMechanizer::make(equator_state());
    auto biased = *(*mech::StrapdownMechanizer::make(equator_state())).with_imu_model(model);
    const Vec3 f{9.78, 0.0, 0.0};
    ASSERT_TRUE(plain.propagate(imu::ImuSample::rate(0.02, f, {})));
    ASSERT_TRUE(biased.propagate(imu::ImuSample::rate(0.02, {f[0] + 0.2, f[1] - 0.1, f[2] + 0.05}, {})));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(biased.state().velocity_ecef_mps[i], plain.state().velocity_ecef_mps[i], 1e-15);
    }
}

// Mechanize random increments, then recover each one from its two states.
TEST(MechanizeEcef, RoundTripThroughTrueIncrements) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    st::NavState s = *st::NavState::make(100.0, {4e6, 3e6, 3.6e6}, {120.0, -40.0, 7.0},
                                         *mech::rodrigues_delta_dcm({0.3, -1.2, 2.0}));
    std::vector<imu::CorrectedImuIncrement> truth;
    for (int k = 0; k < 60; ++k) {
        Vec3 dtheta{0.3 * u(rng), 0.3 * u(rng), 0.3 * u(rng)};
        if (k == 10) dtheta = {std::numbers::pi, 0.0, 0.0};
        // A half turn about n equals one about -n; the recovered axis has
        // its largest component positive, so the cases are written that way.
        if (k == 11) dtheta = {0.0, std::numbers::pi * std::sqrt(0.5), -std::numbers::pi * std::sqrt(0.5)};
        if (k == 12) dtheta = {1e-10, 0.0, -2e-10};
        const double dt = k % 2 == 0 ? 0.01 : 0.125;
        const imu::CorrectedImuIncrement inc{s.t_j2000_s + dt, {5 * u(rng), 5 * u(rng), 5 * u(rng)}, dtheta, dt};
        const auto next = mech::mechanize_ecef(s, inc);
        ASSERT_TRUE(next) << k;
        const auto back = sim::true_imu_increment_between(s, *next);
        ASSERT_TRUE(back) << k << " " << back.error().display();
        EXPECT_EQ(back->t_j2000_s, inc.t_j2000_s);
        EXPECT_NEAR(back->dt_s, dt, 1e-13);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back->delta_theta_rad[i], inc.delta_theta_rad[i], 5e-8) << k << " " << i;
            EXPECT_NEAR(back->delta_velocity_mps[i], inc.delta_velocity_mps[i], 5e-7) << k << " " << i;
        }
        s = *next;
    }
}
