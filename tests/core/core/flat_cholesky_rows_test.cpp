/*
 * Checks that one factorisation shared by several right-hand sides changes nothing against solving
 * them one at a time. The matrix and the rows are flat, row-major arrays, and the scratch object
 * is handed to each call by the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "astro/math/linear.hpp"

namespace la = veldrian_core::astro::math::linear;

// One factorisation for many right-hand sides gives each row exactly what
// its own solve gives, and refuses what the single solve refuses.
TEST(FlatCholeskyRows, EachRowMatchesItsOwnSolveBitForBit) {
    // Symmetric and positive definite, as a Cholesky factorisation requires.
    const std::vector<double> n = {4.0, 1.2, 0.3, 1.2, 3.0, -0.7, 0.3, -0.7, 2.5};
    const std::vector<double> rhs = {1.0, 2.0, 3.0, -0.1, 0.7, 1e-3, 5.0, -4.0, 0.25};
    std::vector<double> out(rhs.size());
    la::FlatCholeskySolveScratch scratch;
    ASSERT_TRUE(la::solve_flat_normal_square_root_rows_into(n, 3, rhs, out, scratch));
    for (std::size_t row = 0; row < 3; ++row) {
        la::FlatCholeskySolveScratch single_scratch;
        const std::vector<double> b(rhs.begin() + row * 3, rhs.begin() + row * 3 + 3);
        const auto single = la::solve_flat_normal_square_root_into(n, b, single_scratch);
        ASSERT_TRUE(single);
        // Plain equality on doubles: the row solver has to do the same operations in the same
        // order as the single solve, as a regrouped sum could differ in the last bit.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(out[row * 3 + i], (*single)[i]) << row << " " << i;
    }
}

TEST(FlatCholeskyRows, Refusals) {
    la::FlatCholeskySolveScratch scratch;
    std::vector<double> out(4);
    // The second pivot is 1 - 1 * 1 = 0, so there is no factor.
    const std::vector<double> singular = {1.0, 1.0, 1.0, 1.0};
    EXPECT_FALSE(la::solve_flat_normal_square_root_rows_into(singular, 2, std::vector<double>{1, 2, 3, 4}, out, scratch));
    const std::vector<double> identity = {1.0, 0.0, 0.0, 1.0};
    EXPECT_FALSE(la::solve_flat_normal_square_root_rows_into(identity, 2, std::vector<double>{1, NAN, 3, 4}, out, scratch));
    // A right-hand side that is not whole rows, or an output of another size.
    EXPECT_FALSE(la::solve_flat_normal_square_root_rows_into(identity, 2, std::vector<double>{1, 2, 3}, out, scratch));
    std::vector<double> short_out(2);
    EXPECT_FALSE(la::solve_flat_normal_square_root_rows_into(identity, 2, std::vector<double>{1, 2, 3, 4}, short_out, scratch));
    // Reuses the scratch of the refused calls, so a refusal must not spoil it for the next solve.
    EXPECT_TRUE(la::solve_flat_normal_square_root_rows_into(identity, 2, std::vector<double>{1, 2, 3, 4}, out, scratch));
    EXPECT_EQ(out, (std::vector<double>{1, 2, 3, 4}));
}
