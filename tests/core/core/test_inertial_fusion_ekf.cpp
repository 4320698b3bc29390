/*
 * Exercises the error-state Kalman filter update: building a correction, gating its rows,
 * computing gain and covariance, and feeding the estimated error back into the navigation state.
 * Most tests build a state with filter(), build unit-noise rows with observe(), run the
 * closed-loop correction and compare both the report and the mutated state with hand-computed
 * numbers. Diagonal covariances keep the components independent, so the expected gain is simply P
 * / (P + 1). Calls that fail or coast are compared with a copy taken beforehand, because the state
 * is updated in place and must then stay as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fusion/ekf.hpp"
#include "inertial_test_support.hpp"

namespace fs = veldrian_core::fusion::state;
namespace ekf = veldrian_core::fusion::ekf;
namespace ist = veldrian_core::inertial::state;
using fs::ErrorStateLayout;
using fs::FusionError;
using fs::Matrix;
using fs::Vector;

using namespace inertial_test;

namespace {

// A point on the ECEF x axis at the WGS84 equatorial radius. With identity attitude, corrections
// appear directly in the coordinates.
const fs::Vec3 kOrigin{6378137.0, 0.0, 0.0};

// Position variance defaults to 3 so that unit measurement noise gives S = 3 + 1 = 4, sqrt(S) = 2
// and a gain of 0.75, which are easy to check by hand. The other components get 0.01. Both results
// are dereferenced unchecked, so the variances must not be negative.
fs::InsFilterState filter(ErrorStateLayout layout = ErrorStateLayout::FIFTEEN, double position_variance = 3.0) {
    const auto nominal = *ist::NavState::make(10.0, kOrigin, {1.0, 2.0, 3.0}, ist::mat3_identity());
    Vector d(fs::layout_dimension(layout), 0.01);
    d[0] = d[1] = d[2] = position_variance;
    return *fs::InsFilterState::from_diagonal(nominal, layout, d);
}

Vector unit_row(std::size_t n, std::size_t k) {
    Vector row(n, 0.0);
    row[k] = 1.0;
    return row;
}

// Rows observing the given error-state components with unit variance.
ekf::EkfCorrection observe(std::size_t n, const std::vector<std::size_t>& components, const Vector& innovation) {
    Matrix h;
    for (auto k : components) h.push_back(unit_row(n, k));
    // innovation[i] belongs to components[i], and both lists need the same length because the
    // result is dereferenced unchecked. Identity noise makes the innovation variance of a row
    // P[k][k] + 1.
    return *ekf::EkfCorrection::make(innovation, h, fs::identity(components.size()));
}

ekf::EkfUpdateOptions gate(double threshold, std::size_t min_rows) {
    return ekf::EkfUpdateOptions{ekf::InnovationGate{threshold, min_rows}};
}

}  // namespace

TEST(EkfCorrection, ConstructionAndDimensionChecks) {
    // All three inputs are empty, yet the innovation is the one named, so it is checked first.
    EXPECT_EQ(ekf::EkfCorrection::make({}, {}, {}).error(), FusionError::invalid_input("innovation", "must not be empty"));
    EXPECT_EQ(ekf::EkfCorrection::make({1, 2}, {unit_row(15, 0)}, fs::identity(2)).error(),
              FusionError::dimension_mismatch(2, 1, "design"));
    EXPECT_EQ(ekf::EkfCorrection::make({kNan}, {unit_row(15, 0)}, fs::identity(1)).error(),
              FusionError::nominal_state());
    // The zero variance leaves the matrix semidefinite but singular, so it passes the weaker test
    // and fails the strict one.
    EXPECT_EQ(ekf::EkfCorrection::make({1, 1}, {unit_row(15, 0), unit_row(15, 1)}, {{1, 0}, {0, 0}}).error(),
              FusionError::non_positive_definite("measurement_covariance"));
    // Eigenvalues are 3 and -1. An indefinite matrix is reported as not semidefinite, which is a
    // different error from the singular case above.
    EXPECT_EQ(ekf::EkfCorrection::make({1, 1}, {unit_row(15, 0), unit_row(15, 1)}, {{1, 2}, {2, 1}}).error(),
              FusionError::non_positive_semidefinite("measurement_covariance"));
    EXPECT_EQ(ekf::EkfCorrection::make({1}, {unit_row(15, 0)}, {{1, 0}}).error(),
              FusionError::dimension_mismatch(1, 2, "measurement_covariance"));

    // A design with 14 columns can be built, because make does not know the size of the state. The
    // mismatch only shows once a dimension of 15 is supplied, directly or through the filter call.
    const auto c = *ekf::EkfCorrection::make({1}, {Vector(14, 0.0)}, fs::identity(1));
    EXPECT_EQ(c.validate_for_dimension(15).error(), FusionError::dimension_mismatch(15, 14, "design"));
    auto s = filter();
    EXPECT_EQ(ekf::ekf_correct_closed_loop(s, c, {}).error(), FusionError::dimension_mismatch(15, 14, "design"));
}

TEST(EkfCorrectClosedLoop, PositionFixFeedsBackAndResets) {
    auto s = filter(ErrorStateLayout::FIFTEEN, 3.0);
    const auto before = s;
    // The observed rows are the three position components, with innovations 4, -8 and 0.
    const auto report = ekf::ekf_correct_closed_loop(s, observe(15, {0, 1, 2}, {4.0, -8.0, 0.0}), {});
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_TRUE(report->applied);
    EXPECT_EQ(report->accepted_rows, 3u);
    // Default options carry no gate, so the report has no gate section at all.
    EXPECT_FALSE(report->innovation_gate);
    // K = 3 / (3 + 1) on each observed component.
    EXPECT_DOUBLE_EQ(report->dx[0], 3.0);
    EXPECT_DOUBLE_EQ(report->dx[1], -6.0);
    // Component 5 is neither observed nor correlated with position, so its correction is exactly
    // zero.
    EXPECT_EQ(report->dx[5], 0.0);
    EXPECT_DOUBLE_EQ(report->kalman_gain[0][0], 0.75);
    EXPECT_DOUBLE_EQ(report->innovation_covariance[1][1], 4.0);
    // S is diagonal with 4 on each row, so the sum is 16/4 + 64/4 + 0 = 20.
    EXPECT_DOUBLE_EQ(report->normalized_innovation_squared, (16.0 + 64.0) / 4.0);
    // dx estimates the error of the state, so position feedback subtracts it: y goes from 0 to 0 -
    // (-6) = 6.
    EXPECT_DOUBLE_EQ(s.nominal.position_ecef_m[0], kOrigin[0] - 3.0);
    EXPECT_DOUBLE_EQ(s.nominal.position_ecef_m[1], 6.0);
    EXPECT_EQ(s.nominal.velocity_ecef_mps, before.nominal.velocity_ecef_mps);
    // (1 - 0.75) * 3 = 0.75.
    EXPECT_DOUBLE_EQ(s.covariance[0][0], 0.75);
    EXPECT_EQ(s.covariance[7][7], 0.01);
    // The error has moved into the nominal state, so the error vector must return to zero;
    // otherwise it would be counted twice.
    EXPECT_EQ(s.error_state.values, Vector(15, 0.0));
    EXPECT_TRUE(s.validate());

    // The public building block gives the same update.
    auto again = before;
    const auto direct = ekf::apply_correction(again, observe(15, {0, 1, 2}, {4.0, -8.0, 0.0}));
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, *report);
    // Exact equality: the direct call and the gateless closed-loop call must carry out the same
    // arithmetic.
    EXPECT_EQ(again, s);
}

TEST(EkfCorrectClosedLoop, AttitudeAndScaleFeedback) {
    for (auto layout : {ErrorStateLayout::FIFTEEN, ErrorStateLayout::TWENTY_ONE}) {
        const std::size_t n = fs::layout_dimension(layout);
        auto s = filter(layout);
        // Index 8 is the attitude error about z, 9 the x accelerometer bias and 12 the x gyro
        // bias.
        std::vector<std::size_t> rows{8, 9, 12};
        Vector innovation{0.02, 0.2, 0.002};
        if (n == 21) {
            // These exist only in the wide layout: 15 is the x accelerometer scale error and 20
            // the z gyro scale error.
            rows.insert(rows.end(), {15, 20});
            innovation.insert(innovation.end(), {0.02, -0.02});
        }
        const auto report = ekf::ekf_correct_closed_loop(s, observe(n, rows, innovation), {});
        ASSERT_TRUE(report);
        // Variance 0.01 with unit noise gives a gain of about 0.0099.
        const double k = 0.01 / 1.01;
        // Biases and scale errors are added, the opposite of position and velocity, which are
        // subtracted.
        EXPECT_DOUBLE_EQ(s.nominal.accel_bias_mps2[0], k * 0.2);
        EXPECT_DOUBLE_EQ(s.nominal.gyro_bias_rps[0], k * 0.002);
        // A small rotation removed about ECEF z turns the x axis towards +y... by -phi.
        EXPECT_NEAR(s.nominal.attitude_body_to_ecef[1][0], -k * 0.02, 1e-10);
        if (n == 21) {
            EXPECT_DOUBLE_EQ(s.accel_scale_error[0], k * 0.02);
            EXPECT_DOUBLE_EQ(s.gyro_scale_error[2], -k * 0.02);
        } else {
            EXPECT_EQ(s.accel_scale_error, (fs::Vec3{0, 0, 0}));
        }
    }
}

TEST(EkfGate, ThresholdIsInclusive) {
    // S = 3 + 1 = 4 on each position row, so |nu| / sqrt(S) = nu / 2.
    auto s = filter();
    // Normalized values are exactly 3.0, just over 3.0, and 0.5. The first sits on the threshold
    // and must be kept; the second exceeds it by 1e-12 and must go.
    const auto report = ekf::ekf_correct_closed_loop(s, observe(15, {0, 1, 2}, {6.0, 6.0 + 2e-12, -1.0}), gate(3.0, 1));
    ASSERT_TRUE(report);
    ASSERT_TRUE(report->innovation_gate);
    const auto& g = *report->innovation_gate;
    EXPECT_EQ(g.input_rows, 3u);
    EXPECT_EQ(g.accepted_rows, 2u);
    EXPECT_EQ(g.rejected_rows, 1u);
    EXPECT_FALSE(g.coasted);
    EXPECT_EQ(g.max_rejected_abs_normalized_innovation, 3.0 + 1e-12);
    EXPECT_EQ(g.max_abs_normalized_innovation, 3.0 + 1e-12);
    EXPECT_EQ(report->accepted_rows, 2u);
    EXPECT_EQ(report->rejected_rows, 1u);
    // The gain has one column per accepted row, so column indices no longer match the input rows
    // after a rejection.
    EXPECT_EQ(report->kalman_gain.front().size(), 2u);
    // 0.75 * 6 = 4.5 and 0.75 * -1 = -0.75. The rejected y row contributes nothing, and y has no
    // correlation with the other two.
    EXPECT_DOUBLE_EQ(report->dx[0], 4.5);
    EXPECT_EQ(report->dx[1], 0.0);
    EXPECT_DOUBLE_EQ(report->dx[2], -0.75);
}

TEST(EkfGate, CoastingChangesNothing) {
    auto s = filter();
    const auto before = s;
    // Normalized values are 0.5, 50 and 50, so one row passes where two are required. The filter
    // then coasts, which counts as success with applied set to false.
    const auto report =
        ekf::ekf_correct_closed_loop(s, observe(15, {0, 1, 2}, {1.0, 100.0, -100.0}), gate(3.0, 2));
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->applied);
    EXPECT_TRUE(report->innovation_gate->coasted);
    EXPECT_EQ(report->dx, Vector(15, 0.0));
    // When coasting, gain and innovation covariance keep the full three input rows, unlike an
    // applied update, which shrinks to the accepted ones.
    EXPECT_EQ(report->kalman_gain, Matrix(15, Vector(3, 0.0)));
    EXPECT_EQ(report->innovation_covariance.size(), 3u);
    // Also taken over the three input rows, rejected ones included: (1 + 10000 + 10000) / 4.
    EXPECT_DOUBLE_EQ(report->normalized_innovation_squared, (1.0 + 2e4) / 4.0);
    EXPECT_EQ(report->accepted_rows, 1u);
    EXPECT_EQ(report->rejected_rows, 2u);
    EXPECT_EQ(s, before);

    // Both rows are rejected, but a minimum of 0 means the filter does not coast. It goes on with
    // no rows and reports the empty innovation.
    EXPECT_EQ(ekf::ekf_correct_closed_loop(s, observe(15, {0, 1}, {100.0, 100.0}), gate(3.0, 0)).error(),
              FusionError::invalid_input("innovation", "must not be empty"));
    EXPECT_EQ(ekf::ekf_correct_closed_loop(s, observe(15, {0}, {1.0}), gate(0.0, 1)).error(),
              FusionError::invalid_input("threshold_sigma", "must be positive"));
    EXPECT_EQ(ekf::ekf_correct_closed_loop(s, observe(15, {0}, {1.0}), gate(kNan, 1)).error(),
              FusionError::nominal_state());
    // Covers the three refused calls above as well: none may touch the state.
    EXPECT_EQ(s, before);
}

TEST(EkfGate, ScreeningNeedsAPositiveDiagonal) {
    const auto c = observe(15, {0, 1}, {1.0, 1.0});
    // Normalizing divides by the square root of the diagonal, so a zero there has to be refused.
    EXPECT_EQ(ekf::screen_correction(c, {{1, 0}, {0, 0}}, 1, 3.0).error(),
              FusionError::invalid_input("innovation_covariance_diagonal", "must be positive"));
    EXPECT_EQ(ekf::screen_correction(c, {{kNan, 0}, {0, 1}}, 1, 3.0).error(), FusionError::nominal_state());
    const auto screened = ekf::screen_correction(c, {{1, 0}, {0, 1}}, 1, 3.0);
    ASSERT_TRUE(screened);
    // With nothing rejected the maximum is absent, not zero.
    EXPECT_FALSE(screened->report.max_rejected_abs_normalized_innovation);
}

TEST(EkfPredictedCovarianceScale, ScalesPBeforeTheUpdate) {
    const auto c = observe(15, {0}, {4.0});
    auto plain = filter();
    auto unit = filter();
    ASSERT_TRUE(ekf::ekf_correct_closed_loop(plain, c, {}));
    ASSERT_TRUE(ekf::ekf_correct_closed_loop_with_predicted_covariance_scale(unit, c, {}, 1.0));
    // A scale of 1.0 must be bit-identical to the plain update, not merely close.
    EXPECT_EQ(plain, unit);

    auto doubled = filter();
    const auto report = ekf::ekf_correct_closed_loop_with_predicted_covariance_scale(doubled, c, {}, 2.0);
    ASSERT_TRUE(report);
    // Doubling turns 3 into 6, so S = 7, the gain is 6/7 and dx = 24/7. The new variance is (1 -
    // 6/7) * 6 = 6/7.
    EXPECT_DOUBLE_EQ(report->dx[0], 4.0 * 6.0 / 7.0);
    EXPECT_DOUBLE_EQ(doubled.covariance[0][0], 6.0 / 7.0);
    // An unobserved component keeps the scaled variance, 0.01 * 2, so the scaling stays in the
    // state after the update.
    EXPECT_DOUBLE_EQ(doubled.covariance[4][4], 0.02);

    for (double bad : {0.0, -2.0}) {
        EXPECT_EQ(ekf::ekf_correct_closed_loop_with_predicted_covariance_scale(doubled, c, {}, bad).error(),
                  FusionError::invalid_input("predicted_covariance_scale", "must be positive"));
    }
    EXPECT_EQ(ekf::ekf_correct_closed_loop_with_predicted_covariance_scale(doubled, c, {}, kNan).error(),
              FusionError::nominal_state());
    // The factor itself is finite, but the unobserved position variances are now 6, and 6 * 1e308
    // overflows to infinity.
    EXPECT_EQ(ekf::ekf_correct_closed_loop_with_predicted_covariance_scale(doubled, c, {}, 1e308).error(),
              FusionError::nominal_state());
}

TEST(EkfCorrectClosedLoop, FailedFeedbackLeavesTheStateUnchanged) {
    auto s = filter();
    s.nominal.accel_bias_mps2[0] = 1.7e308;
    // Variance 1 with unit noise gives a gain of 0.5, so an innovation of 1e308 asks for a bias
    // change of 5e307. Added to 1.7e308, that exceeds the largest double.
    s.covariance[9][9] = 1.0;
    const auto before = s;
    // The position row would move the position; the bias row overflows the
    // bias, so the corrected nominal state is invalid.
    const auto failed = ekf::ekf_correct_closed_loop(s, observe(15, {0, 9}, {1.0, 1e308}), {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), FusionError::nominal_state()) << failed.error().display();
    // Compares the whole state, so a position moved before the failure was noticed would show up
    // here.
    EXPECT_EQ(s, before);
}

TEST(ClosedLoopFeedback, SignConventions) {
    auto nominal = filter().nominal;
    Vector dx(15, 0.0);
    dx[0] = 2.0;
    dx[4] = -0.5;
    dx[11] = 0.01;
    // Position and velocity are subtracted, so velocity y becomes 2 - (-0.5) = 2.5, while the
    // accelerometer bias is added.
    ASSERT_TRUE(ekf::apply_closed_loop_navigation_error(nominal, dx));
    EXPECT_EQ(nominal.position_ecef_m[0], kOrigin[0] - 2.0);
    EXPECT_EQ(nominal.velocity_ecef_mps[1], 2.5);
    EXPECT_EQ(nominal.accel_bias_mps2[2], 0.01);
    EXPECT_EQ(ekf::apply_closed_loop_navigation_error(nominal, Vector(14, 0.0)).error(),
              FusionError::dimension_mismatch(15, 14, "dx"));

    auto wide = filter(ErrorStateLayout::TWENTY_ONE);
    Vector dx21(21, 0.0);
    // Indices 15 to 17 are accelerometer scale and 18 to 20 gyro scale, so 17 is the last of one
    // group and 18 the first of the other.
    dx21[17] = 1e-4;
    dx21[18] = -2e-4;
    ekf::apply_closed_loop_scale_error(wide, dx21);
    EXPECT_EQ(wide.accel_scale_error[2], 1e-4);
    EXPECT_EQ(wide.gyro_scale_error[0], -2e-4);
    auto narrow = filter();
    // The layout of the state decides, not the length of dx: a 15-state filter ignores the scale
    // entries.
    ekf::apply_closed_loop_scale_error(narrow, dx21);
    EXPECT_EQ(narrow.accel_scale_error, (fs::Vec3{0, 0, 0}));
}

TEST(JosephUpdate, ChecksAndSymmetricResult) {
    const Matrix p{{2, 0.5}, {0.5, 1}};
    const Matrix h{{1, 0}};
    // The optimal gain for these inputs: S = 2 + 2 = 4, giving 2/4 and 0.5/4. The updated first
    // variance is therefore (1 - 0.5) * 2 = 1.
    const Matrix k{{0.5}, {0.125}};
    const auto updated = ekf::joseph_covariance_update(p, h, k, {{2}});
    ASSERT_TRUE(updated);
    EXPECT_EQ((*updated)[0][1], (*updated)[1][0]);
    EXPECT_DOUBLE_EQ((*updated)[0][0], 1.0);
    EXPECT_EQ(ekf::joseph_covariance_update(p, {}, k, {{2}}).error(),
              FusionError::invalid_input("design", "must not be empty"));
    EXPECT_EQ(ekf::joseph_covariance_update(p, h, {{0.5}}, {{2}}).error(),
              FusionError::dimension_mismatch(2, 1, "kalman_gain"));
    // The design has one row, so the gain must have one column; row 0 has two and is reported
    // before the short second row matters.
    EXPECT_EQ(ekf::joseph_covariance_update(p, h, {{0.5, 1}, {0.1}}, {{2}}).error(),
              FusionError::dimension_mismatch(1, 2, "kalman_gain"));
    EXPECT_EQ(ekf::joseph_covariance_update({{1, 2}, {2, 1}}, h, k, {{2}}).error(),
              FusionError::non_positive_semidefinite("covariance"));
    EXPECT_EQ(ekf::joseph_covariance_update(p, h, k, {{0}}).error(),
              FusionError::non_positive_definite("measurement_covariance"));
}

TEST(JosephUpdate, EqualsTheChainOfValidatedProducts) {
    Matrix p(15, Vector(15));
    // Correlation decays with index distance, which fills the whole matrix. The growing diagonal
    // term makes the rows differ, so swapped indices would change the result.
    for (std::size_t i = 0; i < 15; ++i) {
        for (std::size_t j = 0; j < 15; ++j) p[i][j] = 0.2 * std::exp(-0.7 * std::fabs(double(i) - double(j)));
        p[i][i] += 0.3 + 0.01 * double(i);
    }
    Matrix h(3, Vector(15, 0.0));
    for (std::size_t i = 0; i < 3; ++i) {
        h[i][i] = 1.0;
        // Gives the design an entry that is neither 0 nor 1, and couples position rows to attitude
        // columns.
        h[i][6 + i] = -0.25;
    }
    const Matrix r{{1.0, 0.1, 0.0}, {0.1, 1.5, 0.0}, {0.0, 0.0, 0.7}};
    // The innovation values are zeros because S depends only on P, the design and the noise.
    const auto s = *ekf::innovation_covariance(p, *ekf::EkfCorrection::make({0, 0, 0}, h, r));
    const auto k = *ekf::kalman_gain_rows(s, *fs::matmul(p, *fs::transpose(h)));
    // Builds A = I - K H, then A P A^T + K R K^T, in this grouping.
    const auto a = *fs::matrix_sub(fs::identity(15), *fs::matmul(k, h));
    auto chain = *fs::matrix_add(*fs::matmul(*fs::matmul(a, p), *fs::transpose(a)),
                                 *fs::matmul(*fs::matmul(k, r), *fs::transpose(k)));
    fs::symmetrize_in_place(chain);
    // Compared with exact equality, so regrouping or reordering the floating-point operations
    // inside the Joseph update can fail this test even if the result is mathematically the same.
    EXPECT_EQ(*ekf::joseph_covariance_update(p, h, k, r), chain);
}

TEST(NormalizedInnovationSquared, ShapeAndSingularity) {
    // 2*2/4 + 1*1/1 = 2.
    EXPECT_DOUBLE_EQ(*ekf::normalized_innovation_squared({{4, 0}, {0, 1}}, {2, 1}), 2.0);
    EXPECT_EQ(ekf::normalized_innovation_squared({{4}}, {2, 1}).error(),
              FusionError::dimension_mismatch(2, 1, "innovation_covariance"));
    // The two rows are equal, so the determinant is zero and the system cannot be solved.
    EXPECT_EQ(ekf::normalized_innovation_squared({{1, 1}, {1, 1}}, {2, 1}).error(), FusionError::singular_innovation());
}
