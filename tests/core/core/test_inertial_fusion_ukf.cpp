#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fusion/ukf.hpp"
#include "inertial_test_support.hpp"

namespace fs = veldrian_core::fusion::state;
namespace ekf = veldrian_core::fusion::ekf;
namespace ukf = veldrian_core::fusion::ukf;
namespace ist = veldrian_core::inertial::state;
using fs::ErrorStateLayout;
using fs::FusionError;
using fs::Matrix;
using fs::Vector;

using namespace inertial_test;

namespace {

// A correlated 15-state covariance.
Matrix correlated(std::size_t n) {
    Matrix p(n, Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            p[i][j] = 0.3 * std::exp(-0.5 * std::fabs(static_cast<double>(i) - static_cast<double>(j)));
        }
        p[i][i] += 0.2 + 0.05 * static_cast<double>(i);
    }
    return p;
}

fs::InsFilterState filter(std::size_t n = 15) {
    const auto nominal = *ist::NavState::make(10.0, {6378137.0, 0, 0}, {1.0, 2.0, 3.0}, ist::mat3_identity());
    return *fs::InsFilterState::make(nominal, n == 15 ? ErrorStateLayout::FIFTEEN : ErrorStateLayout::TWENTY_ONE,
                                     correlated(n));
}

ekf::EkfCorrection position_fix(std::size_t n, const Vector& innovation) {
    Matrix h(3, Vector(n, 0.0));
    for (std::size_t i = 0; i < 3; ++i) h[i][i] = 1.0;
    h[2][7] = 0.5;  // a row that also sees an attitude component
    return *ekf::EkfCorrection::make(innovation, h, {{1.0, 0.2, 0.0}, {0.2, 1.5, 0.0}, {0.0, 0.0, 0.8}});
}

ukf::UkfUpdateOptions with_transform(double alpha, double beta, double kappa) {
    return ukf::UkfUpdateOptions{ukf::UnscentedTransformOptions{alpha, beta, kappa}, std::nullopt};
}

}  // namespace

TEST(UkfOptions, TransformChecks) {
    struct Case {
        double alpha, beta, kappa;
        FusionError error;
    };
    const Case cases[] = {
        {1e-9, 2.0, 0.0, FusionError::invalid_input("ukf_scale", "must be positive")},
        {0.5, 2.0, -15.0, FusionError::invalid_input("ukf_scale", "must be positive")},
        {0.0, 2.0, 0.0, FusionError::invalid_input("ukf_alpha", "must be positive")},
        {kNan, 2.0, 0.0, FusionError::nominal_state()},
        {0.5, -1.0, 0.0, FusionError::invalid_input("ukf_beta", "must be non-negative")},
        {0.5, 2.0, kNan, FusionError::nominal_state()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with_transform(c.alpha, c.beta, c.kappa).validate_for_dimension(15).error(), c.error)
            << c.alpha << " " << c.beta << " " << c.kappa;
        EXPECT_EQ(ukf::sigma_points(fs::identity(15), 15, {c.alpha, c.beta, c.kappa}).error(), c.error);
    }
    EXPECT_TRUE(with_transform(0.5, 0.0, 0.0).validate_for_dimension(15));
    EXPECT_EQ(ukf::UkfUpdateOptions{}.validate_for_dimension(0).error(),
              FusionError::invalid_input("dimension", "must be positive"));
    ukf::UkfUpdateOptions gated{};
    gated.innovation_gate = ekf::InnovationGate{-1.0, 1};
    EXPECT_EQ(gated.validate_for_dimension(15).error(), FusionError::invalid_input("threshold_sigma", "must be positive"));
}

TEST(UkfSigmaPoints, DefaultWeightsAndCholeskyRoot) {
    const Matrix p = correlated(15);
    const auto set = ukf::sigma_points(p, 15, {});
    ASSERT_TRUE(set);
    ASSERT_EQ(set->points.size(), 31u);
    EXPECT_EQ(set->mean_weights[0], -3.0);
    EXPECT_EQ(set->covariance_weights[0], -0.25);
    EXPECT_EQ(set->mean_weights[7], 0.5 / 3.75);
    EXPECT_EQ(set->covariance_weights[30], 0.5 / 3.75);
    EXPECT_EQ(set->points[0], Vector(15, 0.0));
    const double gamma = std::sqrt(3.75);
    const auto l = *fs::cholesky_lower(p);
    for (std::size_t a = 0; a < 15; ++a) {
        EXPECT_EQ(set->points[1][a], gamma * l[a][0]);
        EXPECT_EQ(set->points[16][a], -gamma * l[a][0]);
    }
    // The weighted outer products of the points restore P.
    for (std::size_t a = 0; a < 15; ++a) {
        for (std::size_t b = 0; b < 15; ++b) {
            double sum = 0.0;
            for (std::size_t i = 0; i < 31; ++i) sum += set->covariance_weights[i] * set->points[i][a] * set->points[i][b];
            EXPECT_NEAR(sum, p[a][b], 1e-14);
        }
    }
}

