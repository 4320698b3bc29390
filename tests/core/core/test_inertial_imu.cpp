#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "inertial/config.hpp"
#include "inertial/imu.hpp"
#include "inertial_test_support.hpp"

namespace in = veldrian_core::inertial;
namespace cfg = veldrian_core::inertial::config;
namespace imu = veldrian_core::inertial::imu;
using in::InertialError;
using in::Mat3;
using in::Vec3;

using namespace inertial_test;

namespace {

cfg::ImuSpec tactical() { return cfg::ImuSpec{1e-3, 1e-4, 5e-4, 1e-5, 300.0, 300.0, std::nullopt, std::nullopt}; }

}  // namespace

TEST(GaussMarkov, DecayAndVarianceIncrement) {
    EXPECT_EQ(*cfg::gauss_markov_bias_decay(0.5, kInf), 1.0);
    EXPECT_EQ(*cfg::gauss_markov_bias_decay(0.0, 10.0), 1.0);
    EXPECT_DOUBLE_EQ(*cfg::gauss_markov_bias_decay(1.0, 10.0), std::exp(-0.1));
    EXPECT_EQ(*cfg::gauss_markov_bias_variance_increment(0.2, 3.0, kInf), 0.2 * 0.2 * 3.0);
    EXPECT_DOUBLE_EQ(*cfg::gauss_markov_bias_variance_increment(0.2, 1e4, 1.0), 0.2 * 0.2);
    EXPECT_DOUBLE_EQ(*cfg::gauss_markov_bias_variance_increment(0.2, 1.0, 2.0), 0.04 * (1.0 - std::exp(-1.0)));

    struct Case {
        double instability, dt, tau;
        const char* field;
        const char* reason;
    };
    const Case cases[] = {
        {1, 1, 0.0, "tau_s", "must be positive"},
        {1, 1, -3.0, "tau_s", "must be positive"},
        {1, 1, kNan, "tau_s", "must be positive or infinite"},
        {1, 1, -kInf, "tau_s", "must be positive or infinite"},
        {1, kNan, 1, "dt_s", "must be finite"},
        {1, -1e-9, 1, "dt_s", "must be non-negative"},
        {kNan, -1, 0, "instability", "must be finite"},
        {-1, 1, 1, "instability", "must be non-negative"},
    };
    for (const auto& c : cases) {
        expect_invalid(cfg::gauss_markov_bias_variance_increment(c.instability, c.dt, c.tau).error(), c.field,
                       c.reason);
        if (std::string_view(c.field) != "instability") {
            expect_invalid(cfg::gauss_markov_bias_decay(c.dt, c.tau).error(), c.field, c.reason);
        }
    }
}

TEST(ImuSpec, ValidationOrderAndMethods) {
    auto spec = tactical();
    spec.gyro_bias_tau_s = kInf;
    EXPECT_TRUE(spec.validate());
    EXPECT_EQ(*spec.gyro_bias_decay(2.0), 1.0);
    EXPECT_EQ(*spec.gyro_bias_variance_increment(2.0), 1e-5 * 1e-5 * 2.0);
    EXPECT_DOUBLE_EQ(*spec.accel_bias_decay(3.0), std::exp(-0.01));
    expect_invalid(spec.accel_bias_variance_increment(-1.0).error(), "dt_s", "must be non-negative");

    struct Case {
        void (*edit)(cfg::ImuSpec&);
        const char* field;
        const char* reason;
    };
    const Case cases[] = {
        {[](cfg::ImuSpec& s) { s.accel_vrw_mps_sqrt_s = kNan; s.gyro_arw_rad_sqrt_s = -1; }, "accel_vrw_mps_sqrt_s",
         "must be finite"},
        {[](cfg::ImuSpec& s) { s.gyro_arw_rad_sqrt_s = -1; }, "gyro_arw_rad_sqrt_s", "must be non-negative"},
        {[](cfg::ImuSpec& s) { s.accel_bias_instab_mps2 = kInf; }, "accel_bias_instab_mps2", "must be finite"},
        {[](cfg::ImuSpec& s) { s.gyro_bias_instab_rps = -1e-9; }, "gyro_bias_instab_rps", "must be non-negative"},
        {[](cfg::ImuSpec& s) { s.accel_bias_tau_s = 0.0; }, "accel_bias_tau_s", "must be positive"},
        {[](cfg::ImuSpec& s) { s.gyro_bias_tau_s = -kInf; }, "gyro_bias_tau_s", "must be positive or infinite"},
        {[](cfg::ImuSpec& s) { s.accel_scale_instab_ppm = kNan; }, "accel_scale_instab_ppm", "must be finite"},
        {[](cfg::ImuSpec& s) { s.gyro_scale_instab_ppm = -1.0; }, "gyro_scale_instab_ppm", "must be non-negative"},
    };
    for (const auto& c : cases) {
        auto s = tactical();
        c.edit(s);
        expect_invalid(s.validate().error(), c.field, c.reason);
    }
    spec.accel_scale_instab_ppm = 0.0;
    spec.gyro_scale_instab_ppm = 50.0;
    EXPECT_TRUE(spec.validate());
}

