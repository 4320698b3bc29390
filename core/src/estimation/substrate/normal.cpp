#include "estimation/substrate/normal.hpp"

#include <cmath>

namespace veldrian_core::estimation::substrate::normal {

bool CovarianceBlock::block_weight(std::span<const double> own, std::span<const double> reference,
                                   BlockFoldScratch& scratch) {
    const std::size_t n = own.size();
    auto& w = scratch.weight;
    const double b = own[0];
    bool equal = true;
    for (std::size_t j = 0; j < n && equal; ++j) equal = own[j] == b && reference[j] == b;
    if (equal) {
        // The inverse of b (I + 1 1^T) in closed form: the common case of the
        // constant stochastic model needs no inversion.
        const double np1 = static_cast<double>(n) + 1.0;
        const double diagonal = (1.0 + (-1.0 / np1)) * (1.0 / b);
        const double off = -1.0 / (np1 * b);
        w.resize(n * n);
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t k = 0; k < n; ++k) w[j * n + k] = j == k ? diagonal : off;
        }
        return true;
    }
    const double r = reference[0];
    // Elevation-dependent weights make the own variances differ, but C is
    // still a positive diagonal plus r 1 1^T: Sherman-Morrison inverts it in
    // O(n^2) with no pivoting, every term of one sign and a denominator of at
    // least one.
    bool rank_one = std::isfinite(r) && r >= 0.0;
    for (std::size_t j = 0; j < n && rank_one; ++j) {
        rank_one = reference[j] == r && std::isfinite(own[j]) && own[j] > 0.0;
    }
    if (rank_one) {
        auto& d = scratch.covariance;  // 1 / own here; C itself is never formed
        d.resize(n);
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            d[j] = 1.0 / own[j];
            sum += d[j];
        }
        const double f = r / (1.0 + r * sum);
        if (std::isfinite(f)) {
            w.resize(n * n);
            for (std::size_t j = 0; j < n; ++j) {
                for (std::size_t k = 0; k < n; ++k) w[j * n + k] = (j == k ? d[j] : 0.0) - f * d[j] * d[k];
            }
            return true;
        }
    }
    auto& c = scratch.covariance;
    c.resize(n * n);
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < n; ++k) c[j * n + k] = j == k ? r + own[j] : r;
    }
    return astro::math::linear::invert_flat_first_tie_into(c, n, w, scratch.inverse);
}

void CovarianceBlock::accumulate(std::span<const double* const> design, std::span<const double> y,
                                 std::span<double> normal, std::span<double> rhs, BlockFoldScratch& scratch) {
    const std::size_t n = design.size();
    const std::size_t m = rhs.size();
    const auto& w = scratch.weight;
    auto& u = scratch.weighted_residual;
    u.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (std::size_t k = 0; k < n; ++k) s += w[j * n + k] * y[k];
        u[j] = s;
    }
    // Double-difference designs are mostly zeros. A sum that starts at +0 is
    // never -0 and is left exactly as it is by a ±0 term, so dropping the
    // terms whose design entry is zero changes no bit, as long as the factor
    // it meets is finite (0·∞ is NaN): checked once per factor matrix.
    auto& nonzero = scratch.nonzero_rows;
    nonzero.resize(n);
    const auto rows_of_column = [&](std::size_t k) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (design[i][k] != 0.0) nonzero[count++] = i;
        }
        return count;
    };
    const auto all_finite = [](std::span<const double> v) {
        for (double x : v) {
            if (!std::isfinite(x)) return false;
        }
        return true;
    };
    // (W H)[l][k] = sum_i W[l][i] H_i[k], formed before it meets H_l[j].
    auto& wh = scratch.weighted_design;
    wh.resize(n * m);
    const bool sparse_w = all_finite({w.data(), n * n});
    for (std::size_t k = 0; k < m; ++k) {
        if (sparse_w) {
            const std::size_t count = rows_of_column(k);
            for (std::size_t l = 0; l < n; ++l) {
                double s = 0.0;
                for (std::size_t t = 0; t < count; ++t) s += w[l * n + nonzero[t]] * design[nonzero[t]][k];
                wh[l * m + k] = s;
            }
        } else {
            for (std::size_t l = 0; l < n; ++l) {
                double s = 0.0;
                for (std::size_t i = 0; i < n; ++i) s += w[l * n + i] * design[i][k];
                wh[l * m + k] = s;
            }
        }
    }
    const bool sparse_wh = all_finite({wh.data(), n * m});
    for (std::size_t j = 0; j < m; ++j) {
        if (sparse_wh) {
            const std::size_t count = rows_of_column(j);
            for (std::size_t k = 0; k < m; ++k) {
                double s = 0.0;
                for (std::size_t t = 0; t < count; ++t) s += design[nonzero[t]][j] * wh[nonzero[t] * m + k];
                normal[j * m + k] += s;
            }
        } else {
            for (std::size_t k = 0; k < m; ++k) {
                double s = 0.0;
                for (std::size_t l = 0; l < n; ++l) s += design[l][j] * wh[l * m + k];
                normal[j * m + k] += s;
            }
        }
    }
    for (std::size_t j = 0; j < m; ++j) {
        double s = 0.0;
        for (std::size_t k = 0; k < n; ++k) s += design[k][j] * u[k];
        rhs[j] += s;
    }
}

}  // namespace veldrian_core::estimation::substrate::normal
