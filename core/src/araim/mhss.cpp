/*
 * Computes horizontal and vertical protection levels for one geometry by comparing the all-in-view
 * solution with one subset solution per fault hypothesis. araim drives it: it checks the inputs,
 * turns the support message into row models and weights, enumerates the hypotheses, and builds a
 * gain matrix for each by zeroing the weights of the excluded rows. Each solvable subset becomes a
 * monitored mode with a sigma, bias and threshold per axis; the prior of the others joins the
 * unmonitored probability. That total shrinks the risk budget handed to the per-axis solver. Row
 * order is shared by geometry, models, weights and gains throughout.
 */
#include "araim/mhss.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veldrian_core::araim {

namespace {

using Kind = AraimError::Kind;

AraimError err(Kind kind) { return AraimError::of(kind); }

bool probability_ok(double p) { return std::isfinite(p) && p >= 0.0 && p < 1.0; }

// The clock column a row uses, if the clock systems give it one.
std::optional<std::size_t> clock_column(std::span<const GnssSystem> clock_systems, GnssSystem system) {
    const auto find = [&](GnssSystem s) -> std::optional<std::size_t> {
        for (std::size_t j = 0; j < clock_systems.size(); ++j) {
            if (clock_systems[j] == s) return j;
        }
        return std::nullopt;
    };
    // An own clock column takes precedence; the GPS fallback applies only when the system is not
    // listed.
    if (auto j = find(system)) return j;
    if (system == GnssSystem::Qzss || system == GnssSystem::Sbas) return find(GnssSystem::Gps);
    return std::nullopt;
}

std::expected<void, AraimError> check_geometry(const AraimGeometry& g) {
    const std::size_t n_clock = g.clock_systems.size();
    // Three position unknowns plus one clock per system must be covered by at least as many rows:
    // two clock systems need five.
    if (n_clock == 0 || g.rows.size() < 3 + n_clock) return std::unexpected(err(Kind::InsufficientGeometry));
    for (std::size_t i = 0; i < n_clock; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            // clock_column returns the first match, so a repeated system would leave its second
            // column all zero and the solution singular.
            if (g.clock_systems[i] == g.clock_systems[j]) return std::unexpected(err(Kind::InsufficientGeometry));
        }
    }
    for (std::size_t i = 0; i < g.rows.size(); ++i) {
        const AraimRow& r = g.rows[i];
        // The error model is looked up by satellite id, while clocks and constellation exclusions
        // go by the row's system. Requiring them equal keeps these in step.
        if (r.system != r.satellite_id.system) return std::unexpected(err(Kind::InsufficientGeometry));
        for (std::size_t j = 0; j < i; ++j) {
            if (g.rows[j].satellite_id == r.satellite_id) return std::unexpected(err(Kind::InsufficientGeometry));
        }
        // Written as a negated comparison so that a NaN elevation is refused as well.
        if (!(std::fabs(r.elevation_rad) <= kElevationLimit_rad)) return std::unexpected(err(Kind::InsufficientGeometry));
        const auto& u = r.line_of_sight_ecef;
        const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        if (!std::isfinite(norm) || !(std::fabs(norm - 1.0) <= kLineOfSightNormTolerance)) {
            return std::unexpected(err(Kind::InsufficientGeometry));
        }
    }
    return {};
}

std::expected<void, AraimError> check_allocation(const IntegrityAllocation& a, std::size_t rows) {
    for (double p : {a.phmi_total, a.phmi_vert, a.phmi_hor, a.pfa_vert, a.pfa_hor, a.p_threshold_unmonitored, a.p_emt}) {
        if (!probability_ok(p)) return std::unexpected(err(Kind::InvalidAllocation));
    }
    // The slack absorbs rounding in the sum. In lpv_200 the parts 9.8e-8 and 2e-9 use up the whole
    // 1e-7, and a last-bit error must not refuse it.
    if (!(a.phmi_vert + a.phmi_hor <= a.phmi_total * (1.0 + kAllocationSumSlack))) {
        return std::unexpected(err(Kind::InvalidAllocation));
    }
    // The hypotheses grow combinatorially with the fault order: refuse an
    // order that would form more combinations than can be monitored.
    if (fault_combination_count(rows, a.max_fault_order) > kMaxFaultCombinations) {
        return std::unexpected(err(Kind::InvalidAllocation));
    }
    return {};
}

