/*
 * Exercises the 2x2 error ellipse and the east/north/up gain matrix, each first on results that
 * can be worked out by hand and then on refusals. The gain tests take their design rows from a
 * shared synthetic sky, pass them with weights, receiver and state size to the solver, and check
 * properties of the outcome rather than stored numbers. Refusals are compared as whole error
 * values, so a check that fires in a different order shows up as a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dop/dop.hpp"
#include "integrity/integrity.hpp"

namespace ig = veldrian_core::integrity;
using ig::IntegrityError;
using veldrian_core::frame::Wgs84Geodetic;
using Kind = ig::IntegrityError::Kind;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Earth-fixed design rows [-u, clock columns...] of a spread sky seen from `rx`.
std::vector<std::vector<double>> design(const Wgs84Geodetic& rx, int n, int n_clocks) {
    // Row i belongs to clock i % n_clocks: with two clocks, row 3 ends in 0, 1. Every clock needs
    // at least one row, or its column would be all zero and the normal matrix singular.
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < n; ++i) {
        // Azimuth advances by 41 degrees and elevation stays within 12 to 86, so neighbouring rows
        // point in clearly different directions. For i = 3 they are 130 and 24 degrees.
        const auto u = *veldrian_core::dop::line_of_sight_from_az_el_deg(rx, 41.0 * i + 7.0, 12.0 + (i * 29) % 75);
        std::vector<double> row = {-u[0], -u[1], -u[2]};
        for (int c = 0; c < n_clocks; ++c) row.push_back(c == i % n_clocks ? 1.0 : 0.0);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(ErrorEllipse, EigenvaluesAndOrientation) {
    // The semi-axes are the square roots of k2 times the eigenvalues. The second case has
    // eigenvalues 1 and 9 with k2 = 4, hence sqrt(36) = 6 and sqrt(4) = 2, turned by a quarter
    // circle because the second axis is the longer.
    struct Case {
        const char* name;
        ig::Mat2 cov;
        double k2;
        double major, minor, orientation;
    };
    const std::vector<Case> cases = {
        {"isotropic", {{{4, 0}, {0, 4}}}, 1.0, 2.0, 2.0, 0.0},
        {"axis aligned, second axis larger", {{{1, 0}, {0, 9}}}, 4.0, 6.0, 2.0, 1.5707963267948966},
        // [[4, 1], [0, 1]] is read as off-diagonal 0.5.
        {"symmetrised", {{{4, 1}, {0, 1}}}, 1.0, std::sqrt(2.5 + std::sqrt(2.5)), std::sqrt(2.5 - std::sqrt(2.5)),
         0.5 * std::atan2(1.0, 3.0)},
        {"diagonal major axis", {{{2, 1}, {1, 2}}}, 1.0, std::sqrt(3.0), 1.0, 0.7853981633974483},
        {"eigenvalue -1e-13 clamped", {{{1, 1.00000000000005}, {1.00000000000005, 1}}}, 1.0, std::sqrt(2.00000000000005),
         0.0, 0.7853981633974483},
    };
    for (const auto& c : cases) {
        const auto e = ig::error_ellipse_2x2_scaled(c.cov, c.k2, 0.5);
        ASSERT_TRUE(e) << c.name;
        EXPECT_NEAR(e->semi_major, c.major, 1e-12) << c.name;
        // The square root magnifies rounding near zero: an eigenvalue of 1e-14 in place of 0 would
        // give an axis of 1e-7, so the minor axis gets the wider tolerance.
        EXPECT_NEAR(e->semi_minor, c.minor, 1e-7) << c.name;
        EXPECT_NEAR(e->orientation_rad, c.orientation, 1e-12) << c.name;
        // Scale and confidence are handed through unchanged and not derived from each other; 0.5
        // comes back for k2 = 1 and for k2 = 4.
        EXPECT_EQ(e->chi_square_scale, c.k2);
        EXPECT_EQ(e->confidence, 0.5);
    }
    const auto unit = ig::error_ellipse_2x2_unit({{{9, 0}, {0, 1}}});
    ASSERT_TRUE(unit);
    // Probability of a chi-square variable with two degrees of freedom staying below 1, which is 1
    // - exp(-1/2).
    EXPECT_EQ(unit->confidence, 0.3934693402873666);
    EXPECT_EQ(unit->chi_square_scale, 1.0);
    EXPECT_EQ(unit->semi_major, 3.0);
}

TEST(ErrorEllipse, Refusals) {
    // The eigenvalues are 3 and -1, although both diagonal elements are positive.
    EXPECT_EQ(ig::error_ellipse_2x2_scaled({{{1, 2}, {2, 1}}}, 1.0, 0.5).error(), IntegrityError::of(Kind::NotPositiveSemidefinite));
    EXPECT_EQ(ig::error_ellipse_2x2_scaled({{{0, 0}, {0, -1e-11}}}, 1.0, 0.5).error(),
              IntegrityError::of(Kind::NotPositiveSemidefinite));
    EXPECT_EQ(ig::error_ellipse_2x2_scaled({{{1, 0}, {kNaN, 1}}}, 1.0, 0.5).error(),
              IntegrityError::of(Kind::NonFiniteCovariance));
    // A negative infinite variance is reported as not finite, not as a definiteness failure.
    EXPECT_EQ(ig::error_ellipse_2x2_scaled({{{-kInf, 0}, {0, 1}}}, 1.0, 0.5).error(),
              IntegrityError::of(Kind::NonFiniteCovariance));
    // Finite elements whose eigenvalues overflow.
    EXPECT_EQ(ig::error_ellipse_2x2_scaled({{{1e308, 1e308}, {1e308, -1e308}}}, 1.0, 0.5).error(),
              IntegrityError::of(Kind::NotPositiveSemidefinite));
}

// With G = R (HᵀWH)⁻¹HᵀW, the product G·H reduces to R followed by zero clock columns. The weights
// cancel, so the expected values need none of them.
TEST(GainMatrix, GainTimesDesignIsTheEnuRotation) {
    for (int n_clocks : {1, 2}) {
        const Wgs84Geodetic rx{-0.6, 2.4, 300.0};
        const auto rows = design(rx, 9, n_clocks);
        // Uneven on purpose: a gain that used the weights in only one of their two places would
        // still pass if all were 1.
        const std::vector<double> w = {1, 2, 0.5, 1, 1, 4, 1, 0.25, 1};
        const std::size_t n_state = 3 + n_clocks;
        const auto g = ig::gain_matrix_enu_from_design_rows(rows, w, rx, n_state);
        ASSERT_TRUE(g) << g.error().display();
        const auto r = veldrian_core::dop::ecef_to_enu_rotation(rx.lat_rad, rx.lon_rad);
        const std::vector<double>* gains[3] = {&g->east, &g->north, &g->up};
        for (int axis = 0; axis < 3; ++axis) {
            for (std::size_t col = 0; col < n_state; ++col) {
                double s = 0.0;
                for (std::size_t i = 0; i < rows.size(); ++i) s += (*gains[axis])[i] * rows[i][col];
                const double expected = col < 3 ? r[axis][col] : 0.0;
                EXPECT_NEAR(s, expected, 1e-12) << "clocks " << n_clocks << " axis " << axis << " col " << col;
            }
        }
    }
}

TEST(GainMatrix, ZeroWeightRowTakesNoPart) {
    const Wgs84Geodetic rx{0.3, 0.1, 0.0};
    auto rows = design(rx, 7, 1);
    std::vector<double> w = {1, 2, 1, 3, 1, 1, 1};
    // Solved before the inserts below, which change rows and w in place.
    const auto without = ig::gain_matrix_enu_from_design_rows(rows, w, rx, 4);
    // The extra row and its zero weight must go in at the same index, or every later weight would
    // slide onto the wrong row.
    rows.insert(rows.begin() + 2, {0.3, -0.2, 0.9, 1.0});
    w.insert(w.begin() + 2, 0.0);
    const auto with = ig::gain_matrix_enu_from_design_rows(rows, w, rx, 4);
    ASSERT_TRUE(without && with);
    EXPECT_EQ(with->east[2], 0.0);
    EXPECT_EQ(with->north[2], 0.0);
    EXPECT_EQ(with->up[2], 0.0);
    for (std::size_t i = 0; i < without->east.size(); ++i) {
        const std::size_t j = i < 2 ? i : i + 1;
        // Exact equality is meant: a zero weight adds nothing to the sums, so the other gains keep
        // every bit.
        EXPECT_EQ(with->east[j], without->east[i]);
        EXPECT_EQ(with->north[j], without->north[i]);
        EXPECT_EQ(with->up[j], without->up[i]);
    }
}

TEST(GainMatrix, RefusalsInCheckOrder) {
    const Wgs84Geodetic rx{0.3, 0.1, 0.0};
    const auto rows = design(rx, 5, 1);
    const std::vector<double> w(5, 1.0);
    // Returns a changed copy, so one case cannot disturb the rows of another.
    auto with_row = [&](std::size_t i, std::vector<double> row) {
        auto out = rows;
        out[i] = std::move(row);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<double>> rows;
        std::vector<double> weights;
        std::size_t n_state;
        IntegrityError expected;
    };
    // The negative and the infinite weight each leave four ordinary positive ones, enough for four
    // states. Those cases therefore pass the count and reach the check of the single values.
    const std::vector<Case> cases = {
        {"weights length", rows, {1, 1}, 4, IntegrityError::invalid_input("weights", "length must match rows")},
        {"n_state 2", rows, w, 2, IntegrityError::invalid_input("n_state", "must include position columns")},
        // Three positive weights for four states: refused before the rows are read.
        {"too few positive weights", with_row(0, {kNaN}), {1, 0, 1, 1, 0}, 4, IntegrityError::of(Kind::SingularGeometry)},
        {"nan weights do not count", rows, {1, kNaN, 1, 1, 0}, 4, IntegrityError::of(Kind::SingularGeometry)},
        {"short row", with_row(1, {1, 0, 0}), w, 4,
         IntegrityError::invalid_input("rows", "length must match state dimension")},
        {"negative weight", rows, {1, 1, -1, 1, 1, }, 4, IntegrityError::invalid_input("weights", "not finite non-negative")},
        {"infinite weight", rows, {1, 1, 1, 1, kInf}, 4, IntegrityError::invalid_input("weights", "not finite non-negative")},
        {"nan entry", with_row(3, {0.5, kNaN, 0.5, 1}), w, 4, IntegrityError::invalid_input("rows", "not finite")},
        {"singular", with_row(1, rows[0]), {1, 1, 0, 0, 1}, 4, IntegrityError::of(Kind::SingularGeometry)},
    };
    for (const auto& c : cases) {
        const auto got = ig::gain_matrix_enu_from_design_rows(c.rows, c.weights, rx, c.n_state);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name << ": " << got.error().display();
    }
}
