/*
 * Exercises dense solves, inverses, normal equations, matrix products, singular values and
 * eigenvalues, comparing them with hand-computed numbers, explicit eliminations or a second route
 * to the same answer. Two standards of agreement are used: exact equality where the order of
 * operations is part of the contract, and a small tolerance where only the mathematics is. The
 * kernels report refusal through an empty optional or an error value, so a test asserts success
 * before it reads a result. Signed zeros get their own helper because == cannot tell them apart.
 * Scratch objects and output vectors are reused between calls in several tests, so leftovers from
 * one call must not affect the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "astro/math/linear.hpp"
#include "astro/math/mat3.hpp"
#include "astro/math/portable.hpp"

namespace lin = veldrian_core::astro::math::linear;
namespace pt = veldrian_core::astro::math::portable;
namespace m3 = veldrian_core::astro::math::mat3;

namespace {

// Used for refusal cases: a NaN compares false with everything, itself included, so a kernel has
// to test for it explicitly instead of relying on a magnitude comparison.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The sign test separates -0.0 from +0.0, which a == b treats as equal. Two NaNs match when their
// signs match, whatever their payloads, so for NaN this is looser than a true bit comparison; for
// other values it is equivalent to one.
bool same_bits(double a, double b) { return std::signbit(a) == std::signbit(b) && (a == b || (a != a && b != b)); }

// The product is dereferenced without a check, so callers must pass matching shapes whose product
// stays finite. For a good inverse the result is close to the identity.
lin::RowMatrix residual_check(const lin::RowMatrix& a, const lin::RowMatrix& inv) {
    return *lin::matmul(a, inv);
}

}  // namespace

// A missing x means that both variants must refuse the system. With one row there is no tie to
// break, so the two kernels have to give the same answer.
TEST(LinearSolve, OneByOneInBothTieVariants) {
    struct Case {
        double a;
        double b;
        std::optional<double> x;
    };
    // The middle and last cases bracket the pivot cutoff: a pivot of 1e-12 is refused and one of
    // 2e-12 is accepted. The accepted quotients, 4/2 and 2e-12/2e-12, are exact, so no tolerance
    // is needed below.
    const Case cases[] = {{2.0, 4.0, 2.0}, {1e-12, 1.0, std::nullopt}, {2e-12, 2e-12, 1.0}};
    for (const auto& c : cases) {
        auto first = lin::solve_linear_first_tie({{c.a}}, {c.b});
        auto last = lin::solve_linear_last_tie({{c.a}}, {c.b});
        // These are assertions, not expectations, because the results are dereferenced a few lines
        // further down.
        ASSERT_EQ(first.has_value(), c.x.has_value()) << c.a;
        ASSERT_EQ(last.has_value(), c.x.has_value()) << c.a;
        if (c.x) {
            EXPECT_EQ((*first)[0], *c.x);
            EXPECT_EQ((*last)[0], *c.x);
        }
    }
}

TEST(LinearSolve, SignOfZeroFollowsTheSumStart) {
    // A single unknown has no earlier unknowns to subtract, so the start value of the empty sum is
    // the only thing that can decide the sign of the result.
    auto first = lin::solve_linear_first_tie({{2.0}}, {-0.0});
    auto last = lin::solve_linear_last_tie({{2.0}}, {-0.0});
    ASSERT_TRUE(first && last);
    EXPECT_TRUE(std::signbit((*first)[0]));   // (-0 - +0) / 2 = -0
    EXPECT_FALSE(std::signbit((*last)[0]));   // (-0 - -0) / 2 = +0
}

TEST(LinearSolve, PivotTiesPickFirstOrLastRow) {
    // |1| == |-1| in column 0: the first-tie kernel keeps row 0, the last-tie
    // kernel takes row 1. Both solve the system; with this right-hand side
    // the two elimination orders round differently.
    const lin::RowMatrix a = {{1.0, 2.0}, {-1.0, 3.0}};
    // Either elimination reaches a second pivot of 5 and a reduced right-hand side near 0.8, so
    // the solution is about (-0.22, 0.16). Only the last bits can differ between them.
    const lin::Vector b = {0.1, 0.7};
    auto first = lin::solve_linear_first_tie(a, b);
    auto last = lin::solve_linear_last_tie(a, b);
    ASSERT_TRUE(first && last);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR((*first)[i], (*last)[i], 1e-15);
    // The first-tie result equals an explicit elimination with row 0 as pivot.
    const double f = -1.0 / 1.0;
    // Row 0 times f is subtracted from row 1: 3 - (-1 * 2) = 5, and 0.7 - (-1 * 0.1) is about 0.8.
    // The explicit 0.0 in the next steps stands for the start of the back-substitution sum, kept
    // so that the operations run in the kernel's order. The comparison is exact, so regrouping
    // these expressions could break it.
    const double a11 = 3.0 - f * 2.0;
    const double b1 = 0.7 - f * 0.1;
    const double x1 = (b1 - 0.0) / a11;
    const double x0 = (0.1 - (0.0 + 2.0 * x1)) / 1.0;
    EXPECT_EQ((*first)[0], x0);
    EXPECT_EQ((*first)[1], x1);
    // The last-tie result is the elimination with row 1 as pivot.
    const double g = 1.0 / -1.0;
    // Here row 1 is the pivot row and row 0 is reduced: 2 - (-1 * 3) = 5. The sums start at -0.0,
    // matching the sign behaviour that the zero test above expects from the last-tie kernel.
    const double c11 = 2.0 - g * 3.0;
    const double d1 = 0.1 - g * 0.7;
    const double y1 = (d1 - -0.0) / c11;
    const double y0 = (0.7 - (-0.0 + 3.0 * y1)) / -1.0;
    EXPECT_EQ((*last)[0], y0);
    EXPECT_EQ((*last)[1], y1);
}

TEST(LinearSolve, RefusesBadShapesAndValues) {
    const lin::RowMatrix bad[] = {
        {},                                  // empty
        {{1.0, 0.0}, {0.0}},                 // ragged
        {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}},  // 2x3
        {{1.0, kNaN}, {0.0, 1.0}},
        {{1.0, 0.0}, {kInf, 1.0}},
    };
    for (const auto& a : bad) {
        // The right-hand side has one finite entry per row, so a refusal can only come from the
        // matrix. For the empty matrix it is empty too.
        const lin::Vector b(a.size(), 1.0);
        EXPECT_FALSE(lin::solve_linear_first_tie(a, b));
        EXPECT_FALSE(lin::solve_linear_last_tie(a, b));
        EXPECT_FALSE(lin::invert_matrix_first_tie(a));
        EXPECT_FALSE(lin::invert_matrix_last_tie(a));
        EXPECT_FALSE(lin::invert_symmetric_pd(a));
    }
    // Now the matrix is fine and the right-hand side is at fault: first a NaN, then two entries
    // for one row.
    EXPECT_FALSE(lin::solve_linear_first_tie({{1.0}}, {kNaN}));
    EXPECT_FALSE(lin::solve_linear_first_tie({{1.0}}, {1.0, 2.0}));
    EXPECT_FALSE(lin::transpose({{}}));
    // The inner sizes disagree: the left matrix has two columns and the right one has a single
    // row.
    EXPECT_FALSE(lin::matmul({{1.0, 2.0}}, {{1.0}}));
    EXPECT_FALSE(lin::matrix_sub({{1.0, 2.0}}, {{1.0}}));
    // Both inputs are finite, but 1e400 is beyond the range of a double, so checking the inputs
    // alone would not catch this.
    EXPECT_FALSE(lin::matmul({{1e200}}, {{1e200}}));  // overflowing product
}

TEST(LinearInverse, EliminationInversesAgreeOnAWellConditionedMatrix) {
    // The matrix is symmetric and each diagonal entry exceeds the sum of the others in its row (4
    // > 1.5, 3 > 1.25, 2 > 0.75). It is therefore positive definite, which the third routine needs
    // and the two eliminations do not.
    const lin::RowMatrix a = {{4.0, 1.0, 0.5}, {1.0, 3.0, 0.25}, {0.5, 0.25, 2.0}};
    for (auto inv : {lin::invert_matrix_first_tie(a), lin::invert_matrix_last_tie(a), lin::invert_symmetric_pd(a)}) {
        ASSERT_TRUE(inv);
        const auto id = residual_check(a, *inv);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(id[i][j], i == j ? 1.0 : 0.0, 1e-15);
        }
    }
    std::vector<double> flat = {4.0, 1.0, 0.5, 1.0, 3.0, 0.25, 0.5, 0.25, 2.0};
    std::vector<double> out;
    lin::FlatLinearScratch scratch;
    // The flat form takes the same matrix row by row. It must match the nested form exactly, not
    // just closely, so both have to perform the same arithmetic in the same order.
    ASSERT_TRUE(lin::invert_flat_first_tie_into(flat, 3, out, scratch));
    const auto rows = *lin::invert_matrix_first_tie(a);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(out[i * 3 + j], rows[i][j]);
    }
}

// The factor-once solves skip signed-zero terms and reorder the identity's
// columns; each column must still carry the bits of the plain augmented
// elimination of that column alone, on matrices full of zeros, with
// negative zeros in the matrix or the right-hand side, and with exchanges.
TEST(LinearInverse, FactorOnceSolvesMatchThePlainEliminationBitForBit) {
    const double nz = -0.0;
    // Each matrix is 4x4, row by row. The first has its only nonzero of column 0 in row 2, which
    // forces an exchange at once; the second is symmetric with negative zeros; the third is upper
    // triangular with a unit diagonal, so its pivots are already in place; the fourth has no zeros
    // and takes its first pivot, -6, from row 2.
    const std::vector<std::vector<double>> matrices = {
        {0.0, 2.0, 0.0, 1.0, 0.0, 0.0, 3.0, 0.0, 4.0, 0.0, 0.0, 1.0, 0.0, 5.0, 0.0, 0.0},
        {1.0, nz, 0.5, 0.0, nz, 3.0, 0.0, 0.25, 0.5, 0.0, 2.0, nz, 0.0, 0.25, nz, 1.5},
        {1.0, -2.0, 0.0, 3.0, 0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0},
        {0.1, 7.0, -3.0, 2.0, 5.0, -0.2, 1.0, 4.0, -6.0, 1.5, 0.3, 2.5, 2.0, -1.0, 8.0, 0.7},
    };
    // Read down the columns, the two right-hand sides are (1, 0, 0, -1) and (-0, 2, -0, 0), so the
    // second one brings in the negative zeros.
    const std::vector<double> rhs = {1.0, nz, 0.0, 2.0, 0.0, nz, -1.0, 0.0};  // 4 x 2
    const std::size_t n = 4;
    for (const auto& a : matrices) {
        // Solves for one column of the n x m matrix b. The augmented array is rebuilt on each call
        // because the elimination overwrites it, and its last column receives b[i * m + column]:
        // for rhs with m = 2 and column 1, row 2 reads b[5].
        auto plain = [&](const std::vector<double>& b, std::size_t m, std::size_t column) {
            std::vector<double> aug(n * (n + 1));
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = 0; j < n; ++j) aug[i * (n + 1) + j] = a[i * n + j];
                aug[i * (n + 1) + n] = b[i * m + column];
            }
            std::vector<double> x(n);
            // An ASSERT would not compile here, since it returns without a value and this lambda
            // returns a vector.
            EXPECT_TRUE(lin::solve_augmented_flat_first_tie_in_place(aug, n, x));
            return x;
        };
        // The scratch and the output serve both the inversion and the two-column solve. The output
        // shrinks from 16 entries to 8, and its row stride from n to 2, which is why the index
        // below changes.
        lin::FlatLinearScratch scratch;
        std::vector<double> out;
        ASSERT_TRUE(lin::invert_flat_first_tie_into(a, n, out, scratch));
        std::vector<double> identity(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) identity[i * n + i] = 1.0;
        for (std::size_t c = 0; c < n; ++c) {
            const auto x = plain(identity, n, c);
            // An ordinary equality check would accept a zero of the wrong sign, which is exactly
            // what skipping signed-zero terms could produce.
            for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(same_bits(out[i * n + c], x[i])) << i << "," << c;
        }
        ASSERT_TRUE(lin::solve_matrix_flat_first_tie_into(a, n, rhs, 2, out, scratch));
        for (std::size_t c = 0; c < 2; ++c) {
            const auto x = plain(rhs, 2, c);
            for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(same_bits(out[i * 2 + c], x[i])) << i << "," << c;
        }
    }
}

TEST(LinearInverse, SymmetricPositiveDefinite) {
    EXPECT_EQ(*lin::invert_symmetric_pd({{4.0}}), (lin::RowMatrix{{0.25}}));
    // After the first pivot of 1 the second is 1 - 2 * 2 = -3. The matrix is invertible, with
    // determinant -3, but it is not positive definite, so it must still be refused.
    EXPECT_FALSE(lin::invert_symmetric_pd({{1.0, 2.0}, {2.0, 1.0}}));  // negative Cholesky pivot
    EXPECT_FALSE(lin::invert_symmetric_pd({{1.0, 1.0}, {1.0, 1.0}}));  // zero pivot

    // Asymmetry exactly at the tolerance passes, beyond it fails.
    const double tol = 2.0 * 0x1p-45 * 4.0;  // n = 2, scale = largest entry 4
    // The tolerance works out to 2^-42, and 1 + 2^-42 is exactly representable, so the asymmetry
    // the routine sees equals the limit with no rounding. This shows the limit is inclusive.
    EXPECT_TRUE(lin::invert_symmetric_pd({{4.0, 1.0}, {1.0 + tol, 3.0}}));
    EXPECT_FALSE(lin::invert_symmetric_pd({{4.0, 1.0}, {1.0 + 2.0 * tol, 3.0}}));

    // A 6x6 covariance-like matrix: the two triangles are bit-identical.
    lin::RowMatrix a(6, std::vector<double>(6));
    // The diagonal runs from about 1.0 to 1.5, while the largest off-diagonal entry is 0.1 / 2 =
    // 0.05. Row 0 has the largest off-diagonal sum, about 0.145, so the diagonal dominates and the
    // matrix is positive definite.
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) a[i][j] = (i == j ? 10.0 + i : 1.0 / (1.0 + i + j)) * 0.1;
    }
    auto inv = lin::invert_symmetric_pd(a);
    ASSERT_TRUE(inv);
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) EXPECT_TRUE(same_bits((*inv)[i][j], (*inv)[j][i]));
    }
}

TEST(LinearInverse, ClosedForms) {
    // The determinant is 1e-12, which the 3x3 routine refuses as too small. The 4x4 routine below
    // accepts a determinant of 1e-300, so the two follow different rules.
    EXPECT_FALSE(lin::invert_3x3_adjugate({{{1e-12, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
    auto i3 = lin::invert_3x3_adjugate({{{2, 0, 0}, {0, 4, 0}, {1, 0, 8}}});
    ASSERT_TRUE(i3);
    EXPECT_EQ((*i3)[0][0], 0.5);
    // The determinant is 2 * 4 * 8 = 64 and the cofactor is -(4 * 1) = -4, giving -4/64. Checking
    // [2][0] also catches a forgotten transpose of the cofactors, which would move the value to
    // [0][2].
    EXPECT_EQ((*i3)[2][0], -1.0 / 16.0);
    EXPECT_EQ((*i3)[1][1], 0.25);

    // The reciprocal, about 1e300, still fits in a double, so a tiny determinant alone is no
    // reason to refuse. An exact zero or a NaN is, as the two checks after this block show.
    auto i4 = lin::invert_4x4_cofactor({{{1e-300, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    ASSERT_TRUE(i4);
    EXPECT_EQ((*i4)[0][0], 1.0 / 1e-300);
    EXPECT_EQ((*i4)[1][1], 1.0);
    EXPECT_FALSE(lin::invert_4x4_cofactor({{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}));
    EXPECT_FALSE(lin::invert_4x4_cofactor({{{kNaN, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}));

    // A general 4x4 agrees with elimination, and a near-singular one
    // (condition about 1e7) is still inverted: there is no magnitude threshold.
    struct Case {
        lin::Mat4 a;
        double tol;
    };
    // The second tolerance is much looser because a condition number near 1e7 magnifies rounding,
    // and the two methods round differently.
    const Case cases[] = {
        {{{{4, 1, 2, 0.5}, {1, 5, 1, 2}, {2, 1, 6, 1}, {0.5, 2, 1, 3}}}, 1e-15},
        {{{{1, 2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6.000001}, {4, 5, 6.5, 8}}}, 1e-6},
    };
    for (const auto& c : cases) {
        auto inv = lin::invert_4x4_cofactor(c.a);
        ASSERT_TRUE(inv);
        lin::RowMatrix rows(4, std::vector<double>(4));
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) rows[i][j] = c.a[i][j];
        }
        auto ref = lin::invert_matrix_first_tie(rows);
        ASSERT_TRUE(ref);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                // The bound is absolute for small entries and relative for large ones: a reference
                // entry of 0 allows c.tol, and one of 1000 allows about 1000 times that.
                EXPECT_NEAR((*inv)[i][j], (*ref)[i][j], c.tol * (1.0 + std::fabs((*ref)[i][j])));
            }
        }
    }
}

TEST(LinearFlat, NormalSolvesExchangeRightHandSide) {
    // The first row has the smaller pivot, so rows (and rhs) are exchanged.
    const std::vector<double> n = {1.0, 2.0, 3.0, 4.0};
    const std::vector<double> b = {5.0, 6.0};
    lin::FlatNormalSolveScratch scratch;
    // With 3 as the pivot the factor is 1/3, leaving 2 - 4/3 = 2/3 and 5 - 6/3 = 3.
    // Back-substitution gives 3 / (2/3) = 4.5 and (6 - 4 * 4.5) / 3 = -4.
    auto x = lin::solve_flat_normal_first_tie_into(n, b, scratch);
    ASSERT_TRUE(x);
    EXPECT_NEAR((*x)[0], -4.0, 1e-14);
    EXPECT_NEAR((*x)[1], 4.5, 1e-14);

    lin::FlatCholeskySolveScratch chol;
    const std::vector<double> spd = {4.0, 2.0, 2.0, 3.0};
    // The exact answer is (0.375, 1.75). It is checked by putting it back into both equations, so
    // the test does not depend on how the factorization rounds.
    auto y = lin::solve_flat_normal_square_root_into(spd, b, chol);
    ASSERT_TRUE(y);
    EXPECT_NEAR(4.0 * (*y)[0] + 2.0 * (*y)[1], 5.0, 1e-14);
    EXPECT_NEAR(2.0 * (*y)[0] + 3.0 * (*y)[1], 6.0, 1e-14);
    // Its off-diagonal entries are 2 and 3. Elimination solved this same matrix above, but the
    // square-root method needs symmetry.
    EXPECT_FALSE(lin::solve_flat_normal_square_root_into(n, b, chol));  // not symmetric
}

TEST(LinearFlat, MatrixSolveRefusesEmptyAndOverflowingShapes) {
    lin::FlatLinearScratch scratch;
    std::vector<double> out;
    const std::vector<double> a = {2.0};
    // Zero right-hand sides are refused, not answered with an empty success.
    EXPECT_FALSE(lin::solve_matrix_flat_first_tie_into(a, 1, {}, 0, out, scratch));
    // With a 64-bit std::size_t, huge * huge is 2^66, which wraps to 0. The shape therefore has to
    // be rejected before the product is used as a size or compared with a length.
    const std::size_t huge = std::size_t{1} << 33;
    EXPECT_FALSE(lin::solve_matrix_flat_first_tie_into(a, huge, a, 1, out, scratch));
    EXPECT_FALSE(lin::invert_flat_first_tie_into(a, huge, out, scratch));
    EXPECT_TRUE(out.empty());  // refused before anything was allocated
    const std::vector<double> b = {2.0, 4.0};
    // The refusals leave the scratch and output usable: the same objects now solve 2x = 2 and 2x =
    // 4 in one call.
    ASSERT_TRUE(lin::solve_matrix_flat_first_tie_into(a, 1, b, 2, out, scratch));
    EXPECT_EQ(out, (std::vector<double>{1.0, 2.0}));
}

TEST(NormalEquations, WeightedRows) {
    // No columns is an error, but no rows with a known column count is an empty sum and gives a
    // zero matrix.
    EXPECT_FALSE(lin::normal_equations_weighted({}, 0));
    auto empty = lin::normal_equations_weighted({}, 2);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->matrix, (lin::RowMatrix{{0.0, 0.0}, {0.0, 0.0}}));

    const std::vector<double> row = {1.0, 2.0};
    // The third value scales both the row and its target, so it enters squared. With 2.0 the
    // factor is 4: the matrix holds 4 * 1 * 1, 4 * 1 * 2 and 4 * 2 * 2, and the right-hand side 4
    // * 3 * 1 and 4 * 3 * 2.
    const lin::WeightedRow rows[] = {{row, 3.0, 2.0}};
    auto ne = lin::normal_equations_weighted(rows, 2);
    ASSERT_TRUE(ne);
    EXPECT_EQ(ne->matrix, (lin::RowMatrix{{4.0, 8.0}, {8.0, 16.0}}));
    EXPECT_EQ(ne->rhs, (lin::Vector{12.0, 24.0}));

    const std::vector<double> short_row = {1.0};
    const lin::WeightedRow bad_len[] = {{short_row, 0.0, 1.0}};
    EXPECT_FALSE(lin::normal_equations_weighted(bad_len, 2));
    // Dividing 1.0 by 0.0 gives infinity in IEEE 754 arithmetic, and a row with an infinite weight
    // must be refused even though its target is 0.
    const lin::WeightedRow sigma_zero[] = {{row, 0.0, 1.0 / 0.0}};
    EXPECT_FALSE(lin::normal_equations_weighted(sigma_zero, 2));
}

TEST(NormalEquations, FourColumnOuter) {
    using Row = std::array<double, 4>;
    const std::vector<Row> rows = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    struct Case {
        std::vector<Row> rows;
        std::vector<double> weights;
        lin::NormalInputError error;
    };
    // The error names the input at fault and the reason. In the last case rows and weights are
    // finite, and only the product 1e200 * 1e200 overflows, so the blame falls on the resulting
    // matrix.
    const Case errors[] = {
        {rows, {1.0, 1.0}, {"weights", "length must match rows"}},
        {rows, {1.0, kNaN, 1.0}, {"weights", "not finite"}},
        {{{1, 0, kInf, 1}}, {1.0}, {"rows", "not finite"}},
        {{{1e200, 0, 0, 1e200}}, {1.0}, {"normal matrix", "not finite"}},
    };
    for (const auto& c : errors) {
        auto r = lin::normal_matrix_4_weighted_column_outer(c.rows, c.weights);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    // A negative weight is accepted. The last column is 1 in each row, so [3][3] is the plain sum
    // of the weights, 1 + 2 - 1 = 2, and [1][3] picks up only the second weight.
    auto n = lin::normal_matrix_4_weighted_column_outer(rows, std::vector<double>{1.0, 2.0, -1.0});
    ASSERT_TRUE(n);
    EXPECT_EQ((*n)[3][3], 2.0);
    EXPECT_EQ((*n)[2][2], -1.0);
    EXPECT_EQ((*n)[1][3], 2.0);
}

TEST(Portable, ProductsSumLeftToRight) {
    // The inner size is 0, so the result takes its 2x3 shape from the outer sizes and each entry
    // is an empty sum, which must be +0.0.
    pt::Matrix a(2, 0);
    pt::Matrix b(0, 3);
    const auto z = pt::product(a, b);
    EXPECT_EQ(z.rows, 2u);
    EXPECT_EQ(z.cols, 3u);
    for (double v : z.data) EXPECT_TRUE(same_bits(v, 0.0));

    pt::Matrix row(1, 3);
    // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and the left-to-right sum
    // ends at 0. Adding the two large terms first would give 1 instead.
    row(0, 0) = 1e16;
    row(0, 1) = 1.0;
    row(0, 2) = -1e16;
    pt::Matrix ones(3, 1);
    ones.data = {1.0, 1.0, 1.0};
    EXPECT_EQ(pt::product(row, ones)(0, 0), 0.0);
    EXPECT_EQ(pt::product_vector(row, ones.data)[0], 0.0);

    // J^T J and J^T r without an explicit transpose match the product of the transpose.
    pt::Matrix j(3, 2);
    j.data = {0.1, 0.2, 0.3, 1e8, 1.0, -1e8};
    pt::Matrix jt(2, 3);
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 2; ++c) jt(c, i) = j(i, c);
    }
    // The entries span 0.1 to 1e8, so a different summation order could show in the last bits.
    // Exact equality holds the shortcut to the same order as the explicit transpose.
    EXPECT_EQ(pt::product_transposed(j, j).data, pt::product(jt, j).data);
    const std::vector<double> r = {1.0, 1e-9, 3.0};
    EXPECT_EQ(pt::product_vector_transposed(j, r), pt::product_vector(jt, r));
}

TEST(Portable, Mat3Products) {
    const m3::Mat3 id = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // Products and sums of zeros and ones are exact, so no tolerance is needed.
    EXPECT_EQ(m3::inline_mxmxm(id, id, id), id);
    const m3::Mat3 neg = {{{-0.0, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const m3::Mat3 pos = {{{0.0, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EXPECT_FALSE(std::signbit(m3::inline_rxr(neg, pos)[0][0]));  // sum starts at +0.0
}

TEST(Portable, ThinSvdShapesAndErrors) {
    const std::vector<double> five(5, 1.0);
    // Five values cannot fill a 2x3 matrix, and the error reports both the length found and the
    // shape asked for.
    auto bad = pt::thin_svd(five, 2, 3);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "SVD input has length 5, expected 2x3");

    // Covers a wide, a tall and a square shape. With k = min(m, n), a 2x3 input gives U 2x2 and
    // V^T 2x3, while a 3x2 input gives U 3x2 and V^T 2x2.
    for (auto [m, n] : {std::pair<std::size_t, std::size_t>{2, 3}, {3, 2}, {4, 4}}) {
        std::vector<double> data(m * n);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::sin(1.0 + static_cast<double>(i)) * (i % 3 + 1);
        auto s = pt::thin_svd(data, m, n);
        ASSERT_TRUE(s);
        const std::size_t k = std::min(m, n);
        ASSERT_EQ(s->u.size(), m * k);
        ASSERT_EQ(s->s.size(), k);
        ASSERT_EQ(s->vt.size(), k * n);
        for (std::size_t i = 1; i < k; ++i) EXPECT_GE(s->s[i - 1], s->s[i]);
        // U diag(s) V^T reproduces the input.
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                double acc = 0.0;
                for (std::size_t c = 0; c < k; ++c) acc += s->u[i * k + c] * s->s[c] * s->vt[c * n + j];
                EXPECT_NEAR(acc, data[i * n + j], 1e-14);
            }
        }
        // The matrix is filled through a(i, j), not by copying the row-by-row data, so the test
        // does not depend on how Matrix stores its entries.
        const auto sv = pt::svd([&] {
            pt::Matrix a(m, n);
            for (std::size_t i = 0; i < m; ++i) {
                for (std::size_t j = 0; j < n; ++j) a(i, j) = data[i * n + j];
            }
            return a;
        }());
        // Values are compared index by index, so this routine has to return them in the same
        // descending order.
        for (std::size_t c = 0; c < k; ++c) EXPECT_NEAR(sv[c].value, s->s[c], 1e-14);
    }
}

TEST(Portable, RankDeficientSvdCompletesU) {
    const std::vector<double> data = {1.0, 2.0, 2.0, 4.0, 3.0, 6.0};  // rank 1, 3x2
    auto s = pt::thin_svd(data, 3, 2);
    ASSERT_TRUE(s);
    // The second column is twice the first, so one singular value vanishes. Dividing by it to get
    // the matching column of U is impossible, and the routine must supply another unit vector
    // orthogonal to the first.
    EXPECT_EQ(s->s[1], 0.0);
    // Columns of U stay orthonormal.
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            double d = 0.0;
            for (int i = 0; i < 3; ++i) d += s->u[i * 2 + a] * s->u[i * 2 + b];
            EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-15);
        }
    }
}

TEST(Portable, SymmetricEigenRebuildsTheMatrix) {
    pt::Matrix a(6, 6);
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) a(i, j) = i == j ? 2.0 + i : 0.3 / (1.0 + i + j);
    }
    // Both corners are set together to keep the matrix symmetric.
    a(0, 5) = a(5, 0) = -0.7;
    const auto e = pt::symmetric_eigen_dynamic(a);
    const auto e6 = pt::symmetric_eigen6(pt::matrix_from_f64(a));
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            double acc = 0.0;
            // Entry (i, j) of V diag(values) V^T, with eigenvector k in column k. This holds
            // whatever order the values come in and whatever sign each vector has.
            for (int k = 0; k < 6; ++k) acc += e.vectors(i, k) * e.values[k] * e.vectors(j, k);
            EXPECT_NEAR(acc, a(i, j), 1e-14);
        }
    }
    // Equality is exact and position by position, so the fixed-size and dynamic routines must
    // agree on rounding and on the order of the values.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(e6.values[k].value, e.values[k]);
    // A matrix with a negative eigenvalue reports it.
    pt::Matrix b(2, 2);
    b.data = {1.0, 2.0, 2.0, 1.0};
    const auto eb = pt::symmetric_eigen_dynamic(b);
    // The eigenvalues are 1 - 2 and 1 + 2. Taking the minimum and maximum avoids assuming an
    // order.
    EXPECT_NEAR(std::min(eb.values[0], eb.values[1]), -1.0, 1e-15);
    EXPECT_NEAR(std::max(eb.values[0], eb.values[1]), 3.0, 1e-15);
}

TEST(Portable, FixedSixBySixMatchesTheDynamicProduct) {
    pt::Fixed6 a{};
    pt::Fixed6 b{};
    pt::Matrix da(6, 6);
    pt::Matrix db(6, 6);
    for (int k = 0; k < 36; ++k) {
        // The fixed and dynamic matrices are filled and compared by the same flat index, so the
        // equality also requires the two types to lay out their entries alike.
        a[k] = da.data[k] = std::sin(0.3 * k) * 1e3;
        b[k] = db.data[k] = std::cos(0.7 * k) / 7.0;
    }
    const auto fixed = pt::product_fixed(a, b);
    const auto dynamic = pt::product(da, db);
    for (int k = 0; k < 36; ++k) EXPECT_EQ(fixed[k], dynamic.data[k]) << k;
    // A third route converts to the portable number type, multiplies and converts back. Exact
    // agreement means neither conversion may lose a bit.
    const auto portable = pt::matrix_to_f64(pt::product_portable(pt::matrix_from_f64(da), pt::matrix_from_f64(db)));
    EXPECT_EQ(portable.data, dynamic.data);
}
