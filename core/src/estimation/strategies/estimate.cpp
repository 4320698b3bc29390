/*
 * Routes a request to its solver in two stages. First the strategy must resolve to a family and
 * that family must equal the request's, so a refused pairing never reaches a solver. Then
 * std::visit picks the run_arm overload for the payload type, which unpacks the borrowed
 * arguments, runs the solve and wraps the solution or the solver's error in the matching
 * alternative.
 */
#include "estimation/strategies/estimate.hpp"

#include <utility>

namespace veldrian_core::estimation::strategies {

std::uint8_t EstimateRequest::family() const {
    // Float and fixed PPP share one family. Both RTK payloads reach the final return, and so would
    // a newly added alternative that gets no test here.
    if (std::holds_alternative<estimate_request::Spp>(value)) return kSppFamily;
    if (std::holds_alternative<estimate_request::PppFloat>(value)) return kPppFamily;
    if (std::holds_alternative<estimate_request::PppFixed>(value)) return kPppFamily;
    return kRtkFamily;
}

namespace {

using Result = std::expected<EstimateOutput, EstimateError>;

// The overloads share one parameter list so that a single generic visitor can call them; those
// that ignore the strategy leave it unnamed. The payload's pointers are dereferenced unchecked and
// must be set.
Result run_arm(const estimate_request::Spp& spp_request, const CompactRecipe& recipe, StrategyId) {
    auto solved =
        spp::run(recipe, *spp_request.source, *spp_request.inputs, spp_request.with_geodetic, *spp_request.policy);
    if (!solved) return std::unexpected(EstimateError{estimate_error::Spp{std::move(solved.error())}});
    return EstimateOutput{estimate_output::Spp{std::make_unique<spp::ReceiverSolution>(std::move(*solved))}};
}

// The float body solves with the first-tie eliminations; the compact
// recipe selects nothing else in it.
Result run_arm(const estimate_request::RtkFloat& r, const CompactRecipe&, StrategyId) {
    const rtk_filter::rows::RowContext context{*r.model, r.base, r.receiver_antenna};
    // Used only when the caller lends no scratch. It is declared at function scope because the
    // solver works on it by reference.
    rtk_filter::float_baseline::FloatSolveScratch fresh;
    auto solved = rtk_filter::float_baseline::run_float(context, r.epochs, r.ambiguity_ids, r.initial_baseline_m,
                                                        r.options, r.scratch ? *r.scratch : fresh);
    if (!solved) return std::unexpected(EstimateError{estimate_error::RtkFloat{std::move(solved.error())}});
    return EstimateOutput{estimate_output::RtkFloat{
        std::make_unique<rtk_filter::float_baseline::FloatBaselineSolution>(std::move(*solved))}};
}

Result run_arm(const estimate_request::RtkValidatedFixed& r, const CompactRecipe& compact, StrategyId strategy) {
    // This solve takes the full recipe besides the compact one, which is why the strategy
    // identifier is passed down. Dereferencing the lookup relies on estimate() having resolved the
    // identifier.
    auto solved = rtk_filter::fixed::run_validated_fixed(*recipe_of(strategy), compact, *r.request);
    if (!solved) return std::unexpected(EstimateError{estimate_error::RtkValidatedFixed{std::move(solved.error())}});
    return EstimateOutput{estimate_output::RtkValidatedFixed{
        std::make_unique<rtk_filter::fixed::ValidatedFixedBaselineSolution>(std::move(*solved))}};
}

Result run_arm(const estimate_request::PppFloat& r, const CompactRecipe& compact, StrategyId) {
    auto solved = ppp::run_float_epochs(compact, *r.source, r.epochs, *r.initial_state, *r.config);
    if (!solved) return std::unexpected(EstimateError{estimate_error::PppFloat{std::move(solved.error())}});
    return EstimateOutput{estimate_output::PppFloat{std::make_unique<ppp::FloatSolution>(std::move(*solved))}};
}

Result run_arm(const estimate_request::PppFixed& r, const CompactRecipe& compact, StrategyId) {
    // Starts from an existing float solution, so the caller must have run the float solve and keep
    // its result alive during this call.
    auto solved = ppp::run_fixed_from_float(compact, *r.source, r.epochs, *r.float_solution, *r.config);
    if (!solved) return std::unexpected(EstimateError{estimate_error::PppFixed{std::move(solved.error())}});
    return EstimateOutput{estimate_output::PppFixed{std::make_unique<ppp::FixedSolution>(std::move(*solved))}};
}

}  // namespace

std::expected<EstimateOutput, EstimateError> estimate(EstimateRequest request, StrategyId strategy) {
    const auto family = resolve_family(strategy);
    if (!family) return std::unexpected(EstimateError{estimate_error::UnsupportedStrategy{strategy}});
    if (*family != request.family()) {
        // The strategy's family goes first and the request's second. Both are plain bytes, so a
        // swap would compile and report them reversed.
        return std::unexpected(EstimateError{estimate_error::FamilyMismatch{*family, request.family()}});
    }
    // Every resolvable identifier has a recipe.
    const CompactRecipe recipe = *compact_recipe_of(strategy);
    // Each alternative of the request needs its own run_arm overload, or this visit does not
    // compile.
    return std::visit([&](const auto& payload) { return run_arm(payload, recipe, strategy); }, request.value);
}

}  // namespace veldrian_core::estimation::strategies
