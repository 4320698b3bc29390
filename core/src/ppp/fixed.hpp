// Integer-fixed static PPP: the float ambiguities of a float solution,
// turned into cycles with each ambiguity's wavelength and offset, searched
// with LAMBDA and its ratio test, held at the best candidate while position,
// clocks and atmosphere are solved again. When the arc reveals ambiguities
// the float solution never estimated, the float is re-solved first, once per
// new ambiguity.
//
// `solve_fixed_from_float` hands the request to the estimation dispatcher
// under the PPP reference strategy, whose PPP-fixed arm runs
// `run_fixed_from_float`.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "estimation/strategies/recipe.hpp"
#include "observables/ephemeris_source.hpp"
#include "ppp/float.hpp"
#include "ppp/types.hpp"

namespace veldrian_core::ppp {

std::expected<FixedSolution, FixedSolveError> solve_fixed_from_float(
    const observables::ObservableEphemerisSource& source, std::span<const FloatEpoch> epochs,
    FloatSolution float_solution, FixedSolveConfig config);

// The PPP-fixed arm of the dispatcher.
std::expected<FixedSolution, FixedSolveError> run_fixed_from_float(
    const estimation::strategies::CompactRecipe& recipe, const observables::ObservableEphemerisSource& source,
    std::span<const FloatEpoch> epochs, const FloatSolution& float_solution, const FixedSolveConfig& config);

// The ambiguity ids of the fixed arc that the float solution does not list.
struct ResolveRequest {
    std::vector<std::string> ids;
};
using FixAttempt = std::variant<FixedSolution, ResolveRequest>;

std::expected<FixAttempt, FixedSolveError> fix_once(const FloatContext& context, std::span<const FloatEpoch> epochs,
                                                    const FloatSolution& float_solution,
                                                    const FixedSolveConfig& config);

// One clock per input epoch 0 .. count - 1: that of the solved epoch with
// the nearest input index, the earlier on a tie; 0 when none was solved.
std::vector<double> fixed_seed_clocks(const FloatSolution& solution, std::size_t count);

}  // namespace veldrian_core::ppp
