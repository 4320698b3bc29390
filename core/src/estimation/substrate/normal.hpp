// Folding a block of double-difference rows that share one reference
// satellite, with their full correlated covariance
// C = diag(own variances) + reference variance 1 1^T, into normal equations.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "astro/math/linear.hpp"

namespace veldrian_core::estimation::substrate::normal {

// Reusable caller buffers; every call resizes and overwrites them.
struct BlockFoldScratch {
    std::vector<double> weight;      // W = C^-1, n x n row-major
    std::vector<double> covariance;  // C, n x n
    std::vector<double> weighted_residual;  // u = W y
    std::vector<double> weighted_design;    // W H, n x m
    std::vector<std::size_t> nonzero_rows;  // members with a nonzero entry in one column
    astro::math::linear::FlatLinearScratch inverse;
};

struct CovarianceBlock {
    // `Row` offers `design` (at least m entries), `prefit_m`, `variance_m2`
    // (its own single-difference variance) and `reference_variance_m2`.
    // `normal` (m x m row-major) and `rhs` (m) are accumulated into. False,
    // with both untouched, when the block covariance cannot be inverted.
    template <typename Row>
    static bool fold_block_into(std::span<const Row> rows, std::span<const std::size_t> members,
                                std::span<double> normal, std::span<double> rhs, BlockFoldScratch& scratch);
    // W (into scratch.weight) from the members' variances; false when C
    // cannot be inverted.
    static bool block_weight(std::span<const double> own, std::span<const double> reference,
                             BlockFoldScratch& scratch);

private:
    // Steps after W: u, the normal matrix and the right-hand side, from the
    // members' designs (pointers to m values each) and residuals.
    static void accumulate(std::span<const double* const> design, std::span<const double> prefit,
                           std::span<double> normal, std::span<double> rhs, BlockFoldScratch& scratch);
};

// Member data gathered without allocating for blocks of up to this size.
inline constexpr std::size_t kBlockStackMembers = 64;

template <typename Row>
bool CovarianceBlock::fold_block_into(std::span<const Row> rows, std::span<const std::size_t> members,
                                      std::span<double> normal, std::span<double> rhs, BlockFoldScratch& scratch) {
    const std::size_t n = members.size();
    if (n == 0) return true;
    double own_stack[kBlockStackMembers], ref_stack[kBlockStackMembers], y_stack[kBlockStackMembers];
    const double* design_stack[kBlockStackMembers];
    std::vector<double> own_heap, ref_heap, y_heap;
    std::vector<const double*> design_heap;
    double* own = own_stack;
    double* ref = ref_stack;
    double* y = y_stack;
    const double** design = design_stack;
    if (n > kBlockStackMembers) {
        own_heap.resize(n);
        ref_heap.resize(n);
        y_heap.resize(n);
        design_heap.resize(n);
        own = own_heap.data();
        ref = ref_heap.data();
        y = y_heap.data();
        design = design_heap.data();
    }
    for (std::size_t j = 0; j < n; ++j) {
        const Row& row = rows[members[j]];
        own[j] = row.variance_m2;
        ref[j] = row.reference_variance_m2;
        y[j] = row.prefit_m;
        design[j] = row.design.data();
    }
    if (!block_weight({own, n}, {ref, n}, scratch)) return false;
    accumulate({design, n}, {y, n}, normal, rhs, scratch);
    return true;
}

}  // namespace veldrian_core::estimation::substrate::normal
