/*
 * Drives the inertial filter through its public calls: validated construction, propagation of IMU
 * samples, loose GNSS updates, and the stationary and non-holonomic pseudo-measurements, along
 * with the error-state functions beneath them. The tests start from a filter at epoch kT0 near
 * kSlac, with a position variance of 100 against a fix variance of 4, so expected numbers can be
 * worked by hand. Propagation moves the nominal epoch and a loose fix must carry exactly that
 * epoch, so a test either propagates first or measures at kT0. Refusals are checked by copying the
 * whole filter beforehand and comparing it afterwards, which catches a half-finished change in
 * state, clock block, window or history.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fusion/error_state.hpp"
#include "inertial_filter_support.hpp"

using namespace filter_test;
namespace es = veldrian_core::fusion::error_state;
namespace ekf = veldrian_core::fusion::ekf;
using veldrian_core::inertial::imu::CorrectedImuIncrement;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDt = 0.01;

// Turns on stationary updates that need window_len samples before the detector can report rest.
// The 1e-3 is the body-rate limit that RateLimitAndDetectorBeforeEpochCheck probes from both
// sides; the rest samples stay far below it.
loose::InertialFilterConfig stationary_config(std::uint32_t window_len = 2) {
    auto c = default_config();
    c.loose.stationary_updates = loose::StationaryUpdateConfig{{window_len, 0.05, 1e-3}, 0.01, 1e-4};
    return c;
}

// Only the minimum speed varies between callers. With 0.0 the constraint acts even at standstill,
// because a speed of 0 is not below 0; with 1.0 the same resting filter gets no update.
loose::InertialFilterConfig nhc_config(double min_speed = 0.0) {
    auto c = default_config();
    c.loose.non_holonomic = loose::NonHolonomicConstraintConfig{0.1, 0.1, min_speed, 1.0};
    return c;
}

}  // namespace

// ---- configuration and construction ----------------------------------------

TEST(InertialFilterConfig, DefaultsAroundTheImu) {
    const auto c = default_config();
    EXPECT_EQ(c.imu_to_body_dcm, identity3());
    EXPECT_EQ(c.filter_kind, loose::FusionFilterKind::EKF);
    EXPECT_FALSE(c.loose.update_options.innovation_gate);
    EXPECT_FALSE(c.ukf_update_options.innovation_gate);
    EXPECT_EQ(c.loose.fix_status_weighting.float_sigma_multiplier, 1.0);
    EXPECT_EQ(c.tight.initial_clock_bias_variance_m2, 1e12);
    EXPECT_EQ(c.tight.initial_clock_drift_variance_m2_s2, 1e6);
    EXPECT_EQ(c.tight.clock_bias_random_walk_m2_s, 1.0);
    EXPECT_EQ(c.tight.clock_drift_random_walk_m2_s3, 1e-2);
    EXPECT_TRUE(c.tight.light_time && c.tight.sagnac);
    EXPECT_EQ(c.ukf_update_options.transform.alpha, 0.5);
    EXPECT_EQ(c.ukf_update_options.transform.beta, 2.0);
    EXPECT_EQ(c.ukf_update_options.transform.kappa, 0.0);
}

TEST(InertialFilterConfig, RefusalsInOrder) {
    // It is the combination that is refused, not the adaptation: the same settings pass once
    // filter_kind goes back to EKF.
    auto ukf_yang = default_config();
    ukf_yang.filter_kind = loose::FusionFilterKind::UKF;
    ukf_yang.loose.prediction_adaptation = loose::YangPredictionAdaptiveFactor{};
    EXPECT_EQ(ukf_yang.validate().error(),
              invalid("loose_prediction_adaptation", "prediction adaptation is defined for EKF loose updates"));
    ukf_yang.filter_kind = loose::FusionFilterKind::EKF;
    EXPECT_TRUE(ukf_yang.validate());

    auto skewed = default_config();
    // A single 0.1 beside the unit diagonal gives row 0 the length sqrt(1.01) and a dot product of
    // 0.1 with row 1, so the matrix is no longer a rotation.
    skewed.imu_to_body_dcm[0][1] = 0.1;
    EXPECT_EQ(skewed.validate().error(), FusionError::nominal_state());

    auto bias = default_config();
    bias.imu_error_model.bias.gyro_rps[2] = kInf;
    EXPECT_EQ(bias.validate().error(), FusionError::nominal_state());

    auto bad_spec = spec();
    bad_spec.accel_vrw_mps_sqrt_s = -1.0;
    EXPECT_EQ(loose::InertialFilterConfig::make(bad_spec).error(), FusionError::nominal_state());

    // The filter kind is still EKF here, so this shows that the UKF options are validated even
    // when the UKF is not selected.
    auto ukf = default_config();
    ukf.ukf_update_options.transform.alpha = 0.0;
    EXPECT_EQ(ukf.validate().error(), invalid("ukf_alpha", "must be positive"));
}

// The augmented covariance is the 15-state block followed by clock bias (index 15) and clock drift
// (index 16), with no correlation between the two parts at the start. The time-sync history
// already holds one checkpoint at kT0 before any IMU sample arrives, so there is a state to go
// back to from the beginning.
TEST(InertialFilter, ConstructionState) {
    const auto f = make_filter();
    const auto& p = f.tight_state().augmented_covariance;
    ASSERT_EQ(p.size(), 17u);
    for (std::size_t i = 0; i < 15; ++i) {
        for (std::size_t j = 0; j < 15; ++j) EXPECT_EQ(p[i][j], f.state().covariance[i][j]);
        EXPECT_EQ(p[i][15], 0.0);
        EXPECT_EQ(p[16][i], 0.0);
    }
    EXPECT_EQ(p[15][15], 1e12);
    EXPECT_EQ(p[16][16], 1e6);
    EXPECT_EQ(p[15][16], 0.0);
    EXPECT_EQ(f.tight_state().clock_bias_m, 0.0);
    const auto status = f.time_sync_history_status();
    EXPECT_EQ(status.checkpoint_len, 1u);
    EXPECT_EQ(status.imu_len, 0u);
    EXPECT_EQ(status.imu_capacity, 256u);
    EXPECT_EQ(status.checkpoint_capacity, 64u);
    EXPECT_EQ(status.newest_checkpoint_epoch_j2000_s, kT0);
    EXPECT_TRUE(f.time_sync_history().measurements.empty());
    EXPECT_TRUE(f.stationarity_window().empty());
    EXPECT_EQ(f.last_body_rate_wrt_ecef_rps(), (Vec3{0, 0, 0}));
    EXPECT_FALSE(f.last_stationary_update_t_j2000_s());
}

TEST(InertialFilter, ConstructionRefusals) {
    // The 15-state layout has no columns for scale-factor errors, so even a tiny non-zero scale in
    // the nominal state is refused instead of being carried along without a covariance.
    auto scaled = rest_state();
    scaled.accel_scale_error[0] = 1e-6;
    EXPECT_EQ(loose::InertialFilter::make(scaled, spec()).error(),
              invalid("scale_factor", "requires the 21-state layout"));

    auto negative = default_config();
    negative.tight.clock_drift_random_walk_m2_s3 = -1.0;
    EXPECT_EQ(loose::InertialFilter::with_config(rest_state(), negative).error(),
              invalid("clock_drift_random_walk_m2_s3", "must be non-negative"));

    // A NaN is reported as a nominal-state error, not as a sign error. A plain "less than zero"
    // test is false for NaN, so finiteness needs a check of its own.
    auto nan_variance = default_config();
    nan_variance.tight.initial_clock_bias_variance_m2 = kNan;
    EXPECT_EQ(loose::InertialFilter::with_config(rest_state(), nan_variance).error(), FusionError::nominal_state());
}

// ---- error-state model -------------------------------------------------------

TEST(ErrorStateModel, TransitionIsSecondOrderSeries) {
    const auto f = es::error_state_system_matrix_ecef_with_imu_to_body(
        rest_state().nominal, *es::ErrorStateImuKinematics::make({0, 0, 9.8}, {0, 0, 7e-5}), default_config(),
        fs::ErrorStateLayout::FIFTEEN, identity3());
    ASSERT_TRUE(f);
    // A zero step must give the identity exactly, with no rounding left over, hence EXPECT_EQ on
    // the whole matrix.
    EXPECT_EQ(*es::error_state_transition_matrix(*f, 0.0), fs::identity(15));
    const auto phi = es::error_state_transition_matrix(*f, 0.5);
    // Position from velocity is dt exactly (F[3][3] is zero); position on
    // position gains half dt^2 times the gravity gradient.
    EXPECT_EQ((*phi)[0][3], 0.5);
    // The series is I + F dt + F^2 dt^2 / 2. With dt = 0.5 the last factor is 0.125, and the (0,0)
    // entry of F^2 is F[0][3] * F[3][0] = F[3][0], since position is driven by velocity alone.
    EXPECT_DOUBLE_EQ((*phi)[0][0], 1.0 + 0.125 * (*f)[3][0]);
    EXPECT_EQ(es::error_state_transition_matrix(*f, -1.0).error(), invalid("dt_s", "must be non-negative"));
    EXPECT_EQ(es::error_state_transition_matrix(Matrix(16, fs::Vector(16, 0.0)), 1.0).error(),
              invalid("f", "dimension must be 15 or 21"));
    EXPECT_EQ(es::error_state_transition_matrix(*f, kNan).error(), FusionError::nominal_state());
}

// The state order behind these indices is position 0-2, velocity 3-5, attitude 6-8, accelerometer
// bias 9-11 and gyro bias 12-14; the 21-state layout adds accelerometer scale 15-17 and gyro scale
// 18-20. One entry per block is checked, so a swapped sign or a shifted column shows up.
TEST(ErrorStateModel, SystemMatrixBlocks) {
    auto config = default_config();
    config.imu_spec.gyro_bias_tau_s = kInf;
    const Vec3 f_b{0.1, 0.2, 9.8};
    const Vec3 w{0.01, -0.02, 0.03};
    const auto k = *es::ErrorStateImuKinematics::make(f_b, w);
    const auto nominal = rest_state().nominal;
    const auto f15 = *es::error_state_system_matrix_ecef_with_imu_to_body(nominal, k, config,
                                                                          fs::ErrorStateLayout::FIFTEEN, identity3());
    EXPECT_EQ(f15.size(), 15u);
    // Coriolis coupling between the x and y velocity errors carries twice the Earth rate, while
    // the attitude error two lines of the matrix further down carries it once and with the
    // opposite sign.
    EXPECT_EQ(f15[3][4], 2.0 * 7.2921151467e-5);
    EXPECT_EQ(f15[7][6], -7.2921151467e-5);
    EXPECT_EQ(f15[9][9], -1.0 / 3600.0);
    EXPECT_EQ(f15[12][12], 0.0);  // infinite correlation time
    EXPECT_EQ(f15[3][7], f_b[2]);  // -[f x] with identity attitude
    EXPECT_EQ(f15[6][12], -1.0);
    const auto f21 = *es::error_state_system_matrix_ecef_with_imu_to_body(nominal, k, config,
                                                                          fs::ErrorStateLayout::TWENTY_ONE, identity3());
    // A scale error acts in proportion to the measured quantity, so its column holds the specific
    // force or the body rate on that axis. The scale states themselves do not decay, which leaves
    // row 18 all zeros.
    EXPECT_EQ(f21[5][17], f_b[2]);
    EXPECT_EQ(f21[6][18], -w[0]);
    for (std::size_t j = 0; j < 21; ++j) EXPECT_EQ(f21[18][j], 0.0);

    // The gravity terms divide by the distance from the Earth's centre, so a position at the
    // origin has to be refused before they are formed.
    auto centre = nominal;
    centre.position_ecef_m = {0, 0, 0};
    EXPECT_EQ(es::error_state_system_matrix_ecef_with_imu_to_body(centre, k, config, fs::ErrorStateLayout::FIFTEEN,
                                                                  identity3())
                  .error(),
              invalid("position_radius_m", "must be positive"));
}

TEST(ErrorStateModel, ProcessNoise) {
    auto s = spec();
    s.accel_bias_tau_s = kInf;
    s.gyro_scale_instab_ppm = 10.0;
    // The step is dt = 2 s. Velocity noise of variance density 1e-6 integrates to dt^3 / 3 = 8/3
    // on position and to dt^2 / 2 = 2 between position and velocity.
    const auto q15 = *es::error_state_process_noise_discrete(s, fs::ErrorStateLayout::FIFTEEN, 2.0);
    EXPECT_EQ(q15.size(), 15u);
    EXPECT_DOUBLE_EQ(q15[0][0], 1e-6 * 8.0 / 3.0);
    EXPECT_DOUBLE_EQ(q15[0][3], 1e-6 * 2.0);
    EXPECT_DOUBLE_EQ(q15[9][9], 1e-6 * 2.0);  // random walk: sigma^2 dt
    // With a finite correlation time the bias variance grows as sigma^2 * (1 - exp(-2 dt / tau)).
    // For dt = 2 and tau = 3600 the exponent is -4/3600, and growth levels off at sigma^2 instead
    // of continuing as it does for the random walk above.
    EXPECT_DOUBLE_EQ(q15[12][12], 1e-10 * (1.0 - std::exp(-4.0 / 3600.0)));
    const auto q21 = *es::error_state_process_noise_discrete(s, fs::ErrorStateLayout::TWENTY_ONE, 2.0);
    EXPECT_EQ(q21[15][15], 0.0);
    // 10 ppm is 1e-5, its square 1e-10, and two seconds of random walk double that. The
    // accelerometer scale has no instability set, so its entry stays zero.
    EXPECT_DOUBLE_EQ(q21[18][18], 2.0 * 1e-10);
}

TEST(ErrorStateModel, ImuToBodyRotation) {
    const CorrectedImuIncrement inc{1.0, {1, 2, 3}, {4, 5, 6}, 0.01};
    EXPECT_EQ(es::rotate_increment_imu_to_body(inc, identity3()), inc);
    // 90 degrees about z: IMU x becomes body y, IMU y body -x.
    const Mat3 rz{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    const auto out = es::rotate_increment_imu_to_body(inc, rz);
    EXPECT_EQ(out.delta_velocity_mps, (Vec3{-2, 1, 3}));
    EXPECT_EQ(out.delta_theta_rad, (Vec3{-5, 4, 6}));
    EXPECT_EQ(out.dt_s, 0.01);
}

// ---- propagation --------------------------------------------------------------

TEST(InertialFilterPropagate, StationaryOnTheRotatingEarth) {
    auto f = make_filter();
    const auto before = f.state().covariance;
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + kDt)));
    const auto& v = f.state().nominal.velocity_ecef_mps;
    EXPECT_LT(std::hypot(v[0], v[1], v[2]), 1e-9);
    EXPECT_EQ(f.state().nominal.t_j2000_s, kT0 + kDt);
    for (double x : f.state().error_state.values) EXPECT_EQ(x, 0.0);
    // The gyro senses the Earth's rotation even at rest. The filter subtracts it, so the rate
    // relative to the Earth-fixed frame is zero up to rounding.
    for (double w : f.last_body_rate_wrt_ecef_rps()) EXPECT_LT(std::fabs(w), 1e-15);
    EXPECT_GT(f.state().covariance[0][0], before[0][0]);
    ASSERT_EQ(f.stationarity_window().size(), 1u);
    EXPECT_LT(f.stationarity_window()[0].specific_force_norm_error_mps2, 1e-12);
    // The augmented block follows the base covariance; the clock moved on.
    const auto& p = f.tight_state().augmented_covariance;
    for (std::size_t i = 0; i < 15; ++i) {
        for (std::size_t j = 0; j < 15; ++j) EXPECT_EQ(p[i][j], f.state().covariance[i][j]);
    }
    // At the size of kT0 the sum kT0 + kDt is rounded, so the filter sees a step slightly
    // different from 0.01. The expected values must use the same rounded difference.
    const double dt = (kT0 + kDt) - kT0;  // the step the epochs allow
    // The bias variance collects four parts: its old value 1e12, the drift variance 1e6 carried
    // over by dt^2, the bias random walk 1.0 * dt, and the drift random walk 1e-2 integrated to
    // dt^3 / 3.
    EXPECT_DOUBLE_EQ(p[15][15], 1e12 + 1e6 * dt * dt + dt + 1e-2 * dt * dt * dt / 3.0);
    EXPECT_DOUBLE_EQ(p[15][16], 1e6 * dt + 1e-2 * dt * dt / 2.0);
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + 2 * kDt)));
    // Two samples have gone in but one entry remains: under the default configuration the window
    // is cut back to its newest sample.
    EXPECT_EQ(f.stationarity_window().size(), 1u);
    const auto status = f.time_sync_history_status();
    EXPECT_EQ(status.imu_len, 2u);
    ASSERT_TRUE(f.time_sync_history().imu_samples[1].previous_rate);
    // Each recorded IMU sample keeps the epoch and rate that came before it, so a replay can
    // rebuild the same interval without the sample in front of it.
    EXPECT_EQ(f.time_sync_history().imu_samples[1].previous_rate->rate_endpoint_t_j2000_s, kT0 + kDt);
    EXPECT_EQ(f.time_sync_history().imu_samples[1].previous_t_j2000_s, kT0 + kDt);
}

TEST(InertialFilterPropagate, ClockBiasAdvancesByDrift) {
    auto f = make_filter();
    auto s = f.snapshot();
    // There is no direct setter in use here, so the drift is planted by editing a snapshot and
    // restoring it. Half a second is a binary fraction, unlike 0.01, which lets 3.0 * 0.5 = 1.5 be
    // compared exactly.
    s.tight.clock_drift_m_s = 3.0;
    ASSERT_TRUE(f.restore_snapshot(s));
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + 0.5)));
    EXPECT_EQ(f.tight_state().clock_bias_m, 1.5);
    EXPECT_EQ(f.tight_state().clock_drift_m_s, 3.0);
}

TEST(InertialFilterPropagate, RefusalsLeaveTheFilterUnchanged) {
    auto f = make_filter();
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + kDt)));
    const auto before = f;
    struct Case {
        ImuSample sample;
        FusionError error;
    };
    // An epoch equal to the last one is refused just like an earlier one, since a step of zero
    // length is not allowed. A NaN epoch gets its own error because it cannot be ordered at all,
    // and the last two cases have a good epoch but a bad payload.
    const Case cases[] = {
        {rest_sample(kT0 + kDt), invalid("imu_samples", "must be strictly ordered by epoch")},
        {rest_sample(kT0), invalid("imu_samples", "must be strictly ordered by epoch")},
        {rest_sample(kNan), invalid("t_j2000_s", "must be finite")},
        {ImuSample::rate(kT0 + 2 * kDt, {kNan, 0, 9.8}, {0, 0, 0}), FusionError::nominal_state()},
        // An increment whose dt_s does not match the epochs.
        {ImuSample::increment(kT0 + 2 * kDt, {0, 0, 0.098}, {0, 0, 0}, 0.02), FusionError::nominal_state()},
    };
    for (const auto& c : cases) {
        const auto r = f.propagate(c.sample);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error) << r.error().display();
        EXPECT_EQ(f, before);
    }
}

TEST(InertialFilterPropagate, ImuToBodyRotationReachesTheMechanization) {
    // IMU axes turned 90 degrees about z against the body: the IMU measures
    // the body's x force on its -y axis.
    auto config = default_config();
    config.imu_to_body_dcm = Mat3{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    auto rotated = make_filter(config);
    auto plain = make_filter();
    // Both filters receive the same physical force, written in their own IMU axes. The angular
    // rate needs no such rewrite: it is the Earth's rotation about z, and a turn about z leaves it
    // as it is.
    const auto r = rest_sample(kT0 + kDt);
    const auto& raw = *r.as_rate();
    const Vec3 f_imu{raw.specific_force_mps2[1] + 1.0, -(raw.specific_force_mps2[0]), raw.specific_force_mps2[2]};
    const Vec3 f_body{raw.specific_force_mps2[0], raw.specific_force_mps2[1] + 1.0, raw.specific_force_mps2[2]};
    // IMU frame: x_imu = y_body, y_imu = -x_body.
    ASSERT_TRUE(rotated.propagate(ImuSample::rate(kT0 + kDt, {f_imu[0], f_imu[1], f_imu[2]}, raw.angular_rate_rps)));
    ASSERT_TRUE(plain.propagate(ImuSample::rate(kT0 + kDt, f_body, raw.angular_rate_rps)));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(rotated.state().nominal.velocity_ecef_mps[i], plain.state().nominal.velocity_ecef_mps[i], 1e-15);
    }
    // Guards against a test that passes because nothing moved: the additional 1 m/s^2 on body y
    // over 0.01 s has to show up as about 0.01 m/s.
    EXPECT_GT(plain.state().nominal.velocity_ecef_mps[1], 0.009);
}

// ---- loose update -------------------------------------------------------------

TEST(InertialFilterLoose, HandWorkedPositionFix) {
    auto f = make_filter();
    const Vec3 off{1, 2, 2};
    const Vec3 z{kSlac[0] + off[0], kSlac[1] + off[1], kSlac[2] + off[2]};
    const auto u = f.update_loose(fix_at(kT0, z));
    ASSERT_TRUE(u) << u.error().display();
    EXPECT_EQ(u->rows, 3u);
    EXPECT_TRUE(u->applied);
    // The offset (1, 2, 2) has squared length 9, and each axis has S = 100 + 4 = 104, so the
    // normalised innovation squared is 9/104. The gain is 100/104 per axis and the remaining
    // variance 100 * 4 / 104.
    EXPECT_DOUBLE_EQ(u->nis, 9.0 / 104.0);
    EXPECT_FALSE(u->ut1_degraded);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(u->ekf.innovation_covariance[i][i], 104.0);
        EXPECT_NEAR(f.state().nominal.position_ecef_m[i] - kSlac[i], 100.0 / 104.0 * off[i], 1e-8);
        EXPECT_DOUBLE_EQ(f.state().covariance[i][i], 400.0 / 104.0);
    }
    // The clock block keeps its variances and loses its cross terms.
    const auto& p = f.tight_state().augmented_covariance;
    EXPECT_EQ(p[15][15], 1e12);
    EXPECT_EQ(p[0][15], 0.0);
    EXPECT_EQ(p[0][0], f.state().covariance[0][0]);
    // Recorded with a checkpoint, which replaces the one at the same epoch.
    EXPECT_EQ(f.time_sync_history().measurements.size(), 1u);
    EXPECT_EQ(f.time_sync_history().checkpoints.size(), 1u);
    EXPECT_EQ(f.time_sync_history().checkpoints.back().snapshot, f.snapshot());

    const auto before = f;
    EXPECT_EQ(f.update_loose(fix_at(kT0, z)).error(),
              invalid("t_j2000_s", "GNSS measurement epochs must be strictly increasing"));
    EXPECT_EQ(f, before);
    // The core alone does not test the order.
    EXPECT_TRUE(f.update_loose_core(fix_at(kT0, z)));
}

TEST(InertialFilterLoose, RowsAndRefusals) {
    // The accepted six-row update runs on a temporary filter, so f has taken no measurement when
    // the refusals are tested on it.
    auto f = make_filter();
    Matrix cov6(6, fs::Vector(6, 0.0));
    for (std::size_t i = 0; i < 6; ++i) cov6[i][i] = 1.0;
    const loose::GnssFixMeasurement pv{kT0, kSlac, Vec3{0.1, 0, 0}, cov6, 6, true, loose::GnssFixStatus::FIXED};
    const auto u = make_filter().update_loose(pv);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->rows, 6u);

    const auto before = f;
    EXPECT_EQ(f.update_loose(fix_at(kT0 + 1, kSlac)).error(), invalid("t_j2000_s", "must equal nominal state epoch"));
    auto few = fix_at(kT0, kSlac);
    few.satellites_used = 3;
    EXPECT_EQ(f.update_loose(few).error(), invalid("satellites_used", "at least 4 satellites required"));
    EXPECT_EQ(f, before);
}

TEST(InertialFilterLoose, LeverArmRows) {
    const auto s = rest_state();
    const auto fix = fix_at(kT0, kSlac);
    // With a zero arm the attitude error cannot move the antenna, so the attitude columns 6-8 must
    // vanish even though the body is turning at 0.1 rad/s.
    const auto zero = loose::loose_coupling_correction_with_imu_to_body(s, fix, {0, 0, 0}, {0, 0, 0.1}, identity3());
    ASSERT_TRUE(zero);
    for (const auto& row : zero->design) {
        for (std::size_t j = 6; j < 9; ++j) EXPECT_EQ(row[j], 0.0);
    }
    const auto arm = loose::loose_coupling_correction_with_imu_to_body(s, fix, {1, 0, 0}, {0, 0, 0}, identity3());
    // a = (1, 0, 0): the position moves by the arm; rows 1 and 2 of [a x]
    // are (0, 0, -1) and (0, 1, 0).
    EXPECT_EQ(arm->innovation[0], -1.0);
    EXPECT_EQ(arm->design[1][8], -1.0);
    EXPECT_EQ(arm->design[2][7], 1.0);
    EXPECT_EQ(loose::loose_coupling_correction_with_imu_to_body(s, fix, {kNan, 0, 0}, {0, 0, 0}, identity3()).error(),
              FusionError::nominal_state());
}

TEST(InertialFilterLoose, FixStatusWeighting) {
    auto config = default_config();
    config.loose.fix_status_weighting.float_sigma_multiplier = 2.0;
    auto f = make_filter(config);
    auto fix = fix_at(kT0, kSlac);
    fix.fix_status = loose::GnssFixStatus::FLOAT;
    const auto u = f.update_loose(fix);
    ASSERT_TRUE(u);
    // The multiplier scales sigma, so it enters the variance squared: 4 * 2^2 = 16, and 100 + 16 =
    // 116.
    EXPECT_EQ(u->ekf.innovation_covariance[0][0], 116.0);
    // A multiplier of exactly 1 keeps the correction as built.
    fix.fix_status = loose::GnssFixStatus::SINGLE;
    EXPECT_EQ(make_filter(config).update_loose(fix)->ekf.innovation_covariance[0][0], 104.0);

    config.loose.fix_status_weighting.fixed_sigma_multiplier = 0.0;
    EXPECT_EQ(config.validate().error(), invalid("fixed_sigma_multiplier", "must be positive"));
}

TEST(InertialFilterLoose, IggIiiInflation) {
    const loose::IggIiiMeasurementReweighting rw{2.0, 5.0};
    const Matrix s{{4.0, 0.0, 0.0}, {0.0, 4.0, 0.0}, {0.0, 0.0, 4.0}};
    const Matrix r{{1.0, 0.5, 0.0}, {0.5, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    const Matrix h{{-1.0}, {-1.0}, {-1.0}};
    // t = 3.5, 1.9 and 5.0 in units of sqrt(S) = 2.
    const auto c = *ekf::EkfCorrection::make({7.0, 3.8, -10.0}, h, r);
    const auto out = loose::inflate_measurement_covariance(c, s, rw);
    ASSERT_TRUE(out);
    // Between the thresholds 2 and 5 the factor is (t / k0) * ((k1 - k0) / (k1 - t))^2. For t =
    // 3.5 this is 1.75 * (3 / 1.5)^2 = 7.
    EXPECT_DOUBLE_EQ(out->measurement_covariance[0][0], 7.0);
    EXPECT_EQ(out->measurement_covariance[1][1], 1.0);
    // At t = k1 the formula above would divide by zero, so the factor is held at 1e4. The
    // innovation is -10, which also shows that its magnitude is what counts.
    EXPECT_EQ(out->measurement_covariance[2][2], 1.0e4);
    // An off-diagonal entry is scaled by the square roots of both rows' factors, here sqrt(7) and
    // 1. That keeps the matrix symmetric and the correlations unchanged.
    EXPECT_DOUBLE_EQ(out->measurement_covariance[0][1], 0.5 * std::sqrt(7.0));
    EXPECT_EQ(out->measurement_covariance[1][0], out->measurement_covariance[0][1]);

    const auto kept = *ekf::EkfCorrection::make({3.8, 0.0, 0.0}, h, r);
    EXPECT_EQ(*loose::inflate_measurement_covariance(kept, s, rw), kept);
    Matrix zero_s = s;
    // Each innovation is divided by the square root of its diagonal entry in S, so a zero there is
    // refused even though the innovation in this row is 0.
    zero_s[1][1] = 0.0;
    EXPECT_EQ(loose::inflate_measurement_covariance(kept, zero_s, rw).error(),
              invalid("innovation_covariance_diagonal", "must be positive"));
    EXPECT_EQ(loose::inflate_measurement_covariance(kept, s, {3.0, 3.0}).error(),
              invalid("igg_iii_thresholds", "k0_sigma must be smaller than k1_sigma"));
}

TEST(InertialFilterLoose, IggIiiThroughTheFilter) {
    for (const auto kind : {loose::FusionFilterKind::EKF, loose::FusionFilterKind::UKF}) {
        auto config = default_config();
        config.filter_kind = kind;
        config.loose.measurement_reweighting = loose::IggIiiMeasurementReweighting{2.0, 5.0};
        auto f = make_filter(config);
        // t = 3.5 on the x row: R 4 becomes 28 and S 104 becomes 128.
        const double y = 3.5 * std::sqrt(104.0);
        const auto u = f.update_loose(fix_at(kT0, {kSlac[0] + y, kSlac[1], kSlac[2]}));
        ASSERT_TRUE(u) << u.error().display();
        EXPECT_NEAR(u->ekf.innovation_covariance[0][0], 128.0, 1e-9);
        EXPECT_NEAR(u->ekf.innovation_covariance[1][1], 104.0, 1e-9);
        EXPECT_NEAR(f.state().nominal.position_ecef_m[0] - kSlac[0], y * 100.0 / 128.0, 1e-6);
    }
}

TEST(InertialFilterLoose, YangAdaptation) {
    auto config = default_config();
    config.loose.prediction_adaptation = loose::YangPredictionAdaptiveFactor{1.0, 0.99};
    const Vec3 outlier{kSlac[0] + 100.0, kSlac[1], kSlac[2]};
    // NIS 10000/104 beyond the 99 % quantile of 3 dof: no adaptation.
    auto adapted = make_filter(config);
    auto plain = make_filter();
    // The normalised value is about 96 against a 99 % chi-square quantile of about 11.3. Such a
    // fix is taken as a measurement outlier, not as a sign of a poor prediction, so the result has
    // to equal that of a filter without adaptation.
    const auto a = adapted.update_loose(fix_at(kT0, outlier));
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, *plain.update_loose(fix_at(kT0, outlier)));
    EXPECT_EQ(adapted.state(), plain.state());
    // rho = |y|^2 / tr(S) = 25 / 312 is below the threshold: the plain
    // correction runs.
    auto plain_small = make_filter(config);
    const auto u = plain_small.update_loose(fix_at(kT0, {kSlac[0] + 5.0, kSlac[1], kSlac[2]}));
    ASSERT_TRUE(u);
    EXPECT_DOUBLE_EQ(u->ekf.innovation_covariance[0][0], 104.0);
    const auto yv = loose::yang_predicted_covariance_scale(
        Matrix{{104, 0, 0}, {0, 104, 0}, {0, 0, 104}},
        *ekf::EkfCorrection::make({10, 0, 0}, Matrix{{-1, 0}, {0, -1}, {0, 0}}, diag3(1.0)),
        Matrix{{1, 0}, {0, 1}}, {0.1, 0.99});
    // NIS 100/104 passes; S' = P + R has trace 2 + 3 = 5; rho = 100/5 = 20.
    ASSERT_TRUE(yv);
    // The scale is rho divided by the threshold, 20 / 0.1 = 200. The matrix passed first serves
    // the outlier test only; rho uses the trace built from the prior and the measurement
    // covariance.
    EXPECT_DOUBLE_EQ(*yv, 200.0);
    EXPECT_EQ(loose::yang_predicted_covariance_scale(diag3(1.0), *ekf::EkfCorrection::make({1, 0, 0}, Matrix{{-1}, {0}, {0}}, diag3(1.0)),
                                                     Matrix{{1}}, {0.0, 0.99})
                  .error(),
              invalid("yang_prediction_threshold", "must be positive"));
}

// ---- stationary and non-holonomic updates -----------------------------------

TEST(InertialFilterStationary, DetectorAndRepeatedEpoch) {
    auto f = make_filter(stationary_config(2));
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + kDt)));
    // One sample against a window of two: not stationary yet.
    EXPECT_EQ(*f.update_stationary(), std::nullopt);
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + 2 * kDt)));
    const auto u = f.update_stationary();
    ASSERT_TRUE(u) << u.error().display();
    ASSERT_TRUE(u->has_value());
    EXPECT_EQ((*u)->rows, 6u);
    EXPECT_TRUE((*u)->applied);
    EXPECT_EQ(f.last_stationary_update_t_j2000_s(), kT0 + 2 * kDt);
    // Six rows are three for velocity and three for body rate. The velocity rows shrink the
    // velocity variance directly, and the rate rows reach the gyro bias, whose z entry is index
    // 14.
    EXPECT_LT(f.state().covariance[3][3], 1e-3);
    EXPECT_LT(f.state().covariance[14][14], 1e-6);
    const auto before = f;
    EXPECT_EQ(f.update_stationary().error(), invalid("t_j2000_s", "stationary update already applied at this epoch"));
    EXPECT_EQ(f, before);
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + 3 * kDt)));
    EXPECT_TRUE(f.update_stationary()->has_value());
    // Nothing recorded in the history.
    EXPECT_TRUE(f.time_sync_history().measurements.empty());
}

TEST(InertialFilterStationary, RateLimitAndDetectorBeforeEpochCheck) {
    auto f = make_filter(stationary_config(1));
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + kDt)));
    auto s = f.snapshot();
    // Samples at rest give a rate near zero, so the boundary value is written into the window
    // through a snapshot. A rate equal to the limit still counts as stationary, and the next
    // larger double below does not.
    s.stationarity_window.back().body_rate_wrt_ecef_norm_rps = 1e-3;  // exactly at the limit
    ASSERT_TRUE(f.restore_snapshot(s));
    EXPECT_TRUE(f.update_stationary()->has_value());
    // Same epoch, but the window is no longer stationary: no update, no error.
    s = f.snapshot();
    s.stationarity_window.back().body_rate_wrt_ecef_norm_rps = std::nextafter(1e-3, 1.0);
    ASSERT_TRUE(f.restore_snapshot(s));
    // An update was already applied at this epoch, which would normally be an error. Getting an
    // empty result instead shows that the detector is asked before the repeated-epoch check.
    const auto r = f.update_stationary();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
}

TEST(InertialFilterStationary, SettingsAreCheckedAtEveryCall) {
    auto no_config = make_filter();
    // A pseudo-measurement that is not configured is a success with an empty optional, so callers
    // can invoke both updates after each step without looking at the configuration.
    EXPECT_EQ(*no_config.update_stationary(), std::nullopt);
    EXPECT_EQ(*no_config.update_non_holonomic(), std::nullopt);
}

TEST(InertialFilterNonHolonomic, GateAndInnovations) {
    // At standstill with no minimum speed the constraint applies.
    auto f = make_filter(nhc_config(0.0));
    const auto u = f.update_non_holonomic();
    ASSERT_TRUE(u);
    ASSERT_TRUE(u->has_value());
    EXPECT_EQ((*u)->rows, 2u);
    EXPECT_EQ((*u)->nis, 0.0);
    EXPECT_EQ(f.update_non_holonomic().error(),
              invalid("t_j2000_s", "non-holonomic update already applied at this epoch"));
    // Below the minimum speed: no update.
    EXPECT_EQ(*make_filter(nhc_config(1.0)).update_non_holonomic(), std::nullopt);

    // Velocity along body x (ECEF x here): zero innovations.
    auto along = make_filter(nhc_config(1.0), rest_state(fs::ErrorStateLayout::FIFTEEN, {5, 0, 0}));
    EXPECT_EQ((*along.update_non_holonomic())->nis, 0.0);
    // A body-y component c = 0.3: the lateral innovation is -c and the
    // velocity loses most of it.
    auto lateral = make_filter(nhc_config(1.0), rest_state(fs::ErrorStateLayout::FIFTEEN, {5, 0.3, 0}));
    // The lateral speed 0.3 is well above the constraint's sigma of 0.1, yet nearly all of it is
    // removed, because the prior velocity variance is large compared with the constraint's.
    const auto lu = lateral.update_non_holonomic();
    ASSERT_TRUE(lu && lu->has_value());
    EXPECT_GT((*lu)->nis, 0.0);
    EXPECT_LT(std::fabs(lateral.state().nominal.velocity_ecef_mps[1]), 0.01);

    auto bad = nhc_config();
    bad.loose.non_holonomic->min_speed_mps = -1.0;
    EXPECT_EQ(bad.validate().error(), invalid("nhc_min_speed_mps", "must be non-negative"));
}

TEST(InertialFilter, UkfRunsThePseudoMeasurements) {
    auto config = stationary_config(1);
    config.filter_kind = loose::FusionFilterKind::UKF;
    auto f = make_filter(config);
    ASSERT_TRUE(f.propagate(rest_sample(kT0 + kDt)));
    const auto u = f.update_stationary();
    // The error is read only if u itself failed. The assertion can also fail with a successful but
    // empty result, and then there is no error to display.
    ASSERT_TRUE(u && u->has_value()) << (u ? "" : u.error().display());
    EXPECT_TRUE((*u)->applied);
    EXPECT_LT(f.state().covariance[3][3], 1e-3);
}

// The refusal tests rely on this: a copy taken as "before" would be worthless if it shared its
// covariance or history with the filter it came from.
TEST(InertialFilter, CopiesAreIndependent) {
    auto f = make_filter();
    auto copy = f;
    ASSERT_TRUE(copy.propagate(rest_sample(kT0 + kDt)));
    ASSERT_TRUE(copy.update_loose(fix_at(kT0 + kDt, kSlac)));
    EXPECT_EQ(f.state().nominal.t_j2000_s, kT0);
    EXPECT_TRUE(f.time_sync_history().imu_samples.empty());
    EXPECT_EQ(f.state().covariance[0][0], 100.0);
}
