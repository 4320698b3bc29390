#include "estimation/strategies/estimate.hpp"

#include <utility>

namespace veldrian_core::estimation::strategies {

std::uint8_t EstimateRequest::family() const {
    return std::visit([](const estimate_request::Spp&) { return kSppFamily; }, value);
}

std::expected<EstimateOutput, EstimateError> estimate(EstimateRequest request, StrategyId strategy) {
    const auto family = resolve_family(strategy);
    if (!family) return std::unexpected(EstimateError{estimate_error::UnsupportedStrategy{strategy}});
    if (*family != request.family()) {
        return std::unexpected(EstimateError{estimate_error::FamilyMismatch{*family, request.family()}});
    }
    // Every resolvable identifier has a recipe.
    const CompactRecipe recipe = *compact_recipe_of(strategy);
    return std::visit(
        [&](const estimate_request::Spp& spp_request) -> std::expected<EstimateOutput, EstimateError> {
            auto solved = spp::run(recipe, *spp_request.source, *spp_request.inputs, spp_request.with_geodetic,
                                   *spp_request.policy);
            if (!solved) return std::unexpected(EstimateError{estimate_error::Spp{std::move(solved.error())}});
            return EstimateOutput{
                estimate_output::Spp{std::make_unique<spp::ReceiverSolution>(std::move(*solved))}};
        },
        request.value);
}

}  // namespace veldrian_core::estimation::strategies
