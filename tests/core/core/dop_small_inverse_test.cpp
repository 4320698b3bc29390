/*
 * Compares the small matrix inverses in the dop namespace with the general ones in the linear
 * namespace, which serve as the reference. Random normal matrices and hand-made bad inputs go
 * through both, and the two must agree on whether an inverse exists and, if so, on each bit of it.
 * A change in the order of the floating-point operations on either side can therefore fail these
 * tests even when the result is just as accurate. The generators have fixed seeds, so the inputs
 * repeat from run to run.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "astro/math/linear.hpp"
#include "dop/small_inverse.hpp"

namespace d = veldrian_core::dop;
namespace linear = veldrian_core::astro::math::linear;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A weighted normal matrix of `rows` random design rows of dimension n.
std::vector<double> normal_matrix(std::mt19937_64& rng, std::size_t n, std::size_t rows) {
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    std::uniform_real_distribution<double> weight(0.1, 5.0);
    std::vector<double> a(n * n, 0.0);
    for (std::size_t r = 0; r < rows; ++r) {
        std::vector<double> h(n);
        for (auto& v : h) v = entry(rng);
        const double w = weight(rng);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) a[i * n + j] += (h[i] * w) * h[j];
        }
    }
    return a;
}

// Copies the flat row-major matrix into nested rows for the reference, then demands the same
// verdict and the same bits. It does not itself demand a refusal: a bad input passes as long as
// both sides treat it alike.
void expect_same_as_kernel(const std::vector<double>& a, std::size_t n, const char* what) {
    linear::RowMatrix rows(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) rows[i][j] = a[i * n + j];
    }
    const auto kernel = linear::invert_symmetric_pd(rows);
    // Work space full of NaN: only what the inverse writes may be read.
    std::vector<double> out(n * n), l(n * n, kNaN), li(n * n, kNaN);
    const bool ok = d::symmetric_pd_inverse_into(a, n, out, l, li);
    ASSERT_EQ(ok, kernel.has_value()) << what << " n=" << n;
    if (!ok) return;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // Comparing the bit patterns is stricter than comparing doubles: +0 and -0 would count
            // as different.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(out[i * n + j]), std::bit_cast<std::uint64_t>((*kernel)[i][j]))
                << what << " n=" << n << " at " << i << "," << j;
        }
    }
}

}  // namespace

TEST(SmallInverse, CofactorInverseHasTheKernelsBits) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> entry(-3.0, 3.0);
    for (int trial = 0; trial < 200; ++trial) {
        linear::Mat4 a{};
        const auto sym = normal_matrix(rng, 4, 4 + trial % 9);
        for (int i = 0; i < 4; ++i) {
            // Even trials use the symmetric normal matrix, odd ones a general matrix with entries
            // from -3 to 3, so symmetry is not taken for granted.
            for (int j = 0; j < 4; ++j) a[i][j] = trial % 2 == 0 ? sym[i * 4 + j] : entry(rng);
        }
        const auto fast = d::cofactor_inverse_4x4(a);
        const auto kernel = linear::invert_4x4_cofactor(a);
        ASSERT_EQ(fast.has_value(), kernel.has_value()) << trial;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>((*fast)[i][j]), std::bit_cast<std::uint64_t>((*kernel)[i][j]))
                    << trial << " at " << i << "," << j;
            }
        }
    }
    // Refused alike: an exactly singular matrix, a non-finite element, an overflowing inverse.
    const linear::Mat4 singular = {{{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {1, 0, 1, 0}}};
    const linear::Mat4 nan = {{{1, 0, 0, 0}, {0, kNaN, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const linear::Mat4 tiny = {{{1e-300, 0, 0, 0}, {0, 1e-300, 0, 0}, {0, 0, 1e-300, 0}, {0, 0, 0, 1e-300}}};
    for (const auto& m : {singular, nan, tiny}) {
        EXPECT_FALSE(d::cofactor_inverse_4x4(m));
        EXPECT_FALSE(linear::invert_4x4_cofactor(m));
    }
}

TEST(SmallInverse, SymmetricInverseHasTheKernelsBits) {
    std::mt19937_64 rng(11);
    for (std::size_t n = 1; n <= 9; ++n) {
        for (int trial = 0; trial < 20; ++trial) {
            // With n to n + 4 random rows there are never fewer rows than unknowns.
            expect_same_as_kernel(normal_matrix(rng, n, n + trial % 5), n, "random");
        }
    }
    // Refused alike: too few rows (singular), asymmetric, indefinite, non-finite.
    expect_same_as_kernel(normal_matrix(rng, 5, 3), 5, "rank 3");
    auto asym = normal_matrix(rng, 4, 8);
    // Changes element (0, 1) only; its mirror (1, 0) keeps the old value.
    asym[1] += 1e-6;
    expect_same_as_kernel(asym, 4, "asymmetric");
    // The eigenvalues are 3 and -1.
    expect_same_as_kernel({1, 2, 2, 1}, 2, "indefinite");
    expect_same_as_kernel({1, 0, 0, kNaN}, 2, "nan");
    // The reciprocal of 1e-310 is 1e310, beyond the largest double of about 1.8e308.
    expect_same_as_kernel({1e-310, 0, 0, 1}, 2, "inverse overflows");
    // Dimension zero must be refused even though the work buffers have room.
    std::vector<double> out(1), l(1), li(1);
    EXPECT_FALSE(d::symmetric_pd_inverse_into({}, 0, out, l, li));
}
