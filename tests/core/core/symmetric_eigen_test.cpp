/*
 * Checks the tridiagonal symmetric eigensolver on random, degenerate, diagonal and strongly graded
 * matrices, with the Jacobi solver as the reference. Helpers build a symmetric matrix from random
 * entries or a chosen spectrum, and one shared check then tests order, orthogonality, residual and
 * eigenvalues. Cases with a known exact answer or relative accuracy add a stricter comparison. The
 * generators have fixed seeds and are shared across a test's loops, so adding or reordering a case
 * changes the matrices drawn after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "astro/math/portable.hpp"
#include "astro/math/symmetric_eigen.hpp"

namespace pt = veldrian_core::astro::math::portable;

namespace {

constexpr double kEps = 0x1p-52;

pt::Matrix random_symmetric(std::size_t n, std::mt19937_64& rng) {
    std::normal_distribution<double> g(0.0, 1.0);
    pt::Matrix a(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        // Only the lower triangle is drawn and each value is written to both halves, so the matrix
        // is symmetric to the last bit.
        for (std::size_t j = 0; j <= i; ++j) a(i, j) = a(j, i) = g(rng);
    }
    return a;
}

// A random orthogonal matrix: the eigenvectors of a random symmetric one.
pt::Matrix random_orthogonal(std::size_t n, std::mt19937_64& rng) {
    return pt::symmetric_eigen_dynamic(random_symmetric(n, rng)).vectors;
}

// Q diag(values) Q^T, symmetrised exactly.
pt::Matrix with_spectrum(const std::vector<double>& values, std::mt19937_64& rng) {
    const std::size_t n = values.size();
    const pt::Matrix q = random_orthogonal(n, rng);
    pt::Matrix qd = q;
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < n; ++i) qd(i, k) = q(i, k) * values[k];
    }
    pt::Matrix qt(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) qt(i, j) = q(j, i);
    }
    pt::Matrix a = pt::product(qd, qt);
    for (std::size_t i = 0; i < n; ++i) {
        // Rounding in the product can leave the two halves slightly different, so their mean is
        // put in both. The spectrum is therefore the requested one only up to rounding.
        for (std::size_t j = i + 1; j < n; ++j) a(i, j) = a(j, i) = 0.5 * (a(i, j) + a(j, i));
    }
    return a;
}

double norm_frobenius(const pt::Matrix& a) {
    double s = 0.0;
    for (double x : a.data) s += x * x;
    return std::sqrt(s);
}

std::vector<double> sorted(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Unit columns, mutually orthogonal, A v = lambda v to a backward-stable
// residual, eigenvalues increasing and equal to the Jacobi ones within
// `value_tolerance` (absolute).
void expect_decomposition(const pt::Matrix& a, const pt::Eigen<double>& eig, double value_tolerance) {
    const std::size_t n = a.rows;
    ASSERT_EQ(eig.values.size(), n);
    ASSERT_EQ(eig.vectors.rows, n);
    ASSERT_EQ(eig.vectors.cols, n);
    // The floor keeps the residual bound above zero for the zero matrix. The slack below grows
    // with n: 64 * 15 * 2^-52 is about 2.1e-13 for n = 15.
    const double scale = std::max(norm_frobenius(a), 1e-300);
    const double slack = 64.0 * static_cast<double>(n) * kEps;
    // Written as k + 1 < n because the unsigned n - 1 would wrap for an empty matrix.
    for (std::size_t k = 0; k + 1 < n; ++k) EXPECT_LE(eig.values[k], eig.values[k + 1]);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t l = 0; l < n; ++l) {
            double dot = 0.0;
            for (std::size_t i = 0; i < n; ++i) dot += eig.vectors(i, k) * eig.vectors(i, l);
            EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, slack) << "columns " << k << ", " << l;
        }
        double residual = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            double av = 0.0;
            for (std::size_t j = 0; j < n; ++j) av += a(i, j) * eig.vectors(j, k);
            const double r = av - eig.values[k] * eig.vectors(i, k);
            residual += r * r;
        }
        EXPECT_LE(std::sqrt(residual), slack * scale) << "eigenpair " << k;
    }
    // The Jacobi values are sorted first, so the comparison does not depend on the order they are
    // returned in.
    const auto reference = sorted(pt::symmetric_eigen_dynamic(a).values);
    for (std::size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(eig.values[k], reference[k], value_tolerance) << "eigenvalue " << k;
    }
}

}  // namespace

TEST(SymmetricEigenTridiagonal, RandomMatricesAgreeWithJacobi) {
    std::mt19937_64 rng(83);
    for (std::size_t n : {1u, 2u, 3u, 5u, 8u, 15u, 17u, 21u, 23u}) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message() << "n " << n << " trial " << trial);
            const pt::Matrix a = random_symmetric(n, rng);
            expect_decomposition(a, pt::symmetric_eigen_tridiagonal(a), 1e-13 * norm_frobenius(a));
        }
    }
}

TEST(SymmetricEigenTridiagonal, RepeatedEigenvalues) {
    std::mt19937_64 rng(7);
    const std::vector<std::vector<double>> spectra{
        {2, 2, 2, 2, 2, 2},
        {1, 1, 1, 2, 2, 5},
        {-3, -3, 0, 0, 0, 4, 4, 4, 4},
        std::vector<double>(15, 0.25),
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3},
    };
    for (const auto& spectrum : spectra) {
        SCOPED_TRACE(testing::Message() << "n " << spectrum.size() << " first " << spectrum.front());
        const pt::Matrix a = with_spectrum(spectrum, rng);
        const auto eig = pt::symmetric_eigen_tridiagonal(a);
        // Vectors within a repeated eigenvalue's space are not unique, so they are not compared
        // with Q; orthogonality and residual are checked instead. Zero eigenvalues rule out a
        // purely relative tolerance, hence the absolute 1e-13 below.
        expect_decomposition(a, eig, 1e-13 * norm_frobenius(a));
        const auto expected = sorted(spectrum);
        for (std::size_t k = 0; k < spectrum.size(); ++k) EXPECT_NEAR(eig.values[k], expected[k], 1e-13);
    }
}

TEST(SymmetricEigenTridiagonal, ZeroAndDiagonalMatricesAreExact) {
    const auto none = pt::symmetric_eigen_tridiagonal(pt::Matrix(0, 0));
    EXPECT_TRUE(none.values.empty());
    EXPECT_EQ(none.vectors.rows, 0u);

    for (std::size_t n : {1u, 4u, 15u}) {
        const auto zero = pt::symmetric_eigen_tridiagonal(pt::Matrix(n, n));
        // A tolerance of 0.0 demands the same values as the Jacobi solver, with no rounding
        // difference at all.
        expect_decomposition(pt::Matrix(n, n), zero, 0.0);
        for (double v : zero.values) EXPECT_EQ(v, 0.0);
    }

    // The entries are unordered, differ widely in magnitude and are all distinct, so each
    // eigenvalue can be traced back to one position. The smallest, -1e12, comes first in the
    // result and belongs to index 5.
    const std::vector<double> diagonal{3.5, -1.0, 1e-300, 0.0, 7.25, -1e12, 2.0};
    const std::size_t n = diagonal.size();
    pt::Matrix a(n, n);
    for (std::size_t i = 0; i < n; ++i) a(i, i) = diagonal[i];
    const auto eig = pt::symmetric_eigen_tridiagonal(a);
    EXPECT_EQ(eig.values, sorted(diagonal));
    for (std::size_t k = 0; k < n; ++k) {
        // The unit vector of the diagonal entry holding this eigenvalue.
        const std::size_t at = static_cast<std::size_t>(
            std::find(diagonal.begin(), diagonal.end(), eig.values[k]) - diagonal.begin());
        // An eigenvector's sign is free, hence fabs. If an eigenvalue were not found, at would
        // equal n and no entry would be expected to be 1.
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(std::fabs(eig.vectors(i, k)), i == at ? 1.0 : 0.0);
    }
}

// D C D with D spanning 1e6 .. 1e-6: entries from 1e12 down to 1e-12 in any
// row order. The small eigenvalues are determined to high relative accuracy
// by the data; the Jacobi method finds them so, and so must this solver.
TEST(SymmetricEigenTridiagonal, GradedMatricesKeepSmallEigenvaluesAccurate) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> u(-0.4, 0.4);
    for (std::size_t n : {2u, 6u, 15u}) {
        for (int trial = 0; trial < 10; ++trial) {
            SCOPED_TRACE(testing::Message() << "n " << n << " trial " << trial);
            std::vector<double> d(n);
            for (std::size_t i = 0; i < n; ++i) {
                // Runs from 1e6 at i = 0 to 1e-6 at i = n - 1, each step a factor of 10^2.4 for n
                // = 6. The division needs n of at least 2.
                d[i] = std::pow(10.0, 6.0 - 12.0 * static_cast<double>(i) / static_cast<double>(n - 1));
            }
            std::shuffle(d.begin(), d.end(), rng);
            pt::Matrix a(n, n);
            for (std::size_t i = 0; i < n; ++i) {
                a(i, i) = d[i] * d[i];
                // C has a unit diagonal and off-diagonal entries of at most 0.4 / n in size, so
                // each row's off-diagonal sum stays below 0.4 and C's eigenvalues lie between 0.6
                // and 1.4. That makes A positive definite, with its small eigenvalues well
                // determined.
                for (std::size_t j = 0; j < i; ++j) a(i, j) = a(j, i) = d[i] * u(rng) / static_cast<double>(n) * d[j];
            }
            const auto eig = pt::symmetric_eigen_tridiagonal(a);
            expect_decomposition(a, eig, 1e-13 * norm_frobenius(a));
            const auto reference = sorted(pt::symmetric_eigen_dynamic(a).values);
            for (std::size_t k = 0; k < n; ++k) {
                // The check above allows about 0.1 for a norm near 1e12, which says nothing of an
                // eigenvalue near 1e-12. This one scales with the eigenvalue itself: 1e-9 of 1e-12
                // is 1e-21.
                EXPECT_NEAR(eig.values[k], reference[k], 1e-9 * std::fabs(reference[k])) << "eigenvalue " << k;
            }
        }
    }

    // The two extremes side by side. Uncoupled they are found exactly; once
    // both smaller entries couple to the large one, the reduction mixes them
    // and the smallest eigenvalue is only as accurate as n eps |A| (the
    // Jacobi method keeps its relative accuracy there).
    for (const double coupling : {0.0, 1e-6, 0.5}) {
        SCOPED_TRACE(testing::Message() << "coupling " << coupling);
        pt::Matrix a(3, 3);
        a(0, 0) = 1e-12;
        a(1, 1) = 1e12;
        a(2, 2) = 1.0;
        a(0, 1) = a(1, 0) = coupling;
        a(1, 2) = a(2, 1) = coupling;
        const auto eig = pt::symmetric_eigen_tridiagonal(a);
        expect_decomposition(a, eig, 1e-13 * norm_frobenius(a));
        if (coupling == 0.0) {
            EXPECT_EQ(eig.values, (std::vector<double>{1e-12, 1.0, 1e12}));
        }
    }
}

TEST(SymmetricEigenTridiagonal, EigenvaluesAloneAreTheSameBits) {
    std::mt19937_64 rng(3);
    for (std::size_t n : {1u, 2u, 7u, 15u, 21u}) {
        const pt::Matrix a = random_symmetric(n, rng);
        // Vector equality has no tolerance, so the values-only routine must reach the same results
        // as the full one, rounding included.
        EXPECT_EQ(pt::symmetric_eigenvalues_tridiagonal(a), pt::symmetric_eigen_tridiagonal(a).values) << "n " << n;
    }
    EXPECT_TRUE(pt::symmetric_eigenvalues_tridiagonal(pt::Matrix(0, 0)).empty());
}