// Keeps the hypothesis in the result list at its own index, with infinite figures. The monitorable
// flag makes solve_coord_pl and the emt loop pass over it, so the infinities do not reach the
// levels.
FaultMode unmonitorable_mode(const FaultHypothesis& h) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    FaultMode mode;
    mode.excluded = h.excluded;
    mode.prior = h.prior;
    mode.sigma_int_enu_m = {inf, inf, inf};
    mode.bias_enu_m = {inf, inf, inf};
    mode.threshold_enu_m = {inf, inf, inf};
    mode.monitorable = false;
    mode.excluded_constellation = h.excluded_constellation;
    return mode;
}

}  // namespace

std::expected<std::vector<double>, AraimError> design_row(std::span<const GnssSystem> clock_systems,
                                                          const AraimRow& row) {
    const auto& u = row.line_of_sight_ecef;
    if (!std::isfinite(u[0]) || !std::isfinite(u[1]) || !std::isfinite(u[2]) || !std::isfinite(row.elevation_rad)) {
        return std::unexpected(err(Kind::InsufficientGeometry));
    }
    const auto column = clock_column(clock_systems, row.system);
    if (!column) return std::unexpected(err(Kind::InsufficientGeometry));
    std::vector<double> out(3 + clock_systems.size(), 0.0);
    out[0] = -u[0];
    out[1] = -u[1];
    out[2] = -u[2];
    // With clock systems GPS and Galileo, a Galileo row has five entries and its 1 stands at index
    // 4.
    out[3 + *column] = 1.0;
    return out;
}

// Weights are aligned with the geometry's rows, and a weight of zero removes a row. clock_systems
// may be a reduced list, which sets the number of unknowns.
std::expected<integrity::GainMatrix, AraimError> gain_matrix_enu_for_clock_systems(
    const AraimGeometry& geometry, std::span<const double> weights, std::span<const GnssSystem> clock_systems) {
    const std::size_t n_state = 3 + clock_systems.size();
    if (clock_systems.empty() || weights.size() != geometry.rows.size() || geometry.rows.empty()) {
        return std::unexpected(err(Kind::InsufficientGeometry));
    }
    for (double w : weights) {
        if (!std::isfinite(w) || w < 0.0) return std::unexpected(err(Kind::NumericalFailure));
    }
    const auto positive = static_cast<std::size_t>(std::ranges::count_if(weights, [](double w) { return w > 0.0; }));
    // Rows with zero weight add no information, so only the positive ones count against the
    // unknowns.
    if (positive < n_state) return std::unexpected(err(Kind::InsufficientGeometry));
    std::vector<std::vector<double>> rows;
    rows.reserve(geometry.rows.size());
    for (std::size_t i = 0; i < geometry.rows.size(); ++i) {
        if (weights[i] > 0.0) {
            auto row = design_row(clock_systems, geometry.rows[i]);
            if (!row) return std::unexpected(row.error());
            rows.push_back(std::move(*row));
        } else {
            // An excluded row stays as zeros so that gain indices still match the geometry's rows.
            // design_row is not called for it, because its system may have no column in a reduced
            // clock list and would be refused.
            rows.emplace_back(n_state, 0.0);
        }
    }
    auto gain = integrity::gain_matrix_enu_from_design_rows(rows, weights, geometry.receiver, n_state);
    if (!gain) {
        return std::unexpected(err(gain.error().kind == integrity::IntegrityError::Kind::SingularGeometry
                                       ? Kind::InsufficientGeometry
                                       : Kind::NumericalFailure));
    }
    return std::move(*gain);
}

// Requires subset and all_in_view gains with one entry per context row. For the fault-free mode
// both are the same matrix, so every separation, and with it the threshold, is zero.
FaultMode compute_monitorable_mode(const FaultHypothesis& hypothesis, const integrity::GainMatrix& subset,
                                   const MonitorContext& context) {
    const std::array<const std::vector<double>*, 3> sub = {&subset.east, &subset.north, &subset.up};
    const std::array<const std::vector<double>*, 3> all = {&context.all_in_view->east, &context.all_in_view->north,
                                                           &context.all_in_view->up};
    const std::array<double, 3> k = {context.k_fa_horizontal, context.k_fa_horizontal, context.k_fa_vertical};
    FaultMode mode;
    mode.excluded = hypothesis.excluded;
    mode.prior = hypothesis.prior;
    mode.excluded_constellation = hypothesis.excluded_constellation;
    mode.monitorable = true;
    for (std::size_t c = 0; c < 3; ++c) {
        double var_int = 0.0;
        double bias = 0.0;
        double var_ss = 0.0;
        for (std::size_t i = 0; i < context.rows.size(); ++i) {
            const RowModel& r = context.rows[i];
            const double s = (*sub[c])[i];
            const double t = s * r.sigma_int_m;
            var_int = var_int + t * t;
            // Absolute gains add the nominal biases as if all pushed the position the same way,
            // which is the worst case.
            bias = bias + std::fabs(s) * r.b_nom_m;
            // The separation uses the accuracy sigma and the change in gain. With sigma 2 m,
            // subset gain 0.5 and all-in-view gain 0.2, d is 0.6 m.
            const double d = r.sigma_acc_m * (s - (*all[c])[i]);
            var_ss = var_ss + d * d;
        }
        mode.sigma_int_enu_m[c] = std::sqrt(var_int);
        mode.bias_enu_m[c] = bias;
        mode.threshold_enu_m[c] = k[c] * std::sqrt(var_ss);
    }
    return mode;
}

