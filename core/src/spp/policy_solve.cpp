/*
 * Turns observations into an accepted receiver solution: a tracked solve runs, the source's
 * refusal is looked at first, and the solution then passes the caller's validation policy. With
 * coarse seeds requested, that sequence repeats from several starting positions and the best
 * eligible result is kept. The plain policy entry goes through the estimation dispatcher, while
 * the exact-epoch entry calls the shared body directly after matching its two receive times. The
 * policy-free entries share one helper that validates and solves but applies no policy and no seed
 * search. Inputs are validated before any solve starts.
 */
#include "spp/policy_solve.hpp"

#include <bit>
#include <cmath>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "astro/math/elementary.hpp"
#include "estimation/strategies/estimate.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::spp {
namespace {

namespace em = astro::math;

// Seeds lie on a sphere of about the Earth's mean radius, so each one is near the surface.
constexpr double kSeedRadiusM = 6371000.0;
// This angle is pi * (3 - sqrt(5)), which keeps successive seeds from lining up in longitude.
constexpr double kGoldenAngleRad = 2.399963229728653;

using PolicyResult = std::expected<ReceiverSolution, SolvePolicyError>;

SolvePolicyError as_solve(SppError e) { return SolvePolicyError{solve_policy_error::Solve{std::move(e)}}; }

// One tracked solve from the inputs' own initial guess, then the policy
// check. A refusal recorded by the wrapper overrides whatever the solve gave.
PolicyResult solve_validated(const source::EphemerisSource& source, const SolveInputs& inputs, bool with_geodetic,
                             const SolvePolicy& policy, std::uint32_t recipe, bool c4,
                             const std::shared_ptr<const ExactEpoch>& exact_epoch) {
    // A new wrapper for each attempt keeps one seed's refusal or degradation out of the next. It
    // must stay alive past the solve, because both are read from it afterwards.
    const source::Ut1Tracked tracked(source);
    auto solved = solve_tracked(tracked, inputs, with_geodetic ? 1u : 0u, recipe, c4, nullptr, exact_epoch);
    if (tracked.refusal()) return std::unexpected(as_solve(spp_error::SourceRefused{*tracked.refusal()}));
    if (!solved) return std::unexpected(as_solve(std::move(solved.error())));
    solved->ut1_degraded = tracked.degradation();
    // A solution that fails the policy is dropped whole and only the validation error travels on,
    // so a seed search treats it like a failed attempt.
    if (auto checked = quality::validate_receiver_solution(solved->validation_view(), policy.validation_policy());
        !checked) {
        return std::unexpected(SolvePolicyError{solve_policy_error::Validation{checked.error()}});
    }
    return std::move(*solved);
}

// The body shared by the plain and exact-epoch policy solves, after
// validation.
PolicyResult run_validated(std::uint32_t recipe, bool c4, const source::EphemerisSource& source,
                           const SolveInputs& inputs, bool with_geodetic, const SolvePolicy& policy,
                           const std::shared_ptr<const ExactEpoch>& exact_epoch) {
    // Once per epoch of a batch, and per seed below: ten thousand seeds
    // keep one epoch busy for a second or more.
    interrupt::poll();
    if (!policy.coarse_search_seeds) {
        return solve_validated(source, inputs, with_geodetic, policy, recipe, c4, exact_epoch);
    }
    // The seed count excludes the caller's own guess, so n = 3 means four attempts: a = 0 uses the
    // guess and a = 1..3 use seeds 0..2. With n = 0 only the guess runs and coarse_seed, which
    // divides by n, is not called.
    const std::uint64_t n = *policy.coarse_search_seeds;
    // Only the best candidate so far is kept: the choice scans attempts in
    // order and replaces only on strictly better, so keeping the whole list
    // would give the same answer at a cost growing with n.
    std::optional<ReceiverSolution> best;
    std::optional<SolvePolicyError> last_error;
    SolveInputs attempt = inputs;
    for (std::uint64_t a = 0; a <= n; ++a) {
        if (a != 0) interrupt::poll();
        attempt.initial_guess = a == 0 ? inputs.initial_guess : coarse_seed(a - 1, n);
        auto result = solve_validated(source, attempt, with_geodetic, policy, recipe, c4, exact_epoch);
        if (result) {
            // A solution that is ineligible or no better is dropped without touching last_error,
            // since the attempt itself did not fail.
            if (coarse_candidate_eligible(*result) && (!best || coarse_candidate_better(*result, *best))) {
                best = std::move(*result);
            }
            continue;
        }
        const auto* solve_case = std::get_if<solve_policy_error::Solve>(&result.error().value);
        // A source refusal ends the whole search, even when an earlier attempt already gave a
        // candidate in best. Other errors only cost their own attempt.
        if (solve_case && solve_case->error.get_if<spp_error::SourceRefused>()) return std::unexpected(result.error());
        last_error = std::move(result.error());
    }
    // The order matters: a candidate hides earlier failures, and otherwise the latest failure is
    // reported. NoCoarseSolution is left for the case where every attempt passed the policy but
    // none was eligible.
    if (best) return std::move(*best);
    if (last_error) return std::unexpected(std::move(*last_error));
    return std::unexpected(SolvePolicyError{solve_policy_error::NoCoarseSolution{}});
}

std::partial_ordering total_order(double a, double b) {
    // The IEEE total order on doubles, as signed integers of their bits.
    auto key = [](double v) {
        const auto bits = std::bit_cast<std::int64_t>(v);
        // Negative doubles grow in magnitude as their bits grow, so their 63 lower bits are
        // flipped to reverse them. For example, -0.0 becomes -1 and sorts just below +0.0, which
        // is 0. A NaN with a clear sign bit sorts above infinity, so it loses wherever lower is
        // better.
        return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
    };
    return key(a) <=> key(b);
}

}  // namespace

