/*
 * Wraps a least-squares position solve in a loop that tests the residuals and drops one satellite
 * per round until the test passes or no choice can be made. fde_spp supplies the solve as a
 * callable, spp_robust_fde_driver only changes its inputs, and fde_with drives it. Three pieces of
 * state move together there: the observations still in use, the current solution and the list of
 * excluded tokens. leave_one_out_exclusion ranks the re-solves by RMS and hands back a verdict
 * that must be read before its chosen re-solve is used.
 */
#include "quality/fde.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "quality/chi_square.hpp"
#include "spp/policy_solve.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::quality {

namespace {

using id::GnssSatelliteId;
using id::GnssSystem;

int system_rank(GnssSystem s) {
    switch (s) {
        case GnssSystem::Gps: return 0;
        case GnssSystem::Glonass: return 1;
        case GnssSystem::Galileo: return 2;
        case GnssSystem::Qzss: return 3;
        case GnssSystem::BeiDou: return 4;
        case GnssSystem::Navic: return 5;
        case GnssSystem::Sbas: return 6;
    }
    // A value outside the enumeration sorts after the known systems.
    return 7;
}

// The sort makes equal ids adjacent, which std::unique needs. It also fixes the candidate order,
// so a tie in RMS, won by the later candidate, does not depend on the order of the observations.
std::vector<GnssSatelliteId> sorted_distinct(std::vector<GnssSatelliteId> sats) {
    std::sort(sats.begin(), sats.end(), fde_satellite_less);
    sats.erase(std::unique(sats.begin(), sats.end()), sats.end());
    return sats;
}

// Drops all observations of the satellite, not just the first, and keeps the order of the rest.
// The result is a new vector, so a caller may assign it back to the set it was read from.
std::vector<spp::Observation> without(std::span<const spp::Observation> set, GnssSatelliteId satellite) {
    std::vector<spp::Observation> out;
    out.reserve(set.size());
    for (const auto& o : set) {
        if (o.satellite_id != satellite) out.push_back(o);
    }
    return out;
}

// What a failed full-set solve may be rescued from: failures of the
// geometry or the selection, not of the inputs.
bool recoverable(const FdeSolveFailure& failure) {
    if (const auto* e = std::get_if<spp::SppError>(&failure)) {
        if (e->get_if<spp::spp_error::SelectionUnsettled>()) return true;
        if (const auto* d = e->get_if<spp::spp_error::DegenerateGeometry>()) {
            // Of the degenerate geometries only a singular Jacobian qualifies; other solver errors
            // of that type end the run.
            return d->error.kind == astro::math::least_squares::SolveError::Kind::SingularJacobian;
        }
        return false;
    }
    using K = SolutionValidationError::Kind;
    const K k = std::get<SolutionValidationError>(failure).kind;
    return k == K::DegenerateGeometryRankDeficient || k == K::DegenerateGeometryPdop || k == K::ImplausiblePosition ||
           k == K::NoConvergence;
}

FdeSppError as_error(FdeSolveFailure failure) {
    if (auto* e = std::get_if<spp::SppError>(&failure)) return FdeSppError{std::move(*e)};
    return FdeSppError{std::get<SolutionValidationError>(failure)};
}

}  // namespace

std::string_view fde_unresolved_reason_text(FdeUnresolvedReason reason) {
    switch (reason) {
        case FdeUnresolvedReason::ExclusionBudgetExhausted: return "exclusion_budget_exhausted";
        case FdeUnresolvedReason::NoAdmissibleExclusion: return "no_admissible_exclusion";
        case FdeUnresolvedReason::AmbiguousExclusion: return "ambiguous_exclusion";
    }
    // Reached only by a value outside the enumeration.
    return "no_admissible_exclusion";
}

bool fde_satellite_less(const GnssSatelliteId& a, const GnssSatelliteId& b) {
    const int ra = system_rank(a.system);
    const int rb = system_rank(b.system);
    if (ra != rb) return ra < rb;
    return a.prn < b.prn;
}

