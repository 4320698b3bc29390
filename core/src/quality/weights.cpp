/*
 * Computes a pseudorange variance from elevation and, if selected, C/N0, and builds per-satellite
 * tables from it. Both tables share one loop that calls pseudorange_variance for each entry and
 * differ only in the function applied to the variance, so an entry refused for one is refused for
 * the other.
 */
#include "quality/weights.hpp"

#include <cmath>

#include "astro/math/elementary.hpp"

namespace veldrian_core::quality {

namespace {

namespace m = astro::math;

constexpr double kDegToRad = 0.017453292519943295;

bool finite_non_negative(double v) { return std::isfinite(v) && v >= 0.0; }

template <typename Value>
std::map<std::string, double> table(std::span<const WeightEntry> entries, const PseudorangeVarianceOptions& options,
                                    Value value) {
    std::map<std::string, double> out;
    for (const auto& entry : entries) {
        // The copy keeps one entry's C/N0 and model from carrying over to the next entry.
        PseudorangeVarianceOptions own = options;
        if (entry.cn0_dbhz) {
            own.cn0_dbhz = entry.cn0_dbhz;
            own.model = PseudorangeVarianceModel::ElevationCn0;
        }
        const auto variance = pseudorange_variance(entry.elevation_deg, own);
        // A refused entry does not erase an earlier value stored for the same satellite.
        if (!variance) continue;
        out.insert_or_assign(entry.satellite_id, value(*variance));
    }
    return out;
}

}  // namespace

std::expected<double, QualityError> pseudorange_variance(double elevation_deg,
                                                         const PseudorangeVarianceOptions& options) {
    if (!std::isfinite(elevation_deg) || std::fabs(elevation_deg) > 90.0) {
        return std::unexpected(QualityError::InvalidElevation);
    }
    if (!finite_non_negative(options.a_m) || !finite_non_negative(options.b_m) ||
        !finite_non_negative(options.cn0_scale_m2)) {
        return std::unexpected(QualityError::InvalidParameter);
    }
    double variance = options.a_m * options.a_m;
    // With b_m at zero the elevation term is skipped, so the horizon is accepted; otherwise a zero
    // sine makes the term infinite and the elevation is refused.
    if (options.b_m != 0.0) {
        // At 30 degrees the sine is 0.5, so the default 0.3 m terms give 0.09 + 0.09 / 0.25 = 0.45
        // m^2.
        const double s = m::sin(elevation_deg * kDegToRad);
        const double term = options.b_m * options.b_m / (s * s);
        if (!std::isfinite(term)) return std::unexpected(QualityError::InvalidElevation);
        variance = variance + term;
    }
    if (options.model == PseudorangeVarianceModel::ElevationCn0) {
        if (!options.cn0_dbhz) return std::unexpected(QualityError::MissingCn0);
        const double cn0 = *options.cn0_dbhz;
        if (!finite_non_negative(cn0)) return std::unexpected(QualityError::InvalidParameter);
        variance = variance + options.cn0_scale_m2 * m::pow(10.0, -cn0 / 10.0);
    }
    // Terms that are all zero add up to a zero variance, which is refused because weight_vector
    // divides by it.
    if (!std::isfinite(variance) || !(variance > 0.0)) return std::unexpected(QualityError::InvalidParameter);
    return variance;
}

std::map<std::string, double> weight_vector(std::span<const WeightEntry> entries,
                                            const PseudorangeVarianceOptions& options) {
    return table(entries, options, [](double variance) { return 1.0 / variance; });
}

std::map<std::string, double> sigmas(std::span<const WeightEntry> entries, const PseudorangeVarianceOptions& options) {
    return table(entries, options, [](double variance) { return std::sqrt(variance); });
}

}  // namespace veldrian_core::quality