TEST(UkfSigmaPoints, SingularCovarianceUsesTheEigenRoot) {
    Matrix p = correlated(15);
    for (std::size_t i = 0; i < 15; ++i) p[4][i] = p[i][4] = 0.0;
    const auto set = ukf::sigma_points(p, 15, {});
    ASSERT_TRUE(set);
    for (const auto& point : set->points) EXPECT_NEAR(point[4], 0.0, 1e-15);
    double sum = 0.0;
    for (std::size_t i = 0; i < 31; ++i) sum += set->covariance_weights[i] * set->points[i][0] * set->points[i][0];
    EXPECT_NEAR(sum, p[0][0], 1e-13);

    EXPECT_EQ(ukf::sigma_points({{1, 2}, {2, 1}}, 2, {}).error(), FusionError::non_positive_semidefinite("covariance"));
    EXPECT_EQ(ukf::sigma_points({{1, 0}, {0}}, 2, {}).error(), FusionError::dimension_mismatch(2, 1, "covariance"));
}

TEST(UkfCorrectClosedLoop, LinearMeasurementMatchesTheEkf) {
    for (std::size_t n : {15u, 21u}) {
        const auto c = position_fix(n, {0.8, -0.4, 1.1});
        auto via_ekf = filter(n);
        auto via_ukf = filter(n);
        const auto e = ekf::ekf_correct_closed_loop(via_ekf, c, {});
        const auto u = ukf::ukf_correct_closed_loop(via_ukf, c, {});
        ASSERT_TRUE(e);
        ASSERT_TRUE(u) << u.error().display();
        EXPECT_TRUE(u->applied);
        EXPECT_EQ(u->accepted_rows, 3u);
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(u->dx[i], e->dx[i], 1e-12) << n << " " << i;
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                EXPECT_NEAR(u->innovation_covariance[i][j], e->innovation_covariance[i][j], 1e-12);
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(via_ukf.covariance[i][j], via_ekf.covariance[i][j], 1e-12);
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(via_ukf.nominal.position_ecef_m[i], via_ekf.nominal.position_ecef_m[i], 1e-9);
        }
        EXPECT_NEAR(u->normalized_innovation_squared, e->normalized_innovation_squared, 1e-12);
        EXPECT_EQ(via_ukf.error_state.values, Vector(n, 0.0));
    }
}

TEST(UkfCorrectClosedLoop, GateCoastsAndScreens) {
    auto s = filter();
    const auto before = s;
    ukf::UkfUpdateOptions options{};
    options.innovation_gate = ekf::InnovationGate{3.0, 2};
    const auto coasted = ukf::ukf_correct_closed_loop(s, position_fix(15, {0.5, 50.0, -60.0}), options);
    ASSERT_TRUE(coasted);
    EXPECT_FALSE(coasted->applied);
    EXPECT_TRUE(coasted->innovation_gate->coasted);
    EXPECT_EQ(coasted->accepted_rows, 1u);
    EXPECT_EQ(coasted->rejected_rows, 2u);
    EXPECT_EQ(coasted->dx, Vector(15, 0.0));
    EXPECT_EQ(coasted->kalman_gain, Matrix(15, Vector(3, 0.0)));
    EXPECT_EQ(coasted->innovation_covariance.size(), 3u);
    EXPECT_EQ(s, before);

    options.innovation_gate->min_rows = 1;
    const auto screened = ukf::ukf_correct_closed_loop(s, position_fix(15, {0.5, 50.0, -60.0}), options);
    ASSERT_TRUE(screened);
    EXPECT_TRUE(screened->applied);
    EXPECT_EQ(screened->kalman_gain.front().size(), 1u);
    EXPECT_EQ(screened->innovation_gate->rejected_rows, 2u);
    EXPECT_GT(*screened->innovation_gate->max_rejected_abs_normalized_innovation, 3.0);
}

