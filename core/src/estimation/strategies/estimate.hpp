// The one entry through which the batch estimators run: a request of one
// estimation family and a strategy identifier in, the family's solution or
// error out. The dispatcher checks that the strategy belongs to the
// request's family, resolves the identifier to its recipe and runs the
// family's body with it. The single-point family is the one served here;
// the RTK and PPP families join with their solvers.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <variant>

#include "estimation/strategies/recipe.hpp"
#include "spp/policy_solve.hpp"

namespace veldrian_core::estimation::strategies {

namespace estimate_request {
// The payload of the single-point policy solve, borrowed for the call.
struct Spp {
    const spp::SolvePolicy* policy = nullptr;
    const spp::source::EphemerisSource* source = nullptr;
    const spp::SolveInputs* inputs = nullptr;
    bool with_geodetic = false;
};
}  // namespace estimate_request

struct EstimateRequest {
    std::variant<estimate_request::Spp> value;
    std::uint8_t family() const;
};

namespace estimate_output {
struct Spp {
    std::unique_ptr<spp::ReceiverSolution> solution;
};
}  // namespace estimate_output

struct EstimateOutput {
    std::variant<estimate_output::Spp> value;
};

namespace estimate_error {
struct FamilyMismatch {
    std::uint8_t strategy_family = 0;
    std::uint8_t request_family = 0;
    friend bool operator==(const FamilyMismatch&, const FamilyMismatch&) = default;
};
struct UnsupportedStrategy {
    StrategyId strategy;
    friend bool operator==(const UnsupportedStrategy&, const UnsupportedStrategy&) = default;
};
struct Spp {
    spp::SolvePolicyError error;
    friend bool operator==(const Spp&, const Spp&) = default;
};
}  // namespace estimate_error

struct EstimateError {
    std::variant<estimate_error::FamilyMismatch, estimate_error::UnsupportedStrategy, estimate_error::Spp> value;
    friend bool operator==(const EstimateError&, const EstimateError&) = default;
};

// Runs the request under the strategy. Nothing of the request outlives the
// call.
std::expected<EstimateOutput, EstimateError> estimate(EstimateRequest request, StrategyId strategy);

}  // namespace veldrian_core::estimation::strategies
