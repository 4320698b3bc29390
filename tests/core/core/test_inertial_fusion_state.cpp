/*
 * Covers the foundation under the fusion filters: error values and their text, construction and
 * validation of the filter state, tolerance-based covariance checks, the Cholesky solver and small
 * matrix helpers. Results come back in an expected-like wrapper, so tests either dereference a
 * success or compare the error, and pairs of faults fix the order of the checks. The covariance
 * tests belong together: the semidefinite verdict and the reprojection accept tiny negative
 * eigenvalues, and the tolerance test shows how that allowance scales. Many comparisons are exact,
 * so changes in rounding can matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fusion/state.hpp"
#include "inertial_test_support.hpp"

namespace fs = veldrian_core::fusion::state;
namespace ist = veldrian_core::inertial::state;
using fs::ErrorStateLayout;
using fs::FusionError;
using fs::Matrix;
using fs::Vector;

using namespace inertial_test;

namespace {

// Valid state with zero velocity and identity attitude. Tests that need a bad one alter the
// returned copy.
ist::NavState nominal() { return *ist::NavState::make(1.0, {6378137.0, 0, 0}, {}, ist::mat3_identity()); }

Vector ones(std::size_t n) { return Vector(n, 1.0); }

// For well-formed input only: a ragged or non-finite matrix yields an error instead of a verdict,
// so those cases call the library function directly.
bool psd(const Matrix& m) { return *fs::covariance_is_positive_semidefinite(m); }

}  // namespace

TEST(FusionError, DisplayKindsAndLabels) {
    using veldrian_core::astro::time::DegradeReason;
    struct Case {
        FusionError error;
        const char* text;
        const char* kind;
    };
    // The label is inserted into a fixed sentence, which is why the label "covariance" gives the
    // doubled word in the semidefinite message.
    const Case cases[] = {
        {FusionError::invalid_input("threshold_sigma", "must be positive"),
         "invalid fusion input threshold_sigma: must be positive", "invalid_input"},
        {FusionError::dimension_mismatch(15, 14, "design"), "invalid fusion dimension design: expected 15, got 14",
         "dimension_mismatch"},
        {FusionError::singular_innovation(), "fusion innovation covariance is singular", "singular_innovation"},
        {FusionError::non_positive_semidefinite("covariance"), "fusion covariance covariance is not positive semidefinite",
         "non_positive_semidefinite"},
        {FusionError::non_positive_definite("measurement_covariance"),
         "fusion covariance measurement_covariance is not positive definite", "non_positive_definite"},
        {FusionError::nominal_state(), "invalid nominal inertial state", "nominal_state"},
        {FusionError::ut1_outside_coverage(DegradeReason::AfterCoverage),
         "fusion satellite state refused: instant follows the UT1 table coverage", "ut1_outside_coverage"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.display(), c.text);
        EXPECT_EQ(c.error.kind_label(), c.kind);
    }
    // Pins the numeric value of the enumerator; inserting a kind ahead of it would shift the
    // number and fail here.
    EXPECT_EQ(static_cast<int>(FusionError::Kind::Ut1OutsideCoverage), 6);
}

TEST(InsFilterState, FromDiagonal) {
    const auto s = fs::InsFilterState::from_diagonal(nominal(), ErrorStateLayout::FIFTEEN, ones(15));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->dimension(), 15u);
    EXPECT_EQ(s->error_state.values, Vector(15, 0.0));
    EXPECT_EQ(s->covariance, fs::identity(15));
    EXPECT_EQ(s->accel_scale_error, (fs::Vec3{0, 0, 0}));
    EXPECT_TRUE(s->validate());
    // The layout sets the expected length, 21, and the supplied diagonal is the part at fault.
    EXPECT_EQ(fs::InsFilterState::from_diagonal(nominal(), ErrorStateLayout::TWENTY_ONE, ones(15)).error(),
              FusionError::dimension_mismatch(21, 15, "covariance_diagonal"));
    Vector d = ones(15);
    // Negative zero compares equal to zero, so a sign-bit test would wrongly refuse it. The next
    // value shows that there is no tolerance below zero.
    d[3] = -0.0;
    EXPECT_TRUE(fs::InsFilterState::from_diagonal(nominal(), ErrorStateLayout::FIFTEEN, d));
    d[3] = -1e-300;
    EXPECT_EQ(fs::InsFilterState::from_diagonal(nominal(), ErrorStateLayout::FIFTEEN, d).error(),
              FusionError::invalid_input("covariance_diagonal", "must be non-negative"));
    // d[3] is still negative, but the NaN is what gets reported.
    d[2] = kNan;
    EXPECT_EQ(fs::InsFilterState::from_diagonal(nominal(), ErrorStateLayout::FIFTEEN, d).error(),
              FusionError::nominal_state());
    // NavState::make accepted the original; the velocity is spoiled afterwards. from_diagonal must
    // therefore validate the nominal state again.
    auto bad = nominal();
    bad.velocity_ecef_mps[0] = kInf;
    EXPECT_EQ(fs::InsFilterState::from_diagonal(bad, ErrorStateLayout::FIFTEEN, ones(15)).error(),
              FusionError::nominal_state());
}

TEST(InsFilterState, MakeAndValidateOrder) {
    EXPECT_EQ(fs::InsFilterState::make(nominal(), ErrorStateLayout::FIFTEEN, fs::identity(14)).error(),
              FusionError::dimension_mismatch(15, 14, "covariance"));
    Matrix ragged = fs::identity(15);
    // Still 15 rows, but row 4 has 14 entries. The error equals the one for a 14x14 matrix, so it
    // does not tell which of the two went wrong.
    ragged[4].pop_back();
    EXPECT_EQ(fs::InsFilterState::make(nominal(), ErrorStateLayout::FIFTEEN, ragged).error(),
              FusionError::dimension_mismatch(15, 14, "covariance"));
    Matrix negative = fs::identity(15);
    negative[7][7] = -1.0;
    EXPECT_EQ(fs::InsFilterState::make(nominal(), ErrorStateLayout::FIFTEEN, negative).error(),
              FusionError::non_positive_semidefinite("covariance"));

    auto s = *fs::InsFilterState::from_diagonal(nominal(), ErrorStateLayout::FIFTEEN, ones(15));
    auto scaled = s;
    // Scale errors have no place in the 15-state layout, so even 1e-6 is refused there, while the
    // same value passes in the wide state below.
    scaled.gyro_scale_error[1] = 1e-6;
    EXPECT_EQ(scaled.validate().error(), FusionError::invalid_input("scale_factor", "requires the 21-state layout"));
    // The misplaced gyro scale is still set, so the non-finite check has to come before the layout
    // rule.
    scaled.accel_scale_error[0] = kNan;
    EXPECT_EQ(scaled.validate().error(), FusionError::nominal_state());
    auto wide = *fs::InsFilterState::from_diagonal(nominal(), ErrorStateLayout::TWENTY_ONE, ones(21));
    wide.gyro_scale_error[1] = 1e-6;
    EXPECT_TRUE(wide.validate());
    wide.accel_scale_error[2] = kInf;
    EXPECT_EQ(wide.validate().error(), FusionError::nominal_state());

    auto short_error = s;
    short_error.error_state.values.pop_back();
    EXPECT_EQ(short_error.validate().error(), FusionError::dimension_mismatch(15, 14, "error_state"));
    // Vector(15) is filled with zeros, so length is the only fault.
    EXPECT_EQ(fs::ErrorStateVector::from_vec(ErrorStateLayout::TWENTY_ONE, Vector(15)).error(),
              FusionError::dimension_mismatch(21, 15, "error_state"));
    EXPECT_EQ(fs::ErrorStateVector::from_vec(ErrorStateLayout::FIFTEEN, Vector(15, kNan)).error(),
              FusionError::nominal_state());
}

TEST(PositiveSemidefinite, Verdicts) {
    // An empty matrix counts as semidefinite.
    EXPECT_TRUE(psd({}));
    // Eigenvalues 2 and 0: singular is still semidefinite.
    EXPECT_TRUE(psd({{1, 1}, {1, 1}}));
    // Eigenvalues 3 and -1.
    EXPECT_FALSE(psd({{1, 2}, {2, 1}}));
    // The average of the two halves would be clearly positive definite, so it is the asymmetry
    // itself that is refused.
    EXPECT_FALSE(psd({{1, 1e-3}, {0, 1}}));
    // About 1.14e-13. A difference of this size between the two halves is accepted as rounding,
    // and twice as much is not.
    const double within = 2 * 0x1p-45 * 2.0;
    EXPECT_TRUE(psd({{2, 0.5 + within}, {0.5, 1}}));
    EXPECT_FALSE(psd({{2, 0.5 + 2 * within}, {0.5, 1}}));
    // The lower eigenvalue is 1 - b = -2^-50, about -8.9e-16, which is small enough beside entries
    // near 1 to pass as rounding error.
    const double b = 1.0 + 0x1p-50;
    EXPECT_TRUE(psd({{1, b}, {b, 1}}));
    // Far smaller than the negative eigenvalue accepted above, yet refused: along this axis the
    // matrix holds nothing but -1e-20, so the tolerance there is tiny too.
    EXPECT_FALSE(psd({{1, 0}, {0, -1e-20}}));
    // Positive definite, but too close to singular to be certified without
    // the eigenvalues; and a clearly positive-definite one.
    EXPECT_TRUE(psd({{1, 1 - 1e-13}, {1 - 1e-13, 1}}));
    EXPECT_TRUE(psd({{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 2}}));
    EXPECT_FALSE(psd({{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, -2}}));
    EXPECT_EQ(fs::covariance_is_positive_semidefinite({{1, 0}, {0}}).error(),
              FusionError::dimension_mismatch(2, 1, "covariance"));
    // The matrix is asymmetric as well, but a non-finite entry is an error, not a negative
    // verdict.
    EXPECT_EQ(fs::covariance_is_positive_semidefinite({{1, kNan}, {0, 1}}).error(), FusionError::nominal_state());
    EXPECT_EQ(fs::validate_covariance_matrix({{1, 2}, {2, 1}}, 2, "r").error(),
              FusionError::non_positive_semidefinite("r"));
    EXPECT_EQ(fs::validate_covariance_matrix({{1}}, 2, "r").error(), FusionError::dimension_mismatch(2, 1, "r"));
}

TEST(ReprojectCovariance, ClipsWithinToleranceAndRefusesBeyond) {
    // The same slightly indefinite matrix that passes the verdict test, so reprojection has to
    // succeed on it.
    const double b = 1.0 + 0x1p-50;
    Matrix m{{1, b}, {b, 1}};
    ASSERT_TRUE(fs::reproject_covariance_psd(m, "joseph_covariance"));
    const auto eig = veldrian_core::astro::math::portable::symmetric_eigen_dynamic(fs::dmatrix_from_rows(m));
    for (double lambda : eig.values) EXPECT_GE(lambda, -1e-15);
    EXPECT_EQ(m[0][1], m[1][0]);
    EXPECT_NEAR(m[0][0], 1.0, 1e-15);

    // Refused for the same reason as in the verdict test: the value is small in absolute terms but
    // not relative to its own axis.
    Matrix tiny{{1, 0}, {0, -1e-20}};
    EXPECT_EQ(fs::reproject_covariance_psd(tiny, "joseph_covariance").error(),
              FusionError::non_positive_semidefinite("joseph_covariance"));
    // The halves are averaged to 1.001 first, which gives a lower eigenvalue of 1 - 1.001 =
    // -0.001, beyond the tolerance. The averaged values remain in the matrix after the error, so a
    // caller cannot count on getting its input back.
    Matrix asym{{1, 1}, {1.002, 1}};
    EXPECT_EQ(fs::reproject_covariance_psd(asym, "joseph_covariance").error(),
              FusionError::non_positive_semidefinite("joseph_covariance"));
    EXPECT_EQ(asym[0][1], 1.001);
    EXPECT_EQ(asym[1][0], 1.001);

    // A clearly positive definite matrix comes back bit for bit, with no rounding from an
    // eigenvalue rebuild.
    Matrix kept{{4, 1}, {1, 3}};
    ASSERT_TRUE(fs::reproject_covariance_psd(kept, "x"));
    EXPECT_EQ(kept, (Matrix{{4, 1}, {1, 3}}));
    Matrix ragged{{1, 0}, {0}};
    EXPECT_EQ(fs::reproject_covariance_psd(ragged, "x").error(), FusionError::dimension_mismatch(2, 1, "x"));
}

TEST(EigenvalueTolerance, FollowsTheQuadraticForm) {
    const Matrix m{{1, 0}, {0, 1e-20}};
    const auto eig = veldrian_core::astro::math::portable::symmetric_eigen_dynamic(fs::dmatrix_from_rows(m));
    // The allowance is n * 2^-45 times the size of the matrix along that eigenvector, here 1e-20.
    // The entry of 1 on the other axis must not loosen it.
    EXPECT_EQ(fs::covariance_eigenvalue_tolerance(m, eig.vectors, 1), 2 * 0x1p-45 * 1e-20);
    // No eigenvector exists at index 0 here; the answer is a plain 0.0.
    EXPECT_EQ(fs::covariance_eigenvalue_tolerance({}, veldrian_core::astro::math::portable::Matrix(0, 0), 0), 0.0);
}

TEST(SolveSpd, SolutionsAndErrors) {
    // One scratch object serves solves of different sizes, failed ones included, so leftovers from
    // an earlier call must not affect the next.
    fs::FlatCholeskySolveScratch scratch;
    // Check: 4*0.5 + 2*0 = 2 and 2*0.5 + 3*0 = 1.
    const auto y = fs::solve_spd({{4, 2}, {2, 3}}, {2, 1}, scratch);
    ASSERT_TRUE(y);
    EXPECT_NEAR((*y)[0], 0.5, 1e-15);
    EXPECT_NEAR((*y)[1], 0.0, 1e-15);
    // The second Cholesky pivot is 1 - 4 = -3 here and 1 - 1 = 0 in the next case. Both are
    // reported as singular.
    EXPECT_EQ(fs::solve_spd({{1, 2}, {2, 1}}, {1, 1}, scratch).error(), FusionError::singular_innovation());
    EXPECT_EQ(fs::solve_spd({{1, 1}, {1, 1}}, {1, 1}, scratch).error(), FusionError::singular_innovation());
    // The length of the right-hand side sets the expected size, so the matrix is the part named.
    EXPECT_EQ(fs::solve_spd(fs::identity(3), {1, 1}, scratch).error(),
              FusionError::dimension_mismatch(2, 3, "spd_matrix"));
    EXPECT_EQ(fs::solve_spd({{1, 0}, {0}}, {1, 1}, scratch).error(),
              FusionError::dimension_mismatch(2, 1, "spd_matrix"));
    EXPECT_EQ(fs::solve_spd(fs::identity(2), {1, kNan}, scratch).error(), FusionError::nominal_state());
}

TEST(MatrixToolkit, ShapesAndErrors) {
    // 1*1 + 3*2 = 7 and 4*1 + 6*2 = 16.
    EXPECT_EQ(*fs::matmul({{1, 2, 3}, {4, 5, 6}}, {{1}, {0}, {2}}), (Matrix{{7}, {16}}));
    EXPECT_EQ(fs::matmul({{1, 2, 3}, {4, 5, 6}}, {{1, 0}, {0, 1}}).error(),
              FusionError::dimension_mismatch(3, 2, "matrix_b"));
    EXPECT_EQ(fs::matmul({}, {{1}}).error(), FusionError::invalid_input("matrix", "must not be empty"));
    EXPECT_EQ(fs::matmul({{1, 2}, {3}}, {{1}, {1}}).error(), FusionError::dimension_mismatch(2, 1, "matrix_a"));
    // The first row sets the width, so an empty first row makes the expected width 0 and the
    // second row the wrong one.
    EXPECT_EQ(fs::matmul({{}, {1}}, {{1}}).error(), FusionError::dimension_mismatch(0, 1, "matrix_a"));
    EXPECT_EQ(fs::matmul({{1, kNan}}, {{1}, {1}}).error(), FusionError::nominal_state());

    EXPECT_EQ(*fs::matrix_add({{1, 2}}, {{3, 4}}), (Matrix{{4, 6}}));
    EXPECT_EQ(*fs::matrix_sub({{1, 2}}, {{3, 4}}), (Matrix{{-2, -2}}));
    EXPECT_EQ(fs::matrix_add({{1}}, {}).error(), FusionError::invalid_input("matrix_add", "must not be empty"));
    EXPECT_EQ(fs::matrix_sub({{1}, {2}}, {{1}}).error(), FusionError::dimension_mismatch(2, 1, "matrix_sub"));
    EXPECT_EQ(fs::matrix_add({{1, 2}}, {{1}}).error(), FusionError::dimension_mismatch(2, 1, "matrix_add"));
    // Holds a NaN, a ragged row and a row-count mismatch. Shape is checked before values, so the
    // dimension error wins.
    EXPECT_EQ(fs::matrix_add({{kNan, 1}, {1}}, {{1}}).error(), FusionError::dimension_mismatch(2, 1, "matrix_add"));
    EXPECT_EQ(fs::matrix_add({{1}}, {{kInf}}).error(), FusionError::nominal_state());

    EXPECT_EQ(*fs::matvec({{1, 2}, {3, 4}}, {1, 1}), (Vector{3, 7}));
    EXPECT_EQ(fs::matvec({{1, 2}, {3}}, {1, 1}).error(), FusionError::dimension_mismatch(2, 1, "matrix"));
    EXPECT_EQ(fs::matvec({{1, 2}}, {1, kNan}).error(), FusionError::nominal_state());

    // An empty input is a success here, while matmul and matrix_add refuse it.
    EXPECT_TRUE(fs::transpose({})->empty());
    EXPECT_EQ(*fs::transpose({{1, 2, 3}}), (Matrix{{1}, {2}, {3}}));
    // Rows are simply joined, and uneven lengths are not an error.
    EXPECT_EQ(fs::flatten({{1, 2}, {3}}), (Vector{1, 2, 3}));
    Matrix m{{1, 2}, {4, 1}};
    // Both off-diagonal entries become their mean, (2 + 4) / 2 = 3.
    fs::symmetrize_in_place(m);
    EXPECT_EQ(m, (Matrix{{1, 3}, {3, 1}}));
    const auto d = fs::dmatrix_from_rows({{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(d.rows, 2u);
    EXPECT_EQ(d.cols, 3u);
    // Indexed as (row, column), so this is the first entry of the second input row.
    EXPECT_EQ(d(1, 0), 4.0);
    EXPECT_EQ(fs::dmatrix_from_rows({}).rows, 0u);
}