TEST(UkfCorrectClosedLoop, FailedFeedbackLeavesTheStateUnchanged) {
    auto s = filter();
    s.nominal.accel_bias_mps2[0] = 1.7e308;
    const auto before = s;
    Matrix h(2, Vector(15, 0.0));
    h[0][0] = 1.0;
    h[1][9] = 1.0;
    const auto c = *ekf::EkfCorrection::make({1.0, 1e308}, h, fs::identity(2));
    const auto failed = ukf::ukf_correct_closed_loop(s, c, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), FusionError::nominal_state());
    EXPECT_EQ(s, before);
}

TEST(UkfMeasurementUpdate, GenericFunctionAndItsErrors) {
    const Matrix p = correlated(17);
    // A mildly nonlinear range-like row and a linear one.
    const ukf::MeasurementFunction h = [](const Vector& x) -> fs::FusionResult<Vector> {
        return Vector{x[0] + 0.05 * x[1] * x[1], x[15] + x[16]};
    };
    const Matrix r{{0.5, 0.0}, {0.0, 0.3}};
    const auto report = ukf::ukf_measurement_update(p, 17, {0.3, -0.2}, r, {}, h);
    ASSERT_TRUE(report) << report.error().display();
    EXPECT_TRUE(report->applied);
    EXPECT_EQ(report->posterior_covariance.size(), 17u);
    EXPECT_LT(report->posterior_covariance[0][0], p[0][0]);
    EXPECT_EQ(report->dx.size(), 17u);
    const auto pub = ukf::InternalUkfReport(*report).into_public_report();
    EXPECT_EQ(pub.dx, report->dx);
    EXPECT_EQ(pub.kalman_gain, report->kalman_gain);

    const ukf::MeasurementFunction short_h = [](const Vector&) -> fs::FusionResult<Vector> { return Vector{1.0}; };
    EXPECT_EQ(ukf::ukf_measurement_update(p, 17, {0.3, -0.2}, r, {}, short_h).error(),
              FusionError::dimension_mismatch(2, 1, "ukf_measurement"));
    const ukf::MeasurementFunction failing = [](const Vector&) -> fs::FusionResult<Vector> {
        return std::unexpected(FusionError::dimension_mismatch(19, 18, "ukf_sigma_point"));
    };
    EXPECT_EQ(ukf::ukf_measurement_update(p, 17, {0.3, -0.2}, r, {}, failing).error(),
              FusionError::dimension_mismatch(19, 18, "ukf_sigma_point"));
    EXPECT_EQ(ukf::ukf_measurement_update(p, 17, {0.3}, r, {}, h).error(),
              FusionError::dimension_mismatch(1, 2, "measurement_covariance"));
    EXPECT_EQ(ukf::ukf_measurement_update(p, 17, {kNan, 0.0}, r, {}, h).error(), FusionError::nominal_state());
    EXPECT_EQ(ukf::ukf_measurement_update(p, 17, {0.3, -0.2}, {{1, 2}, {2, 1}}, {}, h).error(),
              FusionError::non_positive_semidefinite("measurement_covariance"));
}

TEST(UkfPieces, SelectionResidualAndScreening) {
    EXPECT_EQ(ukf::select_vector({1, 2, 3, 4, 5}, {5}).error(), FusionError::dimension_mismatch(5, 5, "selected_measurement"));
    EXPECT_EQ(*ukf::select_vector({1, 2, 3}, {2, 0}), (Vector{3, 1}));
    EXPECT_EQ(ukf::innovation_residual({1, 2}, {1}).error(), FusionError::dimension_mismatch(2, 1, "innovation_mean"));
    const auto rows = ukf::screen_rows({3.0, 1.0}, {1.0, 0.0}, {{1.0, 0.0}, {0.0, 4.0}}, 1, 2.0);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->accepted, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(rows->report.max_abs_normalized_innovation, 2.0);
    EXPECT_FALSE(rows->report.max_rejected_abs_normalized_innovation);
    EXPECT_EQ(ukf::screen_rows({1.0}, {0.0}, {{0.0}}, 1, 2.0).error(),
              FusionError::invalid_input("innovation_covariance_diagonal", "must be positive"));
    EXPECT_EQ(ukf::screen_rows({1.0}, {0.0}, {{1.0}}, 1, kNan).error(), FusionError::nominal_state());
}