// Rounding makes a floating-point sum depend on its order, and the last bits can decide between
// two close candidates, hence the fixed satellite order. The divisor is the number of residuals,
// not the redundancy: residuals 3 and 4 give sqrt(25 / 2), about 3.54.
double rtklib_order_rms_m(std::span<const std::string> used_sats, std::span<const double> residuals_m) {
    if (residuals_m.empty()) return 0.0;
    std::vector<std::size_t> order(residuals_m.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (used_sats.size() == residuals_m.size()) {
        std::vector<GnssSatelliteId> ids;
        ids.reserve(used_sats.size());
        for (const auto& t : used_sats) {
            auto parsed = GnssSatelliteId::parse(t);
            // Stopping early leaves ids shorter than used_sats, so the size check below fails and
            // the input order stands.
            if (!parsed) break;
            ids.push_back(*parsed);
        }
        if (ids.size() == used_sats.size()) {
            veldrian_core::algorithm::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return fde_satellite_less(ids[a], ids[b]); });
        }
    }
    double sum = 0.0;
    for (const std::size_t i : order) sum += residuals_m[i] * residuals_m[i];
    return std::sqrt(sum / static_cast<double>(residuals_m.size()));
}

LeaveOneOut leave_one_out_exclusion(std::span<const spp::Observation> current,
                                    std::span<const GnssSatelliteId> candidates, const FdeSolveFn& solve,
                                    double rms_limit_m, const RaimOptions& raim) {
    // Malformed RAIM options fail every re-solve's test below, and the loop
    // reports them when it tests the chosen one.
    ExclusionChoice choice(rms_limit_m, chi2_inv(1, 1.0 - raim.p_fa).value_or(0.0));
    LeaveOneOut out;
    for (const GnssSatelliteId& candidate : candidates) {
        auto solved = solve(without(current, candidate));
        // A failed re-solve is never offered, so it can neither win nor make the choice ambiguous.
        if (!solved) continue;
        const double rms = rtklib_order_rms_m(solved->raim_used_sats(), solved->residuals_m);
        const auto tested = raim_for_solution(*solved, raim);
        const bool passes = tested && !tested->fault_detected;
        // A test that could not run counts as not passing. Should its re-solve still have the
        // smallest RMS, the infinite statistic makes any passing rival turn the verdict to
        // Ambiguous.
        const double statistic = tested ? tested->test_statistic : std::numeric_limits<double>::infinity();
        // The solution is moved from only after the test and RMS have been read. Each success
        // replaces the earlier one, so out.chosen stays in step with the choice held by `choice`.
        if (choice.offer(rms, solved->used_sats.size() >= FDE_MIN_CANDIDATE_SATELLITES, passes, statistic)) {
            out.chosen.emplace(candidate, std::move(*solved));
        }
    }
    // With p_fa = 0.001 the separation is about 10.83. If the chosen statistic is 2, a passing
    // rival at 9 is below 12.83 and gives Ambiguous, while one at 15 leaves the choice Accepted.
    // out.chosen is filled in both cases.
    out.verdict = choice.verdict();
    return out;
}