// Heights are the midpoints of n equal slices of the sphere's axis, so k must be below n and n
// above zero. With n = 4 the values of z are 0.75, 0.25, -0.25 and -0.75.
std::array<double, 4> coarse_seed(std::uint64_t k, std::uint64_t n) {
    const double kd = static_cast<double>(k);
    const double theta = kGoldenAngleRad * kd;
    const double z = 1.0 - 2.0 * (kd + 0.5) / static_cast<double>(n);
    // The clamp keeps a rounding error near a pole from handing sqrt a negative number.
    const double rho = kSeedRadiusM * std::sqrt(std::max(1.0 - z * z, 0.0));
    return {rho * em::cos(theta), rho * em::sin(theta), kSeedRadiusM * z, 0.0};
}

// Without redundancy the unknowns can absorb the measurements, so a small residual RMS would say
// nothing about the quality of the position.
bool coarse_candidate_eligible(const ReceiverSolution& candidate) {
    return candidate.status != TerminationStatus::MaxEvaluations && candidate.redundancy > 0;
}

bool coarse_candidate_better(const ReceiverSolution& candidate, const ReceiverSolution& best) {
    if (candidate.used_sats.size() != best.used_sats.size()) return candidate.used_sats.size() > best.used_sats.size();
    if (const auto c = total_order(candidate.residual_rms_m(), best.residual_rms_m()); c != 0) return c < 0;
    const double inf = std::numeric_limits<double>::infinity();
    // A missing DOP counts as infinite, so it loses to any finite GDOP and ties with another
    // missing one.
    const double g_candidate = candidate.dop ? candidate.dop->gdop : inf;
    const double g_best = best.dop ? best.dop->gdop : inf;
    return total_order(g_candidate, g_best) < 0;
}

