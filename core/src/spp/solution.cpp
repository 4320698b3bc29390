/*
 * Turns the last iterate and the final satellite set of a solve into the reported result.
 * finish_solution unpacks position and clocks, computes DOP, takes the singular values of the
 * weighted design for a rank check, derives the covariance, and only then moves the vectors of the
 * set into the answer. geometry_quality_for grades the geometry from those numbers. Deficient
 * rank, a missing DOP or a missing covariance ends in a degenerate error instead of a partly
 * filled solution.
 */
#include "spp/solution.hpp"

#include <cmath>

#include "astro/math/least_squares.hpp"
#include "astro/math/portable.hpp"

namespace veldrian_core::spp {

std::string_view termination_status_label(TerminationStatus status) {
    switch (status) {
        case TerminationStatus::GradientTolerance: return "gradient_tolerance";
        case TerminationStatus::CostTolerance: return "cost_tolerance";
        case TerminationStatus::StepTolerance: return "step_tolerance";
        case TerminationStatus::MaxEvaluations: return "max_evaluations";
        case TerminationStatus::SelectionSettled: return "selection_settled";
        case TerminationStatus::OuterBudgetExhausted: return "outer_budget_exhausted";
        case TerminationStatus::OuterOscillation: return "outer_oscillation";
    }
    // Reached only by a value outside the enumerators, which a cast can produce. With no default
    // in the switch, a compiler can still warn when an enumerator is added without a label.
    return "selection_settled";
}

// Tokens keep the order of used_sats, so token i belongs to residual i and variance i.
std::vector<std::string> ReceiverSolution::raim_used_sats() const {
    std::vector<std::string> out;
    out.reserve(used_sats.size());
    for (const auto& s : used_sats) out.push_back(s.token());
    return out;
}

quality::GeometryQuality geometry_quality_for(std::uint64_t rank, double condition_number, double gdop,
                                              std::int64_t redundancy) {
    quality::GeometryQuality q;
    q.rank = rank;
    q.condition_number = condition_number;
    q.gdop = gdop;
    q.redundancy = static_cast<std::int32_t>(redundancy);
    // Four satellites with one clock give 4 - 1 - 3 = 0: nothing is left over to check the fit.
    // The early return leaves the two flags below at their defaults.
    if (redundancy <= 0) {
        q.tier = quality::ObservabilityTier::ZeroRedundancy;
        return q;
    }
    // The finiteness tests are needed because NaN compares false with any limit and would
    // otherwise pass as nominal. The limits are strict, so a GDOP of exactly 10.0 is still
    // nominal.
    const bool weak = !std::isfinite(condition_number) || condition_number > 1e8 || !std::isfinite(gdop) || gdop > 10.0;
    q.tier = weak ? quality::ObservabilityTier::Weak : quality::ObservabilityTier::Nominal;
    q.raim_checkable = true;
    q.covariance_validated = true;
    return q;
}

std::expected<ReceiverSolution, SppError> finish_solution(const IterateState& iterate, FinalSet set,
                                                          const SolveInputs& inputs, bool with_geodetic,
                                                          std::uint8_t frame_recipe, const FinishCounters& counters) {
    const auto systems = clock_systems(set.used, inputs.qzss_clock);
    const auto p = iterate.parameters(systems);
    const std::size_t n = p.size();
    ReceiverSolution out;
    out.position_m = {p[0], p[1], p[2]};
    // Parameters are x, y, z and then one clock per system in metres, hence the division. The
    // first system's clock doubles as the receiver clock.
    out.rx_clock_s = n > 3 ? p[3] / kSpeedOfLight : 0.0;
    for (std::size_t i = 0; i < systems.size(); ++i) out.system_clocks_s.emplace_back(systems[i], p[3 + i] / kSpeedOfLight);
    // Computed even when the caller does not want it reported, because DOP and covariance below
    // need the receiver's geodetic position.
    const auto g = estimation::substrate::frames::geodetic_from_ecef(frame_recipe, out.position_m);
    if (with_geodetic) out.geodetic = g;
    const frame::Wgs84Geodetic receiver{g.lat_rad, g.lon_rad, g.height_m};

    const auto columns = clock_columns(set.used, systems, inputs.qzss_clock);
    std::vector<dop::LineOfSight> los;
    los.reserve(set.used.size());
    for (const auto& e : set.line_of_sight) los.push_back({e});
    // Unit weights make DOP describe geometry alone; the measurement weights enter through the
    // design matrix and the covariance.
    const std::vector<double> unit(set.used.size(), 1.0);
    if (systems.size() <= 1) {
        auto d = dop::dop_with_convention(los, unit, receiver, dop::EnuConvention::GeodeticNormal);
        if (d) {
            d->system_tdops = {{systems.empty() ? GnssSystem::Gps : systems[0], d->tdop}};
            out.dop = std::move(*d);
        }
    } else {
        std::vector<std::size_t> clock_index;
        clock_index.reserve(columns.size());
        // Columns count from the start of the parameter vector, while dop_multi counts clocks from
        // zero: column 3 becomes 0, column 5 becomes 2.
        for (std::size_t c : columns) clock_index.push_back(c - 3);
        auto d = dop::dop_multi(los, clock_index, systems, systems.size(), unit, receiver);
        if (d) out.dop = std::move(*d);
    }

    const auto design = weighted_design(set.line_of_sight, columns, n, set.weights);
    if (!design) return std::unexpected(SppError::degenerate());
    astro::math::portable::Matrix matrix(set.used.size(), n);
    for (std::size_t i = 0; i < set.used.size(); ++i) {
        for (std::size_t j = 0; j < n; ++j) matrix(i, j) = (*design)[i * n + j];
    }
    const auto singular = astro::math::portable::svd(matrix);
    std::vector<double> values;
    values.reserve(singular.size());
    for (const auto& s : singular) values.push_back(s.value);
    const auto [rank, condition] =
        astro::math::least_squares::singular_value_diagnostics(values, set.used.size(), n);
    // A DOP failure above only leaves out.dop empty; it becomes an error here, ahead of the
    // dereference further down.
    if (rank < n || !out.dop) return std::unexpected(SppError::degenerate());
    const auto covariance = spp_position_covariance(set.line_of_sight, columns, n, set.weights, receiver);
    if (!covariance) return std::unexpected(SppError::degenerate());
    // Both sizes are cast before subtracting, so a shortfall goes negative instead of wrapping.
    // Seven satellites on two systems give 7 - 2 - 3 = 2.
    const std::int64_t redundancy =
        static_cast<std::int64_t>(set.used.size()) - static_cast<std::int64_t>(systems.size()) - 3;

    out.geometry_quality = geometry_quality_for(rank, condition, out.dop->gdop, redundancy);
    out.position_covariance_ecef_m2 = covariance->ecef_m2;
    out.position_covariance_enu_m2 = covariance->enu_m2;
    out.status = counters.status;
    out.converged = counters.status == TerminationStatus::SelectionSettled;
    out.iterations = counters.iterations;
    out.outer_iterations = counters.outer_iterations;
    out.used_count = set.used.size();
    out.redundancy = redundancy;
    out.raim_checkable = redundancy > 0;
    out.corrections = inputs.corrections;
    out.robust_scale_m = counters.robust_scale_m;
    out.system_tdops = out.dop->system_tdops;
    // The moves come last because the design, the covariance and used_count all read these
    // vectors.
    out.residuals_m = std::move(set.residuals_m);
    out.pseudorange_variances_m2 = std::move(set.variances_m2);
    out.weights = std::move(set.weights);
    out.used_sats = std::move(set.used);
    out.rejected_sats = std::move(set.rejected);
    out.clock_systems = systems;
    return out;
}

}  // namespace veldrian_core::spp