TEST(ImuCalibration, FromPpmAndSingularity) {
    const auto c = imu::ImuCalibration::from_scale_ppm({100, 0, 0}, {0, 0, 0});
    ASSERT_TRUE(c);
    Mat3 expected{};
    expected[0][0] = 100.0 * 1e-6;
    EXPECT_EQ(c->accel_scale_misalignment, expected);
    EXPECT_EQ(c->gyro_scale_misalignment, Mat3{});
    expect_invalid(imu::ImuCalibration::from_scale_ppm({kNan, 0, 0}, {kNan, 0, 0}).error(), "accel_scale_ppm",
                   "must be finite");
    expect_invalid(imu::ImuCalibration::from_scale_ppm({}, {0, kInf, 0}).error(), "gyro_scale_ppm", "must be finite");

    const Mat3 minus_identity{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    imu::ImuCalibration singular{{}, minus_identity};
    EXPECT_EQ(singular.validate().error(), InertialError::singular_calibration());
    EXPECT_EQ(imu::correct_rate_vector({1, 2, 3}, {}, minus_identity).error(), InertialError::singular_calibration());
    imu::ImuErrorModel model{{}, singular};
    EXPECT_EQ(model.correct_sample(imu::ImuSample::rate(1.0, {}, {}), 0.0).error(),
              InertialError::singular_calibration());
    imu::ImuCalibration nan_matrix{{}, {}};
    nan_matrix.gyro_scale_misalignment[1][2] = kNan;
    nan_matrix.accel_scale_misalignment = minus_identity;
    expect_invalid(nan_matrix.validate().error(), "gyro_scale_misalignment", "must be finite");
}

TEST(CorrectRateVector, InvertsTheForwardModel) {
    const Mat3 m{{{2e-4, 1e-3, -5e-4}, {-2e-3, -1e-4, 3e-4}, {7e-4, 4e-4, 5e-5}}};
    const Vec3 truth{0.3, -9.8, 1.7};
    const Vec3 bias{0.01, -0.02, 0.03};
    const Vec3 forward = imu::apply_calibration_error_vector(truth, m);
    const Vec3 measured{forward[0] + bias[0], forward[1] + bias[1], forward[2] + bias[2]};
    const auto back = imu::correct_rate_vector(measured, bias, m);
    ASSERT_TRUE(back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*back)[i], truth[i], 1e-14);
}

