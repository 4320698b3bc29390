/*
 * Averages each mirrored pair of covariance entries before the integer search, so that the search
 * gets an exactly symmetric matrix whenever the input is square and not empty.
 */
#include "estimation/substrate/ambiguity.hpp"

namespace veldrian_core::estimation::substrate::ambiguity {

std::optional<Rows> symmetrized_square(const Rows& rows) {
    const std::size_t n = rows.size();
    if (n == 0) return std::nullopt;
    for (const auto& row : rows) {
        if (row.size() != n) return std::nullopt;
    }
    Rows out(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        out[i][i] = rows[i][i];
        // One computed value goes to both mirrored cells, so they match bit for bit: entries 2.0
        // and 4.0 both become 3.0.
        for (std::size_t j = i + 1; j < n; ++j) out[i][j] = out[j][i] = (rows[i][j] + rows[j][i]) * 0.5;
    }
    return out;
}

std::expected<ils::IlsResult, ils::IlsError> resolve_integer_lattice(std::span<const double> float_cycles,
                                                                     const Rows& covariance, double ratio_threshold) {
    if (auto sym = symmetrized_square(covariance)) return ils::lambda_ils_search(float_cycles, *sym, ratio_threshold);
    return ils::lambda_ils_search(float_cycles, covariance, ratio_threshold);
}

}  // namespace veldrian_core::estimation::substrate::ambiguity
