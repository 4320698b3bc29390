// The positive-semidefinite test and the reprojection decide as the cyclic
// Jacobi method does, on the singular, nearly singular and strongly graded
// covariances where a faster solver could tip a verdict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "astro/math/portable.hpp"
#include "fusion/state.hpp"

namespace fs = veldrian_core::fusion::state;
namespace pt = veldrian_core::astro::math::portable;
using fs::Matrix;
using fs::Vector;

namespace {

// The decisions written out with the Jacobi decomposition: refusal when an
// eigenvalue lies below minus its tolerance; the reprojection's rebuilt
// matrix (nullopt when it refuses).
bool jacobi_verdict(const Matrix& m) {
    const std::size_t n = m.size();
    // The largest absolute entry makes the asymmetry bound below relative, so a covariance is
    // judged the same way whatever its overall size.
    double a = 0.0;
    for (const auto& row : m) {
        for (double x : row) a = std::max(a, std::fabs(x));
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // For n = 3 and a largest entry of 1, a mirrored pair may differ by 3 * 2^-45, about
            // 8.5e-14; beyond that the matrix is refused before any decomposition.
            if (std::fabs(m[i][j] - m[j][i]) > static_cast<double>(n) * 0x1p-45 * a) return false;
        }
    }
    const auto eig = pt::symmetric_eigen_dynamic(fs::dmatrix_from_rows(m));
    for (std::size_t k = 0; k < n; ++k) {
        // The tolerance comes from the fusion library for each eigenpair, so a change there moves
        // this reference verdict too.
        if (eig.values[k] < -fs::covariance_eigenvalue_tolerance(m, eig.vectors, k)) return false;
    }
    return true;
}

// Takes m by value because symmetrising works in place; the caller's matrix stays as it was.
std::optional<Matrix> jacobi_reprojection(Matrix m) {
    const std::size_t n = m.size();
    fs::symmetrize_in_place(m);
    const auto eig = pt::symmetric_eigen_dynamic(fs::dmatrix_from_rows(m));
    for (std::size_t k = 0; k < n; ++k) {
        if (eig.values[k] < -fs::covariance_eigenvalue_tolerance(m, eig.vectors, k)) return std::nullopt;
    }
    Matrix out(n, Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t k = 0; k < n; ++k) {
                // Column k of the vectors belongs to values[k]. An accepted eigenvalue of -1e-17
                // is clipped to 0 and adds nothing to the sum.
                out[i][j] += eig.vectors(i, k) * std::max(eig.values[k], 0.0) * eig.vectors(j, k);
            }
        }
    }
    fs::symmetrize_in_place(out);
    // Rounding in the rebuild can bring back a slightly negative eigenvalue, so the result must
    // pass the same verdict as an input.
    if (!jacobi_verdict(out)) return std::nullopt;
    return out;
}

// Q diag(spectrum) Q^T for a random orthogonal Q, then D (.) D with the
// scales d (entries d_i d_j m_ij), symmetrised exactly.
Matrix covariance(const std::vector<double>& spectrum, const std::vector<double>& d, std::mt19937_64& rng) {
    const std::size_t n = spectrum.size();
    std::normal_distribution<double> g(0.0, 1.0);
    pt::Matrix s(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j <= i; ++j) s(i, j) = s(j, i) = g(rng);
    }
    // Eigenvectors of a real symmetric matrix can be chosen orthonormal, so decomposing a random
    // one yields Q; its eigenvalues are dropped.
    const pt::Matrix q = pt::symmetric_eigen_dynamic(s).vectors;
    Matrix m(n, Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t k = 0; k < n; ++k) m[i][j] += q(i, k) * spectrum[k] * q(j, k);
            // Scaling must wait until the sum over k is complete. In exact arithmetic it keeps the
            // signs of the eigenvalues while changing their sizes.
            m[i][j] *= d[i] * d[j];
        }
    }
    fs::symmetrize_in_place(m);
    return m;
}

std::vector<double> scales(std::size_t n, double decades, std::mt19937_64& rng) {
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The exponents are evenly spaced: n = 3 with 6 decades gives 1000, 1 and 0.001. n must be
        // at least 2, since n - 1 is the divisor.
        d[i] = std::pow(10.0, decades / 2 - decades * static_cast<double>(i) / static_cast<double>(n - 1));
    }
    std::shuffle(d.begin(), d.end(), rng);
    return d;
}

double max_abs_difference(const Matrix& a, const Matrix& b) {
    double out = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < a.size(); ++j) out = std::max(out, std::fabs(a[i][j] - b[i][j]));
    }
    return out;
}

}  // namespace

// Builds each matrix from a chosen spectrum, then compares verdict, refusal and rebuilt entries
// with the Jacobi reference. The seed is fixed, and every draw comes from the one generator, so
// adding a draw changes all later matrices.
TEST(CovarianceVerdicts, AgreeWithTheJacobiMethod) {
    std::mt19937_64 rng(831);
    std::uniform_real_distribution<double> u(0.05, 3.0);
    int refused = 0;
    int accepted = 0;
    for (std::size_t n : {3u, 15u, 21u}) {
        for (double decades : {0.0, 6.0, 12.0}) {
            for (std::size_t rank : {std::size_t{1}, n / 2, n - 1, n}) {
                // The last eigenvalue: zero-free, exactly zero, within
                // rounding of zero, or clearly negative.
                for (double tail : {0.0, 1e-17, -1e-17, -1e-15, -1e-6}) {
                    // At full rank no slot is left for a tail, so one pass is enough.
                    if (rank == n && tail != 0.0) continue;
                    SCOPED_TRACE(testing::Message() << "n " << n << " decades " << decades << " rank " << rank
                                                    << " tail " << tail);
                    std::vector<double> spectrum(n, 0.0);
                    for (std::size_t k = 0; k < rank; ++k) spectrum[k] = u(rng);
                    if (rank < n) spectrum[n - 1] = tail;
                    const Matrix m = covariance(spectrum, scales(n, decades, rng), rng);

                    const bool expected = jacobi_verdict(m);
                    EXPECT_EQ(*fs::covariance_is_positive_semidefinite(m), expected);
                    (expected ? accepted : refused) += 1;

                    // The reprojection overwrites its argument, so it works on a copy and m stays
                    // available for the scale below.
                    Matrix p = m;
                    const auto reference = jacobi_reprojection(m);
                    const auto done = fs::reproject_covariance_psd(p, "x");
                    ASSERT_EQ(done.has_value(), reference.has_value());
                    if (!done) {
                        EXPECT_EQ(done.error(), fs::FusionError::non_positive_semidefinite("x"));
                        continue;
                    }
                    EXPECT_TRUE(jacobi_verdict(p));
                    double scale = 0.0;
                    for (const auto& row : m) {
                        for (double x : row) scale = std::max(scale, std::fabs(x));
                    }
                    // The bound is relative to the largest entry of m, not to each entry on its
                    // own.
                    EXPECT_LE(max_abs_difference(p, *reference), 1e-12 * scale);
                }
            }
        }
    }
    // Both outcomes were exercised.
    EXPECT_GT(refused, 0);
    // Two verdicts that were both constant would agree everywhere; requiring both counts to be
    // positive rules that out.
    EXPECT_GT(accepted, 0);
}