TEST(CorrectSample, CheckOrder) {
    const imu::ImuErrorModel neutral{};
    const auto inc = [](double t, double dt) { return imu::ImuSample::increment(t, {0.1, 0, 0}, {0, 0, 1e-3}, dt); };
    expect_invalid(neutral.correct_sample(inc(kNan, 0.01), kNan).error(), "previous_t_j2000_s", "must be finite");
    expect_invalid(neutral.correct_sample(inc(kInf, 0.01), 0.0).error(), "t_j2000_s", "must be finite");
    imu::ImuErrorModel bad_bias{};
    bad_bias.bias.gyro_rps[2] = kNan;
    expect_invalid(bad_bias.correct_sample(inc(0.01, 0.01), 0.0).error(), "gyro_rps", "must be finite");
    // Time order is tested before the increment's own fields.
    EXPECT_EQ(neutral.correct_sample(inc(0.0, kNan), 0.0).error(), InertialError::non_monotonic_sample());
    EXPECT_EQ(neutral.correct_sample(imu::ImuSample::rate(5.0, {}, {}), 5.0).error(),
              InertialError::non_monotonic_sample());
    expect_invalid(neutral.correct_sample(imu::ImuSample::increment(0.01, {kNan, 0, 0}, {}, 0.01), 0.0).error(),
                   "delta_velocity_mps", "must be finite");
    expect_invalid(neutral.correct_sample(imu::ImuSample::increment(0.01, {}, {0, kInf, 0}, 0.01), 0.0).error(),
                   "delta_theta_rad", "must be finite");
    expect_invalid(neutral.correct_sample(inc(0.01, kNan), 0.0).error(), "dt_s", "must be finite");
    expect_invalid(neutral.correct_sample(inc(0.01, 0.0), 0.0).error(), "dt_s", "must be positive");
    expect_invalid(neutral.correct_sample(imu::ImuSample::rate(1.0, {kNan, 0, 0}, {}), 0.0).error(),
                   "specific_force_mps2", "must be finite");
    expect_invalid(neutral.correct_sample(imu::ImuSample::rate(1.0, {}, {0, 0, kNan}), 0.0).error(),
                   "angular_rate_rps", "must be finite");
}

TEST(CorrectSample, TimeStepTolerance) {
    const imu::ImuErrorModel neutral{};
    const auto at = [&](double t, double previous) {
        return neutral.correct_sample(imu::ImuSample::increment(t, {0.1, 0, 0}, {}, 0.01), previous);
    };
    expect_invalid(at(0.010000000002, 0.0).error(), "dt_s", "must match sample time step");
    EXPECT_TRUE(at(0.0100000000001, 0.0));
    // 100 Hz tags on a J2000 time line near 2024: the tags cannot hold 0.01 s
    // to 1e-12 s, so the tolerance follows the spacing of the doubles.
    const double t0 = 757382469.0;
    int refused = 0;
    for (int k = 1; k <= 1000; ++k) {
        const double previous = t0 + (k - 1) * 0.01;
        if (!at(t0 + k * 0.01, previous)) ++refused;
    }
    EXPECT_EQ(refused, 0);
    expect_invalid(at(t0 + 0.0100005, t0).error(), "dt_s", "must match sample time step");
}

TEST(CorrectSample, NeutralAndCalibratedModels) {
    const imu::ImuErrorModel neutral{};
    const Vec3 dv{0.1, -0.2, 0.3};
    const Vec3 dth{1e-3, 2e-3, -3e-3};
    const auto out = neutral.correct_sample(imu::ImuSample::increment(0.01, dv, dth, 0.01), 0.0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->t_j2000_s, 0.01);
    EXPECT_EQ(out->dt_s, 0.01);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out->delta_velocity_mps[i], dv[i] * (1.0 / 0.01) * 0.01);
        EXPECT_NEAR(out->delta_theta_rad[i], dth[i], 1e-18);
    }
    // A rate sample is integrated over the gap since the previous time.
    imu::ImuErrorModel model{};
    model.bias.accel_mps2 = {0.5, 0, 0};
    model.bias.gyro_rps = {0, 0, 1e-3};
    model.calibration = *imu::ImuCalibration::from_scale_ppm({1e5, 0, 0}, {0, 0, 0});
    const auto rate = model.correct_sample(imu::ImuSample::rate(2.0, {11.5, 1.0, 0}, {0, 0, 3e-3}), 1.5);
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->dt_s, 0.5);
    EXPECT_NEAR(rate->delta_velocity_mps[0], 5.0, 1e-14);
    EXPECT_NEAR(rate->delta_velocity_mps[1], 0.5, 1e-15);
    EXPECT_NEAR(rate->delta_theta_rad[2], 1e-3, 1e-18);
}
