/*
 * Checks the path from a 3x3 position covariance through its eigenvalues to horizontal, spherical
 * and vertical error radii. Known spectra and refused matrices come first, since the radii build
 * on the eigenvalues. The radius tests then cover the ends of the probability range and
 * covariances with zero or very thin axes, where the spherical result must fall back to fewer
 * dimensions. The last test starts from a kinematic solution, whose Earth-fixed covariance is
 * rotated to east, north and up at the solved position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "error_metrics/error_metrics.hpp"

namespace em = veldrian_core::error_metrics;
using Kind = em::ErrorMetricsError::Kind;

namespace {

em::Mat3 diag(double a, double b, double c) { return {{{a, 0.0, 0.0}, {0.0, b, 0.0}, {0.0, 0.0, c}}}; }

}  // namespace

TEST(ErrorMetricsEigenvalues, ClosedFormMatchesKnownSpectra) {
    struct Case {
        const char* name;
        em::Mat3 m;
        std::array<double, 3> expected;
    };
    // The 2x2 block {2, 1; 1, 2} has eigenvalues 2 + 1 and 2 - 1. In the asymmetric case the
    // off-diagonal pair 0.5 and 1.5 is averaged to 1, so the same 3 and 1 come out.
    const Case cases[] = {
        {"diagonal, sorted descending", diag(1.0, 9.0, 4.0), {9.0, 4.0, 1.0}},
        {"coupled east-north", {{{2.0, 1.0, 0.0}, {1.0, 2.0, 0.0}, {0.0, 0.0, 5.0}}}, {5.0, 3.0, 1.0}},
        {"all coupled", {{{2.0, -1.0, 0.0}, {-1.0, 2.0, -1.0}, {0.0, -1.0, 2.0}}},
         {2.0 + std::sqrt(2.0), 2.0, 2.0 - std::sqrt(2.0)}},
        {"asymmetry averaged", {{{2.0, 0.5, 0.0}, {1.5, 2.0, 0.0}, {0.0, 0.0, 0.5}}}, {3.0, 1.0, 0.5}},
    };
    for (const Case& c : cases) {
        const auto e = em::eigenvalues_symmetric_3x3(c.m);
        ASSERT_TRUE(e) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR((*e)[i], c.expected[i], 1e-14) << c.name << " " << i;
    }
}

TEST(ErrorMetricsEigenvalues, RefusesIndefiniteAndOverflowingMatrices) {
    EXPECT_EQ(em::eigenvalues_symmetric_3x3(diag(1.0, -1e-11, 1.0)).error().kind, Kind::NotPositiveSemidefinite);
    // A slightly negative eigenvalue passes as rounding noise; at this scale the limit lies
    // between 1e-13 and 1e-11.
    EXPECT_TRUE(em::eigenvalues_symmetric_3x3(diag(1.0, -1e-13, 1.0)));
    // Finite entries whose squares overflow: no eigenvalue, never NaN radii.
    const em::Mat3 huge = {{{1e300, 1e300, 0.0}, {1e300, 1e300, 0.0}, {0.0, 0.0, 1.0}}};
    EXPECT_EQ(em::eigenvalues_symmetric_3x3(huge).error().kind, Kind::NotPositiveSemidefinite);
    EXPECT_EQ(em::metrics_from_enu_covariance_m2(huge).error().kind, Kind::NotPositiveSemidefinite);
}

TEST(ErrorMetricsRadii, ProbabilityZeroGivesRadiusZeroForCoreCallers) {
    const auto h = em::horizontal_radius_at(diag(4.0, 1.0, 1.0), 0.0);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->radius_m, 0.0);
    EXPECT_FALSE(h->approx_valid);
    // Negative zero must count as zero, not as a negative probability, even when one axis has
    // vanished.
    const auto flat = em::horizontal_radius_from_eigenvalues(4.0, 0.0, -0.0);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->radius_m, 0.0);
    const auto s = em::spherical_radius_at(diag(4.0, 1.0, 2.0), 0.0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->radius_m, 0.0);
    EXPECT_EQ(*em::vertical_radius_at(4.0, 0.0), 0.0);
}

TEST(ErrorMetricsRadii, ProbabilityRefusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At 1 the radius would be unbounded. Zero is missing from this list because these functions
    // accept it.
    for (double p : {1.0, -0.1, nan}) {
        EXPECT_EQ(em::horizontal_radius_from_eigenvalues(1.0, 1.0, p).error().kind, Kind::InvalidProbability) << p;
        EXPECT_EQ(em::spherical_radius_from_eigenvalues({1.0, 1.0, 1.0}, p).error().kind, Kind::InvalidProbability)
            << p;
        EXPECT_EQ(em::vertical_radius_at(1.0, p).error().kind, Kind::InvalidProbability) << p;
    }
    EXPECT_EQ(em::ErrorMetricsError::of(Kind::InvalidProbability).display(),
              "probability must be in the open interval (0, 1)");
}

TEST(ErrorMetricsRadii, SphericalWithAZeroAxisUsesTheHorizontalRadius) {
    // Two positive eigenvalues: the sphere's radius is the circle's.
    const auto s = em::spherical_radius_from_eigenvalues({4.0, 1.0, 0.0}, 0.5);
    const auto h = em::horizontal_radius_from_eigenvalues(4.0, 1.0, 0.5);
    ASSERT_TRUE(s && h);
    EXPECT_EQ(s->radius_m, h->radius_m);
    // The approximation is 0.51 times the sum of the three sigmas: 2 + 1 + 0 = 3. It is still
    // filled in when flagged as not valid.
    EXPECT_EQ(s->approx_m, 0.51 * 3.0);
    EXPECT_FALSE(s->approx_valid);
    // A third axis too thin for the quadrature to resolve (rounding noise of
    // a rank-two covariance) counts as zero instead of inflating the radius.
    for (double c : {1e-20, 1e-12, 1e-8, 3.9e-4}) {
        // With a largest eigenvalue of 4 the cut lies between 3.9e-4 and the 4.4e-4 used below.
        const auto thin = em::spherical_radius_from_eigenvalues({4.0, 1.0, c}, 0.5);
        ASSERT_TRUE(thin);
        EXPECT_EQ(thin->radius_m, h->radius_m) << c;
    }
    // Just above the cut the quadrature runs and the axis adds about c / 2r.
    const auto resolved = em::spherical_radius_from_eigenvalues({4.0, 1.0, 4.4e-4}, 0.5);
    ASSERT_TRUE(resolved);
    // The radius is about 1.74, so the expected growth is about 1.26e-4. The tolerance is smaller
    // than that, so an axis treated as zero would fail here.
    EXPECT_NEAR(resolved->radius_m - h->radius_m, 4.4e-4 / (2.0 * h->radius_m), 2e-5);
    // One positive eigenvalue: the normal quantile.
    const auto line = em::spherical_radius_from_eigenvalues({4.0, 0.0, 0.0}, 0.5);
    ASSERT_TRUE(line);
    // Sigma is the square root of 4. Half of a normal distribution lies within 0.6745 sigma of its
    // centre, which gives about 1.349.
    EXPECT_NEAR(line->radius_m, 2.0 * 0.6744897501960817, 1e-14);
}

TEST(ErrorMetricsKinematic, UsesTheGeodeticPositionOfTheSolution) {
    veldrian_core::precise_positioning::KinematicEpochSolution solution;
    solution.position_m = {0.0, 6378137.0, 0.0};  // equator, 90 degrees east: x is west
    solution.position_covariance_m2 = diag(1.0, 4.0, 9.0);
    const auto m = em::metrics_from_kinematic_solution(solution);
    ASSERT_TRUE(m);
    // Here east is minus x, north is z and up is y, so the variances 1, 4 and 9 on x, y, z become
    // sigmas of 1 east, 3 north and 2 up. Three different variances expose a swapped axis.
    EXPECT_NEAR(m->sigma_e_m, 1.0, 1e-12);
    EXPECT_NEAR(m->sigma_n_m, 3.0, 1e-12);
    EXPECT_NEAR(m->sigma_u_m, 2.0, 1e-12);

    // The covariance is unchanged and still valid, so the refusal can come from the position
    // alone. Squaring 1e308 overflows a double.
    solution.position_m = {1e308, 1e308, 1e308};  // finite, but no geodetic position
    const auto refused = em::metrics_from_kinematic_solution(solution);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "ECEF to ENU rotation failed: invalid DOP input position_m: geodetic conversion failed");
}