// Expects the fault-free mode at index 0; it enters with coefficient 1 and no threshold, the
// others with their prior and threshold.
std::expected<ProtectionLevel, AraimError> solve_coord_pl(std::span<const FaultMode> modes, std::size_t coordinate,
                                                          double target, double tolerance) {
    if (modes.empty()) return std::unexpected(err(Kind::NumericalFailure));
    if (!modes[0].monitorable) return std::unexpected(err(Kind::InsufficientGeometry));
    const std::size_t c = coordinate;
    const ProtectionEquationTerm fault_free{1.0, modes[0].sigma_int_enu_m[c], modes[0].bias_enu_m[c], 0.0};
    std::vector<ProtectionEquationTerm> terms;
    terms.reserve(modes.size() - 1);
    for (std::size_t i = 1; i < modes.size(); ++i) {
        const FaultMode& m = modes[i];
        // A skipped mode is not lost from the budget: araim has already added its prior to the
        // unmonitored probability and lowered the target.
        if (!m.monitorable) continue;
        terms.push_back({m.prior, m.sigma_int_enu_m[c], m.bias_enu_m[c], m.threshold_enu_m[c]});
    }
    return solve_protection_level(fault_free, terms, target, tolerance);
}

std::expected<AraimResult, AraimError> araim(const AraimGeometry& geometry, const Ism& ism,
                                             const IntegrityAllocation& allocation) {
    if (auto ok = check_geometry(geometry); !ok) return std::unexpected(ok.error());
    // Must precede enumerate_fault_modes, since this check bounds the number of combinations.
    if (auto ok = check_allocation(allocation, geometry.rows.size()); !ok) return std::unexpected(ok.error());
    if (auto ok = ism.validate(); !ok) return std::unexpected(ok.error());
    const std::size_t n = geometry.rows.size();
    std::vector<RowModel> models(n);
    std::vector<double> weights(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto e = ism.effective_for(geometry.rows[i]);
        if (!e) return std::unexpected(e.error());
        models[i] = {e->sigma_int_m, e->sigma_acc_m, e->b_nom_m};
        weights[i] = 1.0 / (e->sigma_int_m * e->sigma_int_m);
    }

    auto enumerated = enumerate_fault_modes(geometry.rows, ism, allocation);
    if (!enumerated) return std::unexpected(enumerated.error());
    const std::vector<FaultHypothesis>& hypotheses = enumerated->hypotheses;
    double u = enumerated->p_unmonitored;

    // The fault-free hypothesis comes first and is not a monitor. The subtraction relies on the
    // list holding at least that entry.
    const std::size_t n_monitors = hypotheses.size() - 1;
    const auto k_h = k_false_alert(n_monitors, false, allocation.pfa_hor);
    if (!k_h) return std::unexpected(k_h.error());
    const auto k_v = k_false_alert(n_monitors, true, allocation.pfa_vert);
    if (!k_v) return std::unexpected(k_v.error());

    // Failure of the full solution ends the run with an error, whereas a failing subset below
    // merely becomes unmonitorable.
    const auto all = gain_matrix_enu_for_clock_systems(geometry, weights, geometry.clock_systems);
    if (!all) return std::unexpected(all.error());

    AraimResult result;
    {
        double h2 = 0.0;
        double v2 = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double e = all->east[i] * models[i].sigma_acc_m;
            const double no = all->north[i] * models[i].sigma_acc_m;
            const double up = all->up[i] * models[i].sigma_acc_m;
            h2 = h2 + (e * e + no * no);
            v2 = v2 + up * up;
        }
        result.sigma_acc_h_m = std::sqrt(h2);
        result.sigma_acc_v_m = std::sqrt(v2);
    }

    const MonitorContext context{models, &*all, *k_h, *k_v};
    result.fault_modes.reserve(hypotheses.size());
    result.fault_modes.push_back(compute_monitorable_mode(hypotheses[0], *all, context));
    std::vector<double> sub_weights(n);
    std::vector<GnssSystem> active;
    for (std::size_t h = 1; h < hypotheses.size(); ++h) {
        const FaultHypothesis& hyp = hypotheses[h];
        for (std::size_t i = 0; i < n; ++i) {
            const AraimRow& row = geometry.rows[i];
            const bool out = (hyp.excluded_constellation && row.system == *hyp.excluded_constellation) ||
                             std::ranges::find(hyp.excluded, row.satellite_id) != hyp.excluded.end();
            sub_weights[i] = out ? 0.0 : weights[i];
        }
        active.clear();
        for (std::size_t j = 0; j < geometry.clock_systems.size(); ++j) {
            for (std::size_t i = 0; i < n; ++i) {
                // A clock that no remaining row uses is dropped, as its zero column would make the
                // subset singular. Excluding Galileo from a GPS and Galileo geometry cuts the
                // unknowns from five to four. A remaining QZSS or SBAS row that falls back on GPS
                // keeps the GPS clock in the list.
                if (sub_weights[i] != 0.0 && clock_column(geometry.clock_systems, geometry.rows[i].system) == j) {
                    active.push_back(geometry.clock_systems[j]);
                    break;
                }
            }
        }
        const auto sub = active.empty() ? std::expected<integrity::GainMatrix, AraimError>(
                                              std::unexpected(err(Kind::InsufficientGeometry)))
                                        : gain_matrix_enu_for_clock_systems(geometry, sub_weights, active);
        if (!sub) {
            result.fault_modes.push_back(unmonitorable_mode(hyp));
            // Any subset failure, numerical ones included, moves the hypothesis's prior into the
            // unmonitored probability.
            u = u + hyp.prior;
        } else {
            result.fault_modes.push_back(compute_monitorable_mode(hyp, *sub, context));
        }
    }

    double emt = 0.0;
    for (const FaultMode& m : result.fault_modes) {
        // Takes the largest vertical threshold among monitored modes whose prior reaches p_emt;
        // rarer faults are left out.
        if (m.monitorable && m.prior >= allocation.p_emt) emt = std::max(emt, m.threshold_enu_m[2]);
    }
    result.emt_m = emt;
    result.p_unmonitored = u;

    constexpr double inf = std::numeric_limits<double>::infinity();
    // Share of the risk budget left after the unmonitored part. With lpv_200 and u = 4e-8, f is
    // 0.6, so the vertical target is 5.88e-8 and east and north get 6e-10 each. A zero allocation
    // makes f non-finite and is caught below.
    const double f = 1.0 - u / (allocation.phmi_vert + allocation.phmi_hor);
    // Both limits matter: under lpv_200, u = 9e-8 still leaves f at 0.1 but exceeds the 8e-8
    // threshold. The outcome is a valid result with infinite levels, not an error, and the modes,
    // sigmas and emt remain filled in.
    if (u > allocation.p_threshold_unmonitored || !std::isfinite(f) || !(f > 0.0)) {
        result.hpl_m = inf;
        result.vpl_m = inf;
        result.available = false;
        result.availability = false;
        return result;
    }
    // East and north are solved separately, each with half the horizontal budget, and combined
    // below as a root sum of squares.
    const auto le = solve_coord_pl(result.fault_modes, 0, allocation.phmi_hor * 0.5 * f, kHorizontalPlTolerance_m);
    if (!le) return std::unexpected(le.error());
    const auto ln = solve_coord_pl(result.fault_modes, 1, allocation.phmi_hor * 0.5 * f, kHorizontalPlTolerance_m);
    if (!ln) return std::unexpected(ln.error());
    const auto lu = solve_coord_pl(result.fault_modes, 2, allocation.phmi_vert * f, kVerticalPlTolerance_m);
    if (!lu) return std::unexpected(lu.error());
    result.hpl_m = std::sqrt(le->level_m * le->level_m + ln->level_m * ln->level_m);
    result.vpl_m = lu->level_m;
    // A solve that did not converge still reports its levels, but marks the result unavailable.
    result.available = le->converged && ln->converged && lu->converged && result.fault_modes[0].monitorable;
    result.availability = result.available;
    return result;
}

}  // namespace veldrian_core::araim
