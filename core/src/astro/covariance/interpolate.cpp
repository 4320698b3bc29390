/*
 * Factors covariances into lower Cholesky form and interpolates between two of them by blending
 * their factors. Working on factors keeps the result positive semidefinite up to rounding, because
 * it is rebuilt as L L^T. A covariance that is only semidefinite has its small eigenvalues raised
 * before factoring is tried again. The plain factorisation also serves positive_semidefinite6 as
 * its quick test.
 */
#include "astro/covariance/interpolate.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"
#include "astro/math/portable.hpp"

namespace veldrian_core::astro::covariance {

namespace {

namespace pm = veldrian_core::astro::math::portable;
namespace el = veldrian_core::astro::math;

constexpr double kFloor = 1e-9;

// V diag(lambda) V^T in the fixed summation order, so the repaired matrix
// has the same bits on every processor.
Matrix6 floored_rebuild(const Matrix6& p) {
    pm::PortableMatrix m(6, 6);
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 6; ++j) m(i, j) = pm::Portable(p[i][j]);
    }
    const auto eigen = pm::symmetric_eigen6(m);
    // For a largest variance of 4 the floor is 4e-9, so eigenvalues at or below that are raised to
    // it.
    const double floor = kFloor * covariance6_scale(p);
    pm::Fixed6 v{};
    pm::Fixed6 d{};
    pm::Fixed6 vt{};
    for (std::size_t k = 0; k < 6; ++k) {
        const double lambda = eigen.values[k].value;
        // A NaN eigenvalue fails the comparison and takes the floor.
        d[k * 6 + k] = lambda > floor ? lambda : floor;
        for (std::size_t i = 0; i < 6; ++i) {
            v[k * 6 + i] = eigen.vectors(i, k).value;   // column k of V
            vt[i * 6 + k] = eigen.vectors(i, k).value;  // row k of V^T
        }
    }
    const pm::Fixed6 rebuilt = pm::product_fixed(pm::product_fixed(v, d), vt);
    Matrix6 out{};
    for (std::size_t i = 0; i < 6; ++i) {
        // The flat arrays are stored by columns: entry (i, j) sits at j * 6 + i.
        for (std::size_t j = 0; j < 6; ++j) out[i][j] = rebuilt[j * 6 + i];
    }
    symmetrise6(out);
    return out;
}

}  // namespace

// Reads only the lower triangle, so any asymmetry goes unnoticed here. For a leading block [[4,
// 2], [2, 5]] the first column becomes 2, 1, the next pivot is 5 - 1 = 4 and its root 2.
std::optional<Matrix6> cholesky_lower(const Matrix6& matrix) {
    Matrix6 l{};
    for (std::size_t j = 0; j < 6; ++j) {
        for (std::size_t i = j; i < 6; ++i) l[i][j] = matrix[i][j];
    }
    for (std::size_t j = 0; j < 6; ++j) {
        for (std::size_t k = 0; k < j; ++k) {
            const double factor = -l[j][k];
            for (std::size_t i = j; i < 6; ++i) l[i][j] += factor * l[i][k];
        }
        const double pivot = l[j][j];
        // A zero, negative or NaN pivot ends the factorisation, so every diagonal entry of a
        // returned factor is positive.
        if (!(pivot > 0.0)) return std::nullopt;
        const double root = std::sqrt(pivot);
        l[j][j] = root;
        for (std::size_t i = j + 1; i < 6; ++i) l[i][j] /= root;
    }
    return l;
}

std::expected<Matrix6, Covariance6Error> cholesky_lower_with_floor(const Covariance6& covariance) {
    if (auto l = cholesky_lower(covariance.matrix())) return *l;
    // This factor belongs to the repaired matrix, so L L^T differs slightly from the covariance
    // passed in.
    if (auto l = cholesky_lower(floored_rebuild(covariance.matrix()))) return *l;
    return std::unexpected(Covariance6Error::NotFactorizable);
}

std::expected<Covariance6, Covariance6Error> interpolate_covariance_psd(const Covariance6& a, const Covariance6& b,
                                                                        double u) {
    if (!std::isfinite(u) || u < 0.0 || u > 1.0) {
        return std::unexpected(Covariance6Error::InvalidInterpolationParameter);
    }
    // The endpoints return their input untouched, before any factoring, so an all-zero covariance
    // is accepted there and no eigenvalue floor alters it.
    if (u == 0.0) return a;
    if (u == 1.0) return b;
    if (is_all_zero6(a.matrix()) || is_all_zero6(b.matrix())) {
        return std::unexpected(Covariance6Error::NotFactorizable);
    }
    const auto la = cholesky_lower_with_floor(a);
    if (!la) return std::unexpected(la.error());
    const auto lb = cholesky_lower_with_floor(b);
    if (!lb) return std::unexpected(lb.error());
    const double w = 1.0 - u;
    Matrix6 l{};
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const double from_a = w * (*la)[i][j];
            const double from_b = u * (*lb)[i][j];
            l[i][j] = from_a + from_b;
        }
        // Diagonals blend geometrically, which keeps them positive; the logarithm relies on the
        // positive pivots of both factors. Entries 1 and 4 at u = 0.5 give 2, where a linear blend
        // would give 2.5.
        const double log_a = w * el::log((*la)[i][i]);
        const double log_b = u * el::log((*lb)[i][i]);
        l[i][i] = el::exp(log_a + log_b);
    }
    Matrix6 p{};
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            double s = 0.0;
            // Stopping at j is enough, because l[j][k] is zero beyond the diagonal.
            for (std::size_t k = 0; k <= j; ++k) {
                const double term = l[i][k] * l[j][k];
                s += term;
            }
            p[i][j] = s;
            p[j][i] = s;
        }
    }
    return Covariance6::try_from_matrix(p);
}

}  // namespace veldrian_core::astro::covariance
