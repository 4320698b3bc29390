/*
 * Sums the weighted squares of a position's residuals and compares the sum with a chi-square
 * quantile to decide whether a fault is present. Both raim and raim_for_solution only gather
 * satellites, residuals, variances and a clock count, then hand them to raim_checked, which does
 * the checking and the arithmetic. Nothing is kept between calls. Unusable input comes back as a
 * QualityError, while too few satellites is an ordinary result with testable left false.
 */
#include "quality/raim.hpp"

#include <bitset>
#include <climits>
#include <cmath>
#include <limits>

#include "quality/chi_square.hpp"
#include "validate/numbers.hpp"

namespace veldrian_core::quality {

std::size_t distinct_systems(std::span<const std::string> satellites) {
    std::bitset<256> seen;
    for (const auto& s : satellites) {
        // The cast matters where char is signed: a byte above 127 would otherwise become a huge
        // index and make set throw. "G07", "G12" and "E03" give 2.
        if (!s.empty()) seen.set(static_cast<unsigned char>(s.front()));
    }
    return seen.count();
}

std::expected<RaimResult, QualityError> raim_checked(std::span<const std::string> used_sats,
                                                     std::span<const double> residuals_m,
                                                     std::optional<std::span<const double>> variances_m2,
                                                     const RaimOptions& options,
                                                     std::optional<std::int64_t> clock_count_override) {
    const double p_fa = options.p_fa;
    if (!std::isfinite(p_fa) || !(p_fa > 0.0) || !(p_fa < 1.0)) {
        return std::unexpected(QualityError::InvalidProbability);
    }
    const auto* by_satellite = std::get_if<RaimWeights::BySatellite>(&options.weights.kind);
    if (by_satellite) {
        // The whole map is checked, so a bad weight refuses the call even when its satellite is
        // not among used_sats.
        for (const auto& [sat, w] : by_satellite->weights) {
            if (!std::isfinite(w) || !(w > 0.0)) return std::unexpected(QualityError::InvalidWeight);
        }
    }
    if (residuals_m.size() != used_sats.size()) return std::unexpected(QualityError::InvalidResiduals);
    for (double r : residuals_m) {
        if (!std::isfinite(r)) return std::unexpected(QualityError::InvalidResiduals);
    }
    const bool by_solution = std::holds_alternative<RaimWeights::Solution>(options.weights.kind);
    std::span<const double> variances;
    // Variances are looked at only under Solution weighting; with the other kinds, missing or
    // malformed ones are ignored.
    if (by_solution) {
        if (!variances_m2) return std::unexpected(QualityError::MissingVariances);
        variances = *variances_m2;
        if (variances.size() != used_sats.size()) return std::unexpected(QualityError::InvalidVariance);
        for (double v : variances) {
            if (!std::isfinite(v) || !(v > 0.0)) return std::unexpected(QualityError::InvalidVariance);
        }
    }
    std::int64_t clocks = 0;
    if (clock_count_override) {
        if (*clock_count_override <= 0) return std::unexpected(QualityError::InvalidSystemCount);
        clocks = *clock_count_override;
    } else {
        clocks = static_cast<std::int64_t>(distinct_systems(used_sats));
    }

    RaimResult out;
    double statistic = 0.0;
    // Starting below zero lets the first satellite become the worst one even if its residual is 0.
    // The strict comparison further down keeps the earlier satellite on a tie.
    double worst = -1.0;
    for (std::size_t i = 0; i < used_sats.size(); ++i) {
        const double r = residuals_m[i];
        double z = r;
        double contribution = r * r;
        // A residual of 6 m with variance 4 gives z = 3 and contributes 9; a weight of 0.25 gives
        // the same pair.
        if (by_solution) {
            z = r / std::sqrt(variances[i]);
            contribution = z * z;
        } else if (by_satellite) {
            const auto found = by_satellite->weights.find(used_sats[i]);
            const double w = found == by_satellite->weights.end() ? 1.0 : found->second;
            z = r * std::sqrt(w);
            contribution = w * r * r;
        }
        // Finite inputs can still carry a residual's square, its weighting or
        // the sum past the doubles; that is refused with the input that
        // carries it, as a non-finite one is.
        if (validate::overflowed(contribution) || validate::overflowed(z)) {
            // The residual is blamed when its plain square already overflows, as with 1e200. With
            // 1e100 and a variance of 1e-200 the square still fits but z * z does not, so the
            // variance is blamed.
            if (!(by_solution || by_satellite) || validate::overflowed(r * r)) {
                return std::unexpected(QualityError::InvalidResiduals);
            }
            return std::unexpected(by_solution ? QualityError::InvalidVariance : QualityError::InvalidWeight);
        }
        statistic = statistic + contribution;
        if (validate::overflowed(statistic)) return std::unexpected(QualityError::InvalidResiduals);
        // A satellite listed twice keeps only its last z here, though both entries count in the
        // statistic and in dof.
        out.normalized_residuals.insert_or_assign(used_sats[i], z);
        if (std::fabs(z) > worst) {
            worst = std::fabs(z);
            out.worst_sat = used_sats[i];
        }
    }
    out.test_statistic = statistic;
    // In 128 bits: a clock count near the 64-bit limit must not wrap.
    const __int128 dof = static_cast<__int128>(used_sats.size()) - (static_cast<__int128>(clocks) + 3);
    out.dof = dof < std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::min()
                                                             : static_cast<std::int64_t>(dof);
    // Four satellites with one clock give 4 - (1 + 3) = 0, so the result leaves without a
    // threshold but with its statistic, residuals and worst satellite filled in. Returning here
    // also keeps the unsigned cast below from seeing a negative value.
    if (out.dof <= 0) return out;
    const auto threshold = chi2_inv(static_cast<std::uint64_t>(out.dof), 1.0 - p_fa);
    if (!threshold) return std::unexpected(threshold.error());
    out.threshold = *threshold;
    out.testable = true;
    out.fault_detected = statistic > *threshold;
    return out;
}

std::expected<RaimResult, QualityError> raim(const RaimInput& input, const RaimOptions& options) {
    std::optional<std::span<const double>> variances;
    if (input.variances_m2) variances = std::span<const double>(*input.variances_m2);
    return raim_checked(input.used_sats, input.residuals_m, variances, options, options.n_systems);
}

std::expected<RaimResult, QualityError> raim_for_solution(const RaimSolution& solution, const RaimOptions& options) {
    const std::vector<std::string> sats = solution.raim_used_sats();
    std::optional<std::int64_t> clocks = options.n_systems;
    if (!clocks) {
        // The solution's count goes in as an override, so a solution reporting zero clocks is
        // refused with InvalidSystemCount.
        const std::size_t own = solution.raim_receiver_clock_count();
        clocks = own > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())
                     ? std::numeric_limits<std::int64_t>::max()
                     : static_cast<std::int64_t>(own);
    }
    return raim_checked(sats, solution.raim_residuals_m(), solution.raim_pseudorange_variances_m2(), options, clocks);
}

}  // namespace veldrian_core::quality
