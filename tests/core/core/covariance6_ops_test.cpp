/*
 * Probes the 6x6 covariance type, its scaling, propagation, factorisation and interpolation, the
 * RTN rotation, and the collision probability methods at the edges of their input. Covariances
 * pass through try_from_matrix before the operations use them, so the first test fixes the
 * tolerances that the later ones rely on. Many cases sit just inside or just outside a limit, or
 * break two rules at once to show which is checked first. The collision tests then cover zero
 * spread, where an exact answer replaces the integral, and spreads too narrow for a fixed grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "astro/conjunction/conjunction.hpp"
#include "astro/covariance/checks.hpp"
#include "astro/covariance/covariance6.hpp"
#include "astro/covariance/interpolate.hpp"
#include "astro/covariance/rtn.hpp"
#include "astro/relative/relative.hpp"

namespace {

namespace cov = veldrian_core::astro::covariance;
namespace cj = veldrian_core::astro::conjunction;
namespace rel = veldrian_core::astro::relative;
using cov::Covariance6Error;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

cov::Matrix6 diag6(double d) {
    cov::Matrix6 m{};
    for (std::size_t i = 0; i < 6; ++i) m[i][i] = d;
    return m;
}

// Unit diagonal with one eigenvalue moved to `lambda` along (1, 1, 0, ...)/sqrt 2.
cov::Matrix6 with_eigenvalue(double lambda) {
    // The block has eigenvalue half + off = 1 for (1, 1) and half - off = lambda for (1, -1). The
    // other four diagonal entries stay at 1, which keeps the scale for the tolerances at 1.
    cov::Matrix6 m = diag6(1.0);
    const double half = (1.0 + lambda) / 2.0;
    const double off = (1.0 - lambda) / 2.0;
    m[0][0] = m[1][1] = half;
    m[0][1] = m[1][0] = off;
    return m;
}

// Meant for matrices that the check accepts: the result is dereferenced even after a failed
// expectation.
cov::Covariance6 valid(const cov::Matrix6& m) {
    auto c = cov::Covariance6::try_from_matrix(m);
    EXPECT_TRUE(c.has_value());
    return *c;
}

// At scale 1 an asymmetry of 1e-13 passes and 2e-12 does not, while an eigenvalue may fall to
// -9.5e-11 but not to -2e-10. Both limits grow with the largest diagonal entry.
TEST(Covariance6Checks, TolerancesAreRelativeToTheLargestDiagonal) {
    struct Case {
        const char* label;
        cov::Matrix6 matrix;
        std::optional<Covariance6Error> refusal;
    };
    std::vector<Case> cases;
    cov::Matrix6 m = diag6(1.0);
    m[2][4] = 1e-13;
    cases.push_back({"pair 1e-13 apart kept", m, std::nullopt});
    m[2][4] = 2e-12;
    cases.push_back({"pair 2e-12 apart refused", m, Covariance6Error::Asymmetric});
    // A difference of 5e-7 would be far too large at scale 1. It passes because the diagonal of
    // 1e6 widens the tolerance by the same factor.
    cov::Matrix6 big = diag6(1e6);
    big[2][4] = 5e-7;
    cases.push_back({"scale 1e6 keeps 5e-7", big, std::nullopt});
    cases.push_back({"eigenvalue -5e-11 kept", with_eigenvalue(-5e-11), std::nullopt});
    // Below the Cholesky shortcut's shift, decided by the eigenvalues.
    cases.push_back({"eigenvalue -9.5e-11 kept", with_eigenvalue(-9.5e-11), std::nullopt});
    cases.push_back({"eigenvalue -2e-10 refused", with_eigenvalue(-2e-10), Covariance6Error::NotPositiveSemidefinite});
    // With a zero diagonal the scale is 0 and so is the tolerance, so even 1e-300 against 0 is
    // refused.
    cov::Matrix6 zero_diag{};
    zero_diag[0][1] = 1e-300;
    cases.push_back({"zero diagonal asks exact symmetry", zero_diag, Covariance6Error::Asymmetric});
    cases.push_back({"zero matrix", cov::Matrix6{}, std::nullopt});
    cov::Matrix6 negative = diag6(1.0);
    negative[3][3] = -1e-3;
    cases.push_back({"negative variance", negative, Covariance6Error::NotPositiveSemidefinite});
    // This matrix is asymmetric as well. Finiteness has to be tested first, because comparisons
    // with NaN are false and could let it through.
    cov::Matrix6 nan_first = diag6(1.0);
    nan_first[0][5] = 1.0;
    nan_first[4][4] = kNaN;
    cases.push_back({"NaN before asymmetry", nan_first, Covariance6Error::NonFinite});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = cov::Covariance6::try_from_matrix(c.matrix);
        if (c.refusal) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.refusal);
        } else {
            ASSERT_TRUE(result.has_value());
            // The accepted matrix is kept as given, including an asymmetry within the tolerance.
            EXPECT_EQ(result->matrix(), c.matrix);
        }
    }
    // The predicate answers false for a matrix that merely fails symmetry.
    cov::Matrix6 asym = diag6(1.0);
    asym[0][1] = 1e-3;
    EXPECT_FALSE(cov::positive_semidefinite6(asym));
    EXPECT_TRUE(cov::positive_semidefinite6(diag6(2.0)));
}

TEST(Covariance6Checks, AllZeroCountsNegativeZeroNotTinyValues) {
    // Negative zero compares equal to zero. The test for zero is exact, so the 1e-300 set below
    // already ends it.
    cov::Matrix6 m = diag6(-0.0);
    EXPECT_TRUE(cov::is_all_zero6(m));
    m[3][1] = 1e-300;
    EXPECT_FALSE(cov::is_all_zero6(m));
}

TEST(Covariance6Ops, ScalingAndUnits) {
    cov::Matrix6 ones{};
    for (auto& row : ones) row.fill(1.0);
    // Every entry grows by 1000 * 1000, for the velocity terms too, since km/s to m/s has the same
    // factor as km to m. The way back must restore the ones exactly.
    const auto in_m = cov::covariance6_km_to_m(valid(ones));
    ASSERT_TRUE(in_m.has_value());
    for (const auto& row : in_m->matrix())
        for (double v : row) EXPECT_EQ(v, 1000000.0);
    const auto back = cov::covariance6_m_to_km(*in_m);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->matrix(), ones);
    // A negative factor turns the eigenvalues to -1, and the scaled result is checked again.
    EXPECT_EQ(cov::scale_covariance6(valid(diag6(1.0)), -1.0).error(), Covariance6Error::NotPositiveSemidefinite);
    EXPECT_EQ(cov::scale_covariance6(valid(diag6(1.0)), kInf).error(), Covariance6Error::NonFinite);
    // Zero times -1 is negative zero, which is still positive semidefinite, so the sign of the
    // factor is not refused by itself.
    EXPECT_TRUE(cov::scale_covariance6(valid(cov::Matrix6{}), -1.0).has_value());
}

TEST(Covariance6Ops, StateTransitionProductIsSymmetrisedAndChecked) {
    cov::Matrix6 p = diag6(2.0);
    p[1][4] = 0.5;
    // The mirrored entries differ by 1e-13, which the input check allows. An identity transition
    // would carry the difference through, so the exact equality below shows that the product is
    // symmetrised.
    p[4][1] = 0.5 + 1e-13;
    const auto same = cov::propagate_with_stm(valid(p), diag6(1.0));
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->matrix()[1][4], same->matrix()[4][1]);
    EXPECT_NEAR(same->matrix()[1][4], 0.5, 1e-13);

    cov::Matrix6 phi = diag6(1.0);
    // Infinity times a zero covariance is NaN in floating point, so an all-zero input must not
    // hide the bad transition entry.
    phi[0][3] = kInf;
    EXPECT_EQ(cov::propagate_with_stm(valid(cov::Matrix6{}), phi).error(), Covariance6Error::NonFinite);

    // A CW step of a covariance keeps it positive semidefinite.
    const auto stm = rel::cw_stm(1.1e-3, 600.0);
    ASSERT_TRUE(stm.has_value());
    EXPECT_TRUE(cov::propagate_with_stm(valid(diag6(1e-2)), *stm).has_value());
}

TEST(Covariance6Factor, CholeskyAndItsFloor) {
    const auto identity = cov::cholesky_lower(diag6(1.0));
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(*identity, diag6(1.0));
    // A pivot of 0 is refused like a negative one, because the factor divides by the pivot's root.
    cov::Matrix6 bad_pivot = diag6(1.0);
    bad_pivot[2][2] = 0.0;
    EXPECT_FALSE(cov::cholesky_lower(bad_pivot).has_value());
    bad_pivot[2][2] = -1.0;
    EXPECT_FALSE(cov::cholesky_lower(bad_pivot).has_value());

    // The plain factorisation would refuse this zero variance. With the floor it is treated as
    // 1e-9, so the last factor entry is about 3.16e-5.
    cov::Matrix6 singular = diag6(1.0);
    singular[5][5] = 0.0;
    const auto floored = cov::cholesky_lower_with_floor(valid(singular));
    ASSERT_TRUE(floored.has_value());
    EXPECT_NEAR((*floored)[5][5], std::sqrt(1e-9), 1e-20);
    // The floor leaves healthy entries alone. Adding 1e-9 to the whole diagonal would move this
    // value by about 5e-10, far beyond the tolerance.
    EXPECT_NEAR((*floored)[0][0], 1.0, 1e-15);

    // The floor does not rescue a matrix that is zero throughout.
    EXPECT_EQ(cov::cholesky_lower_with_floor(valid(cov::Matrix6{})).error(), Covariance6Error::NotFactorizable);
}

TEST(Covariance6Interpolation, EndpointsFractionsAndZeroInputs) {
    cov::Matrix6 a = diag6(1.0);
    cov::Matrix6 b = diag6(1.0);
    b[2][2] = 4.0;
    // Halfway between 1 and 4 gives 2, the geometric mean; a linear blend would give 2.5.
    const auto mid = cov::interpolate_covariance_psd(valid(a), valid(b), 0.5);
    ASSERT_TRUE(mid.has_value());
    EXPECT_NEAR(mid->matrix()[2][2], 2.0, 1e-15);

    const cov::Covariance6 zero = valid(cov::Matrix6{});
    // The parameter is checked before the matrices, otherwise the zero covariance would be
    // reported instead. NaN has to be refused along with values outside 0 to 1.
    for (double u : {-0.1, 1.1, kNaN}) {
        EXPECT_EQ(cov::interpolate_covariance_psd(zero, valid(b), u).error(),
                  Covariance6Error::InvalidInterpolationParameter);
    }
    // At an end point the matching input is returned without factorising either one, so a zero
    // covariance is allowed there. Negative zero counts as the start, and inside the interval both
    // inputs must be factorisable.
    EXPECT_EQ(cov::interpolate_covariance_psd(zero, valid(b), 0.0)->matrix(), cov::Matrix6{});
    EXPECT_EQ(cov::interpolate_covariance_psd(valid(a), zero, -0.0)->matrix(), a);
    EXPECT_EQ(cov::interpolate_covariance_psd(zero, valid(b), 0.5).error(), Covariance6Error::NotFactorizable);
}

TEST(RtnFrame, ErrorsInCheckOrder) {
    const cov::Vec3 zero{0, 0, 0};
    // The position is zero here as well, so the error shows that non-finite components are
    // reported before a zero position.
    EXPECT_EQ(cov::rtn_to_eci_rotation(zero, {0, kNaN, 0}).error(),
              cov::RtnFrameError::invalid("velocity", "components must be finite"));
    EXPECT_EQ(cov::rtn_to_eci_rotation(zero, {0, 1, 0}).error(), cov::RtnFrameError::zero_position());
    // The velocity is twice the position, so their cross product is zero and no normal direction
    // exists.
    EXPECT_EQ(cov::rtn_to_eci_rotation({1, 2, 3}, {2, 4, 6}).error(), cov::RtnFrameError::parallel());
    const auto retro = cov::rtn_to_eci_rotation({7000, 0, 0}, {0, -7.5, 0});
    ASSERT_TRUE(retro.has_value());
    // Columns R, T, N: T = -y and N = -z for retrograde motion.
    EXPECT_EQ((*retro)[1][1], -1.0);
    EXPECT_EQ((*retro)[2][2], -1.0);
}

// The integrators at the edges of their inputs, where the limits replace
// the Gaussian.
TEST(CollisionIntegrators, ExactObjectsGiveTheLimit) {
    using Fn = double (*)(double, double, double, double, double);
    const Fn methods[] = {&cj::foster_equal_area, &cj::foster_numerical, &cj::alfano_2005};
    for (Fn f : methods) {
        // With both spreads zero the miss is a plain point, and 0.01 lies inside the radius of
        // 0.02.
        EXPECT_EQ(f(0.0, 0.0, 0.01, 0.0, 0.02), 1.0);
        EXPECT_EQ(f(0.0, 0.0, 0.03, 0.0, 0.02), 0.0);
        EXPECT_EQ(f(0.0, 0.0, 0.02, 0.0, 0.02), 0.0);  // on the rim: outside
        // Only z exact: the x Gaussian's mass on the chord at mz.
        const double s = std::sqrt(0.02 * 0.02 - 0.01 * 0.01);
        const double expected = 0.5 * (std::erf((s - 0.005) / (std::sqrt(2.0) * 0.1)) -
                                       std::erf((-s - 0.005) / (std::sqrt(2.0) * 0.1)));
        EXPECT_DOUBLE_EQ(f(0.1, 0.0, 0.005, 0.01, 0.02), expected);
        // At height 0.03 the line misses the circle, so no chord is left.
        EXPECT_EQ(f(0.1, 0.0, 0.005, 0.03, 0.02), 0.0);
        // A NaN spread gives 0 and is not passed on to the result.
        EXPECT_EQ(f(kNaN, 1.0, 0.0, 0.0, 0.02), 0.0);
    }
}

// Fills just the diagonal of the 3x3 covariance, with the same variance on each axis in km
// squared.
cj::ConjunctionState object(const cj::Vec3& r, const cj::Vec3& v, double variance) {
    cj::ConjunctionState s{r, v, {}};
    for (std::size_t i = 0; i < 3; ++i) s.covariance_km2[i][i] = variance;
    return s;
}

TEST(CollisionProbability, NeverOutsideTheUnitInterval) {
    const cj::ConjunctionState a = object({0, 0, 0}, {0, 0, 0}, 0.0);
    // The other object is at rest, so the velocity along y provides the relative motion. The miss
    // of 0.001 km along x is well inside the radius, and with zero covariance the probability must
    // be exactly 1.
    const cj::ConjunctionState inside = object({0.001, 0, 0}, {0, 1, 0}, 0.0);
    for (auto m : {cj::PcMethod::FosterEqualArea, cj::PcMethod::FosterNumerical, cj::PcMethod::Alfano2005}) {
        const auto pc = cj::collision_probability(a, inside, 0.02, m);
        ASSERT_TRUE(pc.has_value());
        EXPECT_EQ(pc->pc, 1.0);
    }
    // A sigma of 1 m against a 20 m radius overshoots both fixed grids:
    // refused, naming the method, the sigma and the radius.
    const cj::ConjunctionState tight = object({0.0005, 0, 0}, {0, 1, 0}, 1e-6);
    for (auto m : {cj::PcMethod::FosterNumerical, cj::PcMethod::Alfano2005}) {
        const auto pc = cj::collision_probability(a, tight, 0.02, m);
        ASSERT_FALSE(pc.has_value());
        EXPECT_EQ(pc.error().kind, cj::ConjunctionError::Kind::ProbabilityOutOfRange);
        const std::string text = pc.error().message();
        EXPECT_NE(text.find(cj::pc_method_label(m)), std::string::npos) << text;
        // The space after the number ensures that it ends there, so 0.0012 would not match.
        EXPECT_NE(text.find("sigma_z_km 0.001 "), std::string::npos) << text;
        EXPECT_NE(text.find("hard_body_radius_km 0.02"), std::string::npos) << text;
    }
    // The same input gives a valid probability here, so the refusal belongs to the method and not
    // to the geometry.
    const auto equal_area = cj::collision_probability(a, tight, 0.02, cj::PcMethod::FosterEqualArea);
    ASSERT_TRUE(equal_area.has_value());
    EXPECT_LE(equal_area->pc, 1.0);
}

}  // namespace
