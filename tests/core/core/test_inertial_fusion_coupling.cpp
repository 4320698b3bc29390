/*
 * Checks how the loose and tight GNSS/inertial coupling inputs validate themselves: fix
 * measurements, configuration structs, satellite observations, epochs and IMU kinematics. Cases
 * mostly take a valid value, break one or more fields, and compare the outcome with a FusionError
 * built from the expected field name and reason. Where two faults are planted together, the
 * expected error pins which check has to run first. Non-finite numbers are expected as
 * nominal_state, which takes no field name. The tests share just a constant covariance and a few
 * builders that return new values, so they do not depend on execution order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fusion/error_state.hpp"
#include "fusion/loose.hpp"
#include "fusion/tight.hpp"
#include "inertial_test_support.hpp"

namespace fs = veldrian_core::fusion::state;
namespace loose = veldrian_core::fusion::loose;
namespace tight = veldrian_core::fusion::tight;
namespace es = veldrian_core::fusion::error_state;
namespace ekf = veldrian_core::fusion::ekf;
using fs::FusionError;
using fs::Matrix;
using veldrian_core::id::GnssSatelliteId;
using veldrian_core::id::GnssSystem;

using namespace inertial_test;

namespace {

// Positive definite starting point. Tests copy it and spoil single entries, so the remaining
// entries cannot be the cause of a refusal.
const veldrian_core::inertial::Mat3 kDiag{{{4, 0, 0}, {0, 4, 0}, {0, 0, 9}}};

FusionError invalid(std::string_view field, std::string_view reason) { return FusionError::invalid_input(field, reason); }

// Dereferences the result without a check, so pass only PRNs that make accepts for GPS.
GnssSatelliteId sat(unsigned prn) { return *GnssSatelliteId::make(GnssSystem::Gps, prn); }

// A valid observation with both optional measurements, range rate and carrier phase, left out.
// Tests fill in or break one part at a time.
tight::TightGnssObservation observation(unsigned prn) {
    return tight::TightGnssObservation{sat(prn), 2.2e7, 3.0, std::nullopt, std::nullopt, 0.0, 0.0};
}

}  // namespace

TEST(GnssFixMeasurement, ConstructorsAndValidationOrder) {
    // Four satellites is the lowest accepted count; the same call with three is refused below.
    const auto fix = loose::GnssFixMeasurement::position(100.0, {1, 2, 3}, kDiag, 4);
    ASSERT_TRUE(fix);
    EXPECT_TRUE(fix->solution_valid);
    EXPECT_EQ(fix->fix_status, loose::GnssFixStatus::SINGLE);
    EXPECT_EQ(fix->covariance, (Matrix{{4, 0, 0}, {0, 4, 0}, {0, 0, 9}}));
    EXPECT_FALSE(fix->velocity_ecef_mps);
    EXPECT_EQ(loose::GnssFixMeasurement::position(100.0, {1, 2, 3}, kDiag, 3).error(),
              invalid("satellites_used", "at least 4 satellites required"));
    // The time is NaN and the satellite count is 0. Getting nominal_state shows that the finite
    // check comes before the count check.
    EXPECT_EQ(loose::GnssFixMeasurement::position(kNan, {1, 2, 3}, kDiag, 0).error(), FusionError::nominal_state());
    auto nan_cov = kDiag;
    // Only one half of the symmetric pair becomes NaN, so the matrix is also asymmetric. The NaN
    // has to be reported, not the failed covariance shape.
    nan_cov[1][2] = kNan;
    EXPECT_EQ(loose::GnssFixMeasurement::position(1.0, {1, 2, 3}, nan_cov, 8).error(), FusionError::nominal_state());
    auto indefinite = kDiag;
    // Both halves are set so that symmetry holds. The leading 2x2 block then has determinant 4*4 -
    // 10*10 = -84, which makes the matrix indefinite although its diagonal is still positive.
    indefinite[0][1] = indefinite[1][0] = 10.0;
    EXPECT_EQ(loose::GnssFixMeasurement::position(1.0, {1, 2, 3}, indefinite, 8).error(),
              FusionError::non_positive_semidefinite("gnss_covariance"));

    auto unsuccessful = *fix;
    // Three faults at once: the flag, the satellite count and an empty covariance. The flag must
    // be the one reported, so a failed fix is not described by its missing data.
    unsuccessful.solution_valid = false;
    unsuccessful.satellites_used = 0;
    unsuccessful.covariance.clear();
    EXPECT_EQ(unsuccessful.validate().error(), invalid("solution_valid", "GNSS fix must be successful"));
    auto six_rows = *fix;
    // This fix carries no velocity, so three rows are expected. A 6x6 covariance is refused even
    // though it is a valid matrix, because the measurement decides the size.
    six_rows.covariance = fs::identity(6);
    EXPECT_EQ(six_rows.validate().error(), FusionError::dimension_mismatch(3, 6, "gnss_covariance"));

    EXPECT_TRUE(loose::GnssFixMeasurement::position_velocity(1.0, {1, 2, 3}, {0, 0, 1}, fs::identity(6), 4));
    Matrix short_row = fs::identity(6);
    // There are still six rows, but row 2 has five entries. The reported size is the length of the
    // short row, not the row count.
    short_row[2].pop_back();
    EXPECT_EQ(loose::GnssFixMeasurement::position_velocity(1.0, {1, 2, 3}, {0, 0, 1}, short_row, 4).error(),
              FusionError::dimension_mismatch(6, 5, "gnss_covariance"));
    EXPECT_EQ(loose::GnssFixMeasurement::position_velocity(1.0, {1, 2, 3}, {0, kInf, 1}, fs::identity(6), 4).error(),
              FusionError::nominal_state());
}

TEST(LooseCouplingConfig, ValidationOrder) {
    EXPECT_TRUE(loose::LooseCouplingConfig{}.validate());
    struct Case {
        // Captureless lambdas convert to this plain function pointer, so the table needs no
        // std::function. An edit must not capture anything.
        void (*edit)(loose::LooseCouplingConfig&);
        FusionError error;
    };
    using L = loose::LooseCouplingConfig;
    // The first two rows also zero the single-fix multiplier, which proves that the lever arm and
    // the gate are checked before the weighting. Thresholds {3.0, 3.0} would fit both inclusive
    // ranges, so only the strict k0 < k1 rule can refuse them. In {1.4, NaN} the NaN wins over the
    // range error, and in {1.4, 9.0} k0 is named before k1. For the Yang probability both ends, 0
    // and 1, are excluded.
    const Case cases[] = {
        {[](L& c) { c.lever_arm_body_m[1] = kNan; c.fix_status_weighting.single_sigma_multiplier = 0; },
         FusionError::nominal_state()},
        {[](L& c) { c.update_options.innovation_gate = ekf::InnovationGate{0.0, 1}; c.fix_status_weighting.single_sigma_multiplier = 0; },
         invalid("threshold_sigma", "must be positive")},
        {[](L& c) { c.fix_status_weighting.float_sigma_multiplier = -1.0; }, invalid("float_sigma_multiplier", "must be positive")},
        {[](L& c) { c.fix_status_weighting.fixed_sigma_multiplier = kInf; }, FusionError::nominal_state()},
        {[](L& c) { c.measurement_reweighting = loose::IggIiiMeasurementReweighting{3.0, 3.0}; },
         invalid("igg_iii_thresholds", "k0_sigma must be smaller than k1_sigma")},
        {[](L& c) { c.measurement_reweighting = loose::IggIiiMeasurementReweighting{1.4, kNan}; }, FusionError::nominal_state()},
        {[](L& c) { c.measurement_reweighting = loose::IggIiiMeasurementReweighting{1.4, 9.0}; },
         invalid("igg_iii_k0_sigma", "must be in the literature range [1.5, 3.0]")},
        {[](L& c) { c.measurement_reweighting = loose::IggIiiMeasurementReweighting{2.0, 8.5}; },
         invalid("igg_iii_k1_sigma", "must be in the literature range [3.0, 8.0]")},
        {[](L& c) { c.prediction_adaptation = loose::YangPredictionAdaptiveFactor{1.0, 1.0}; },
         invalid("yang_outlier_gate_probability", "must be in (0, 1)")},
        {[](L& c) { c.prediction_adaptation = loose::YangPredictionAdaptiveFactor{1.0, 0.0}; },
         invalid("yang_outlier_gate_probability", "must be in (0, 1)")},
        {[](L& c) { c.prediction_adaptation = loose::YangPredictionAdaptiveFactor{0.0, kNan}; }, FusionError::nominal_state()},
        {[](L& c) { c.prediction_adaptation = loose::YangPredictionAdaptiveFactor{0.0, 0.5}; },
         invalid("yang_prediction_threshold", "must be positive")},
        {[](L& c) { c.stationary_updates = loose::StationaryUpdateConfig{{0, 0.1, 0.01}, 0.1, 0.01}; },
         invalid("stationary_window_len", "must be nonzero")},
        {[](L& c) { c.non_holonomic = loose::NonHolonomicConstraintConfig{0.1, 0.1, -1.0, 0.1}; },
         invalid("nhc_min_speed_mps", "must be non-negative")},
    };
    for (const auto& c : cases) {
        // A new default config per row keeps one edit from leaking into the next case.
        L config{};
        c.edit(config);
        const auto result = config.validate();
        // Stops the test if validation unexpectedly succeeds, since the next line reads the error,
        // which would then not exist.
        ASSERT_FALSE(result) << c.error.display();
        EXPECT_EQ(result.error(), c.error) << result.error().display();
    }
    L ok{};
    // Sits on the outer ends of both ranges, 1.5 and 8.0, so the limits are inclusive.
    ok.measurement_reweighting = loose::IggIiiMeasurementReweighting{1.5, 8.0};
    ok.prediction_adaptation = loose::YangPredictionAdaptiveFactor{};
    ok.stationary_updates = loose::StationaryUpdateConfig{{10, 0.0, 0.01}, 0.05, 0.001};
    ok.non_holonomic = loose::NonHolonomicConstraintConfig{0.1, 0.05, 0.0, 0.2};
    // A minimum row count of 0 is valid as configuration. It matters later: the filter reports an
    // empty innovation if such a gate rejects all the rows.
    ok.update_options.innovation_gate = ekf::InnovationGate{4.0, 0};
    EXPECT_TRUE(ok.validate());
    EXPECT_EQ(loose::IggIiiMeasurementReweighting{}.k1_sigma, 5.0);
}

TEST(StationaryAndNonHolonomic, FieldRules) {
    using S = loose::StationaryUpdateConfig;
    // The inner braces hold the window length and the two detection limits; the two outer values
    // are sigmas. Limits may be zero, while the sigmas must be strictly positive.
    EXPECT_EQ((S{{1, -0.1, 0.0}, 1.0, 1.0}).validate().error(),
              invalid("max_specific_force_norm_error_mps2", "must be non-negative"));
    EXPECT_EQ((S{{1, 0.0, -1.0}, 1.0, 1.0}).validate().error(),
              invalid("max_body_rate_wrt_ecef_norm_rps", "must be non-negative"));
    EXPECT_EQ((S{{1, 0.0, kNan}, 1.0, 1.0}).validate().error(), FusionError::nominal_state());
    EXPECT_EQ((S{{1, 0.0, 0.0}, 0.0, 1.0}).validate().error(), invalid("zero_velocity_sigma_mps", "must be positive"));
    EXPECT_EQ((S{{1, 0.0, 0.0}, 1.0, -1.0}).validate().error(),
              invalid("zero_angular_rate_sigma_rps", "must be positive"));
    using N = loose::NonHolonomicConstraintConfig;
    EXPECT_EQ((N{0.0, 1.0, 0.0, 0.0}).validate().error(), invalid("lateral_velocity_sigma_mps", "must be positive"));
    EXPECT_EQ((N{1.0, 0.0, 0.0, 0.0}).validate().error(), invalid("vertical_velocity_sigma_mps", "must be positive"));
    EXPECT_EQ((N{1.0, 1.0, 0.0, -0.5}).validate().error(),
              invalid("nhc_max_body_rate_wrt_ecef_norm_rps", "must be non-negative"));
    // Zero for the minimum speed and the maximum body rate is accepted; only negative values are
    // refused.
    EXPECT_TRUE((N{1.0, 1.0, 0.0, 0.0}).validate());
}

TEST(TightCouplingConfig, DefaultsAndValidationOrder) {
    tight::TightCouplingConfig config{};
    EXPECT_TRUE(config.light_time && config.sagnac);
    EXPECT_EQ(config.initial_clock_bias_variance_m2, 1.0e12);
    EXPECT_EQ(config.clock_drift_random_walk_m2_s3, 1.0e-2);
    EXPECT_TRUE(config.validate());
    // Variances and random walks may all be zero together, unlike the sigmas elsewhere, which need
    // a positive value.
    config.initial_clock_bias_variance_m2 = 0.0;
    config.initial_clock_drift_variance_m2_s2 = 0.0;
    config.clock_bias_random_walk_m2_s = 0.0;
    config.clock_drift_random_walk_m2_s3 = 0.0;
    EXPECT_TRUE(config.validate());
    // Gate and random walk are both wrong, and the random walk is reported first. Once that is
    // repaired, the gate error appears.
    config.update_options.innovation_gate = ekf::InnovationGate{-1.0, 1};
    config.clock_bias_random_walk_m2_s = -1.0;
    EXPECT_EQ(config.validate().error(), invalid("clock_bias_random_walk_m2_s", "must be non-negative"));
    config.clock_bias_random_walk_m2_s = 0.0;
    EXPECT_EQ(config.validate().error(), invalid("threshold_sigma", "must be positive"));
    // The gate is still invalid here, so the infinite variance must be found before the gate is
    // looked at.
    config.initial_clock_drift_variance_m2_s2 = kInf;
    EXPECT_EQ(config.validate().error(), FusionError::nominal_state());
}

TEST(TightGnssEpoch, ObservationRulesAndUniqueness) {
    EXPECT_TRUE(tight::TightGnssEpoch::make(5.0, {observation(1), observation(2)}));
    EXPECT_EQ(tight::TightGnssEpoch::make(5.0, {}).error(), invalid("tight_observations", "must not be empty"));
    // The list is empty as well, so the time is checked before the observations.
    EXPECT_EQ(tight::TightGnssEpoch::make(kNan, {}).error(), FusionError::nominal_state());
    EXPECT_EQ(tight::TightGnssEpoch::make(5.0, {observation(3), observation(3)}).error(),
              invalid("tight_observations", "satellites must be unique"));
    // Repeats satellite 3 and also has a zero sigma. The sigma error wins, so observations are
    // validated before uniqueness is tested.
    auto zero_sigma = observation(3);
    zero_sigma.pseudorange_sigma_m = 0.0;
    EXPECT_EQ(tight::TightGnssEpoch::make(5.0, {observation(3), zero_sigma}).error(),
              invalid("pseudorange_sigma_m", "must be positive"));

    auto delays = observation(4);
    // Delays may be negative; they only have to be finite, as the NaN below shows.
    delays.ionosphere_delay_m = -2.0;
    delays.troposphere_delay_m = -0.1;
    EXPECT_TRUE(delays.validate());
    delays.troposphere_delay_m = kNan;
    EXPECT_EQ(delays.validate().error(), FusionError::nominal_state());

    auto doppler = observation(5);
    doppler.range_rate = tight::TightRangeRateObservation{-120.0, 0.0, 0.1};
    EXPECT_EQ(doppler.validate().error(), invalid("range_rate_sigma_m_s", "must be positive"));
    // Repairs the sigma first, so the infinite clock drift is the only fault left to report.
    doppler.range_rate->sigma_m_s = 0.1;
    doppler.range_rate->satellite_clock_drift_m_s = kInf;
    EXPECT_EQ(doppler.validate().error(), FusionError::nominal_state());
    auto carrier = observation(6);
    carrier.carrier_phase = tight::TightCarrierPhaseObservation{2.2e7, -0.01, 3.0};
    EXPECT_EQ(carrier.validate().error(), invalid("carrier_sigma_m", "must be positive"));
    carrier.carrier_phase->sigma_m = 0.01;
    EXPECT_TRUE(carrier.validate());
    auto nan_range = observation(7);
    // With a NaN range and a zero sigma together, the non-finite value takes precedence over the
    // sign rule.
    nan_range.pseudorange_m = kNan;
    nan_range.pseudorange_sigma_m = 0.0;
    EXPECT_EQ(nan_range.validate().error(), FusionError::nominal_state());
}

TEST(ErrorStateImuKinematics, RefusesNonFiniteValues) {
    const auto k = es::ErrorStateImuKinematics::make({0.1, 0.2, 9.8}, {0, 0, 7e-5});
    // Must hold before the dereference below.
    ASSERT_TRUE(k);
    EXPECT_EQ(k->specific_force_mps2[2], 9.8);
    EXPECT_EQ(es::ErrorStateImuKinematics::make({0, 0, 0}, {0, kNan, 0}).error(), FusionError::nominal_state());
}