// Validation happens once here because the seed search changes nothing but the initial guess. The
// null epoch leaves the receive time to the inputs' own double.
PolicyResult run(const estimation::strategies::CompactRecipe& recipe, const source::EphemerisSource& source,
                 const SolveInputs& inputs, bool with_geodetic, const SolvePolicy& policy) {
    if (auto valid = validate_solve_inputs(inputs); !valid) return std::unexpected(as_solve(valid.error()));
    return run_validated(recipe_word_of(recipe), c4_flag_of(recipe), source, inputs, with_geodetic, policy, nullptr);
}

PolicyResult solve_with_policy(const source::EphemerisSource& source, const SolveInputs& inputs, bool with_geodetic,
                               const SolvePolicy& policy) {
    namespace st = estimation::strategies;
    // The request carries the addresses of the caller's objects, which therefore have to stay
    // alive until estimate returns.
    auto estimated = st::estimate(
        st::EstimateRequest{st::estimate_request::Spp{&policy, &source, &inputs, with_geodetic}}, st::kSppReference);
    if (estimated) {
        if (auto* out = std::get_if<st::estimate_output::Spp>(&estimated->value)) return std::move(*out->solution);
    } else if (auto* err = std::get_if<st::estimate_error::Spp>(&estimated.error().value)) {
        return std::unexpected(std::move(err->error));
    }
    // Reached when the dispatcher answers with an output or error of another strategy. No return
    // value could describe that, so the process stops.
    std::fputs("the SPP reference strategy yields an SPP solution or an SPP error\n", stderr);
    std::abort();
}

PolicyResult solve_with_exact_epoch_and_policy(const source::EphemerisSource& source, const ExactSolveInputs& inputs,
                                               bool with_geodetic, const SolvePolicy& policy) {
    if (auto valid = validate_solve_inputs(inputs.inputs); !valid) return std::unexpected(as_solve(valid.error()));
    const double seconds = inputs.receive_epoch.j2000_seconds();
    // The two receive times must agree to the last bit, because the solve is given both. A
    // difference of one unit in the last place is refused, and so is 0.0 against -0.0.
    if (std::bit_cast<std::uint64_t>(seconds) != std::bit_cast<std::uint64_t>(inputs.inputs.t_rx_j2000_s)) {
        return std::unexpected(as_solve(SppError::invalid("receive_epoch", SppInputErrorKind::OutOfRange)));
    }
    // The epoch is copied into shared ownership, so all seed attempts use one object that does not
    // depend on the caller's inputs.
    return run_validated(kReferenceRecipe, kReferenceC4, source, inputs.inputs, with_geodetic, policy,
                         std::make_shared<const ExactEpoch>(inputs.receive_epoch));
}

namespace {
std::expected<ReceiverSolution, SppError> solve_free(const source::EphemerisSource& source,
                                                     const SolveInputs& inputs, const PlacementMap* placement,
                                                     bool with_geodetic) {
    if (auto valid = validate_solve_inputs(inputs); !valid) return std::unexpected(valid.error());
    const source::Ut1Tracked tracked(source);
    auto solved =
        solve_tracked(tracked, inputs, with_geodetic ? 1u : 0u, kReferenceRecipe, kReferenceC4, placement, nullptr);
    // As in the policy path, a refusal wins over a solution that was still produced. The
    // degradation is recorded only on a solution that exists.
    if (tracked.refusal()) return std::unexpected(SppError(spp_error::SourceRefused{*tracked.refusal()}));
    if (solved) solved->ut1_degraded = tracked.degradation();
    return solved;
}
}  // namespace

std::expected<ReceiverSolution, SppError> solve(const source::EphemerisSource& source, const SolveInputs& inputs,
                                                bool with_geodetic) {
    return solve_free(source, inputs, nullptr, with_geodetic);
}

// The placement map is passed by address and not copied, so it has to outlive the call.
std::expected<ReceiverSolution, SppError> solve_placed(const source::EphemerisSource& source,
                                                       const SolveInputs& inputs, const PlacementMap& placement,
                                                       bool with_geodetic) {
    return solve_free(source, inputs, &placement, with_geodetic);
}

}  // namespace veldrian_core::spp