std::expected<FdeResult, FdeSppError> fde_with(std::vector<spp::Observation> working, const FdeSolveFn& solve,
                                               const FdeOptions& options) {
    // Written as a negation so that NaN is refused along with zero and negative caps.
    if (!(options.max_exclusion_rms_m > 0.0)) return std::unexpected(FdeSppError{QualityError::InvalidParameter});
    std::vector<std::string> excluded;

    auto first = solve(working);
    spp::ReceiverSolution current;
    if (first) {
        current = std::move(*first);
    } else {
        // With one observation per satellite, six is the fewest that leaves the five a re-solve
        // must use. A budget of zero also rules out the rescue, which spends one exclusion.
        if (!recoverable(first.error()) || working.size() < FDE_MIN_OBSERVATIONS || options.max_exclusions == 0) {
            return std::unexpected(as_error(std::move(first.error())));
        }
        // No solution exists to say which satellites were used, so all observed ones are
        // candidates.
        std::vector<GnssSatelliteId> all;
        for (const auto& o : working) all.push_back(o.satellite_id);
        const auto candidates = sorted_distinct(std::move(all));
        auto rescued =
            leave_one_out_exclusion(working, candidates, solve, options.max_exclusion_rms_m, options.raim);
        // Without a solution to carry, an ambiguous rescue reports the
        // failure it could not cure.
        if (rescued.verdict != ExclusionVerdict::Accepted) return std::unexpected(as_error(std::move(first.error())));
        working = without(working, rescued.chosen->first);
        excluded.push_back(rescued.chosen->first.token());
        current = std::move(rescued.chosen->second);
    }

    // An accepted re-solve has not necessarily passed the test, so it is tested again here, a
    // rescued one included. Each further round adds one entry to `excluded`, so max_exclusions
    // bounds the loop.
    while (true) {
        auto tested = raim_for_solution(current, options.raim);
        if (!tested) return std::unexpected(FdeSppError{tested.error()});
        if (!tested->fault_detected) return FdeResult{std::move(current), std::move(*tested), std::move(excluded)};
        // Moves the solution, the exclusions and the test result out of the loop's state, so a
        // call must be returned at once.
        auto unresolved = [&](FdeUnresolvedReason reason) {
            return std::unexpected(FdeSppError{std::make_shared<const FdeUnresolved>(
                FdeUnresolved{std::move(current), std::move(excluded), std::move(*tested), reason})});
        };
        // A rescue counts here: with max_exclusions = 1, a fault found in the rescued solution
        // ends the run. With 0 the loop only detects.
        if (excluded.size() >= options.max_exclusions) return unresolved(FdeUnresolvedReason::ExclusionBudgetExhausted);

        std::vector<GnssSatelliteId> in_solution;
        // Only satellites the current solution used are tried. If none match, the search gets no
        // candidates and reports NoneAdmissible.
        for (const auto& o : working) {
            if (std::find(current.used_sats.begin(), current.used_sats.end(), o.satellite_id) != current.used_sats.end()) {
                in_solution.push_back(o.satellite_id);
            }
        }
        const auto candidates = sorted_distinct(std::move(in_solution));
        auto accepted =
            leave_one_out_exclusion(working, candidates, solve, options.max_exclusion_rms_m, options.raim);
        if (accepted.verdict == ExclusionVerdict::NoneAdmissible) {
            return unresolved(FdeUnresolvedReason::NoAdmissibleExclusion);
        }
        if (accepted.verdict == ExclusionVerdict::Ambiguous) return unresolved(FdeUnresolvedReason::AmbiguousExclusion);
        // The next round's re-solves start from `working`, so it must lose the satellite that
        // `current` was solved without.
        working = without(working, accepted.chosen->first);
        excluded.push_back(accepted.chosen->first.token());
        current = std::move(accepted.chosen->second);
    }
}

std::expected<FdeResult, FdeSppError> fde_spp(const spp::source::EphemerisSource& source,
                                              const spp::SolveInputs& inputs, bool with_geodetic,
                                              const FdeOptions& options) {
    // One copy of the inputs serves every re-solve; only its observation
    // list changes.
    spp::SolveInputs working_inputs = inputs;
    const FdeSolveFn solve = [&](std::span<const spp::Observation> observations)
        -> std::expected<spp::ReceiverSolution, FdeSolveFailure> {
        // The span must not point into working_inputs.observations, since assign may not read from
        // its own vector. fde_with meets this by working on its own copy.
        working_inputs.observations.assign(observations.begin(), observations.end());
        auto solved = spp::solve(source, working_inputs, with_geodetic);
        if (!solved) return std::unexpected(FdeSolveFailure{std::move(solved.error())});
        // A solution the policy refuses counts as a failed solve: on the full set it may start a
        // rescue, and in the search its candidate is skipped.
        if (auto valid = validate_receiver_solution(solved->validation_view(), options.policy); !valid) {
            return std::unexpected(FdeSolveFailure{valid.error()});
        }
        return std::move(*solved);
    };
    return fde_with(inputs.observations, solve, options);
}

std::expected<FdeResult, FdeSppError> spp_robust_fde_driver(const spp::source::EphemerisSource& source,
                                                            const spp::SolveInputs& inputs, bool with_geodetic,
                                                            const spp::RobustConfig& robust,
                                                            const FdeOptions& options) {
    spp::SolveInputs robust_inputs = inputs;
    // Set on a copy before the first solve, so the full-set solve and the re-solves share one
    // configuration, replacing whatever `inputs` held.
    robust_inputs.robust = robust;
    return fde_spp(source, robust_inputs, with_geodetic, options);
}

}  // namespace veldrian_core::quality
