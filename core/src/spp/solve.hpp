// The single-point solve of one epoch: the least-squares solve of a fixed
// satellite set and the tracked loop that re-selects until the set settles,
// with optional Huber reweighting.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "astro/math/least_squares.hpp"
#include "astro/math/robust.hpp"
#include "estimation/strategies/recipe.hpp"
#include "spp/solution.hpp"
#include "spp/ut1_tracked.hpp"

namespace veldrian_core::spp {

// The recipe word of a strategy: the Sagnac switch, frame recipe code and
// measurement-model byte from the low bytes of H0, H1 and H3; and the flag
// choosing the inner solve's other arithmetic (C4 = 5).
constexpr std::uint32_t recipe_word_of(const estimation::strategies::CompactRecipe& recipe) {
    return recipe_word(recipe.h0(), recipe.h1(), recipe.h3());
}
constexpr bool c4_flag_of(const estimation::strategies::CompactRecipe& recipe) { return recipe.c4() == 5; }

// The reference single-point strategy: Sagnac term on (no rotation of the
// satellite position), the Skyfield receiver frame, RTKLIB placement on
// exact epochs, the default inner arithmetic. Every policy-free solve and
// the fallback run it too.
inline constexpr estimation::strategies::CompactRecipe kReferenceCompactRecipe =
    *estimation::strategies::compact_recipe_of(estimation::strategies::kSppReference);
inline constexpr std::uint32_t kReferenceRecipe = recipe_word_of(kReferenceCompactRecipe);
inline constexpr bool kReferenceC4 = c4_flag_of(kReferenceCompactRecipe);
static_assert(kReferenceRecipe == recipe_word(1, 0, 0) && !kReferenceC4);

// A MAD-scale refusal as the invalid robust input it stands for: the
// residual and floor fields renamed under "robust.", the reason as a kind.
SppError map_robust_error(const astro::math::robust::RobustInputError& error);

// Huber weights on scale `scale`: each base weight times 1 while
// k >= |r / scale|, else times k / |r / scale|.
std::vector<double> huber_weights(std::span<const double> weights, std::span<const double> residuals, double scale,
                                  double k);

// A bare parameter update: the parameters reached when a satellite lost
// SBAS-grid coverage inside the solve.
struct BareUpdate {
    std::vector<double> parameters;
};
using SolveSelectedAnswer = std::variant<astro::math::least_squares::LeastSquaresReport, BareUpdate>;

std::expected<SolveSelectedAnswer, SppError> solve_selected(
    const source::EphemerisSource& source, const SolveInputs& inputs, std::uint32_t recipe,
    const PlacementMap* placement, bool c4, std::span<const Observation> work, std::span<const GnssSatelliteId> used,
    std::span<const GnssSystem> systems, std::span<const double> weights, std::span<const double> initial,
    const ExactEpoch* exact_receive_epoch, RtklibPlacementQueryMemo* placement_memo,
    std::uint64_t* evaluation_count = nullptr, SatModelCache* model_cache = nullptr);

// Counts of one solve, for benchmarks and tests: residual evaluations of
// the least-squares solves and selection passes, each a model evaluation
// of the whole set.
struct SolveStats {
    std::uint64_t residual_evaluations = 0;
    std::uint64_t selections = 0;
    std::uint64_t gauss_newton_steps = 0;
};

std::expected<ReceiverSolution, SppError> solve_tracked(const source::Ut1Tracked& source, const SolveInputs& inputs,
                                                        std::uint32_t with_geodetic, std::uint32_t recipe, bool c4,
                                                        const PlacementMap* placement,
                                                        std::shared_ptr<const ExactEpoch> exact_epoch,
                                                        SolveStats* stats = nullptr);

}  // namespace veldrian_core::spp
