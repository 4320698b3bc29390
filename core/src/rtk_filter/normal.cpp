/*
 * Folds each hold into the caller's normal equations in place, as one weighted observation of the
 * difference between two ambiguity columns.
 */
#include "rtk_filter/normal.hpp"

#include <algorithm>
#include <cmath>

namespace veldrian_core::rtk_filter::normal {

bool fold_hold_block_with_ambiguities(std::span<double> normal, std::span<double> rhs,
                                      std::span<const std::string> ids, std::span<const double> values,
                                      std::span<const Hold> holds, double weight) {
    if (holds.empty()) return true;
    if (ids.empty()) return false;
    // Rounding keeps an inexact root from truncating; 26 entries give n = 5, and 25 != 26 is
    // refused.
    const auto n = static_cast<std::size_t>(std::llround(std::sqrt(static_cast<double>(normal.size()))));
    if (n * n != normal.size()) return false;
    for (const auto& hold : holds) {
        const auto a = std::find(ids.begin(), ids.end(), hold.ambiguity_id);
        const auto b = std::find(ids.begin(), ids.end(), hold.reference_id);
        if (a == ids.end() || b == ids.end()) return false;
        const auto i = static_cast<std::size_t>(a - ids.begin());
        const auto j = static_cast<std::size_t>(b - ids.begin());
        const std::size_t ci = 3 + i;
        const std::size_t cj = 3 + j;
        // Tested before this hold writes anything, so a refused hold leaves no partial increments
        // of its own.
        if (ci >= n || cj >= n || i >= values.size() || j >= values.size()) return false;
        // d d^T with d = +1 at ci and -1 at cj (zero when ci == cj).
        if (ci != cj) {
            // Each row's increments cancel, so the pair's common level stays unconstrained.
            normal[ci * n + ci] += weight;
            normal[cj * n + cj] += weight;
            normal[ci * n + cj] -= weight;
            normal[cj * n + ci] -= weight;
        }
        if (!rhs.empty()) {
            // A hold of 2.0 over values 5.0 and 3.5 leaves r = 0.5; weight 4 then adds 2 at ci and
            // takes 2 from cj.
            const double r = hold.value_m - (values[i] - values[j]);
            const std::size_t m = std::min(rhs.size(), n);
            if (ci != cj) {
                if (ci < m) rhs[ci] += weight * r;
                if (cj < m) rhs[cj] -= weight * r;
            }
        }
    }
    return true;
}

}  // namespace veldrian_core::rtk_filter::normal
