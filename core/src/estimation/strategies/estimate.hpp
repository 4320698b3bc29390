// The one entry through which the batch estimators run: a request of one
// estimation family and a strategy identifier in, the family's solution or
// error out. The dispatcher checks that the strategy belongs to the
// request's family, resolves the identifier to its recipe and runs the
// family's body with it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <variant>

#include "estimation/strategies/recipe.hpp"
#include "ppp/fixed.hpp"
#include "ppp/float.hpp"
#include "rtk_filter/fixed.hpp"
#include "rtk_filter/float.hpp"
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
// The arguments of the RTK float baseline solve, borrowed for the call.
struct RtkFloat {
    std::span<const rtk_filter::model::Epoch> epochs;
    std::span<const rtk_filter::AmbiguityId> ambiguity_ids;
    const rtk_filter::model::RtkMeasurementModel* model = nullptr;
    rtk_filter::Vec3 base{};
    rtk_filter::Vec3 initial_baseline_m{};
    rtk_filter::float_baseline::RtkFloatOptions options;
    const std::pair<rtk_filter::antenna::ReceiverAntennaCalibration,
                    rtk_filter::antenna::ReceiverAntennaCalibration>* receiver_antenna = nullptr;
    // Buffers the caller reuses across solves; none gives fresh ones.
    rtk_filter::float_baseline::FloatSolveScratch* scratch = nullptr;
};
// The request of the validated fixed baseline solve, borrowed.
struct RtkValidatedFixed {
    const rtk_filter::fixed::ValidatedFixedRequest* request = nullptr;
};
// The arguments of the PPP float solve after its boundary check, borrowed.
struct PppFloat {
    const observables::ObservableEphemerisSource* source = nullptr;
    std::span<const ppp::FloatEpoch> epochs;
    const ppp::FloatState* initial_state = nullptr;
    const ppp::FloatSolveConfig* config = nullptr;
};
// The arguments of the PPP fixed solve after its boundary check, borrowed.
struct PppFixed {
    const observables::ObservableEphemerisSource* source = nullptr;
    std::span<const ppp::FloatEpoch> epochs;
    const ppp::FloatSolution* float_solution = nullptr;
    const ppp::FixedSolveConfig* config = nullptr;
};
}  // namespace estimate_request

struct EstimateRequest {
    std::variant<estimate_request::Spp, estimate_request::RtkFloat, estimate_request::RtkValidatedFixed,
                 estimate_request::PppFloat, estimate_request::PppFixed>
        value;
    std::uint8_t family() const;
};

namespace estimate_output {
struct Spp {
    std::unique_ptr<spp::ReceiverSolution> solution;
};
struct RtkFloat {
    std::unique_ptr<rtk_filter::float_baseline::FloatBaselineSolution> solution;
};
struct RtkValidatedFixed {
    std::unique_ptr<rtk_filter::fixed::ValidatedFixedBaselineSolution> solution;
};
struct PppFloat {
    std::unique_ptr<ppp::FloatSolution> solution;
};
struct PppFixed {
    std::unique_ptr<ppp::FixedSolution> solution;
};
}  // namespace estimate_output

struct EstimateOutput {
    std::variant<estimate_output::Spp, estimate_output::RtkFloat, estimate_output::RtkValidatedFixed,
                 estimate_output::PppFloat, estimate_output::PppFixed>
        value;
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
struct RtkFloat {
    rtk_filter::float_baseline::FloatSolveError error;
    friend bool operator==(const RtkFloat&, const RtkFloat&) = default;
};
struct RtkValidatedFixed {
    rtk_filter::fixed::ValidatedFixedSolveError error;
    friend bool operator==(const RtkValidatedFixed&, const RtkValidatedFixed&) = default;
};
struct PppFloat {
    ppp::FloatSolveError error;
    friend bool operator==(const PppFloat&, const PppFloat&) = default;
};
struct PppFixed {
    ppp::FixedSolveError error;
    friend bool operator==(const PppFixed&, const PppFixed&) = default;
};
}  // namespace estimate_error

struct EstimateError {
    std::variant<estimate_error::FamilyMismatch, estimate_error::UnsupportedStrategy, estimate_error::Spp,
                 estimate_error::RtkFloat, estimate_error::RtkValidatedFixed, estimate_error::PppFloat,
                 estimate_error::PppFixed>
        value;
    friend bool operator==(const EstimateError&, const EstimateError&) = default;
};

// Runs the request under the strategy. Nothing of the request outlives the
// call.
std::expected<EstimateOutput, EstimateError> estimate(EstimateRequest request, StrategyId strategy);

}  // namespace veldrian_core::estimation::strategies
