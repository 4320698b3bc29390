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
#include "spp/solution.hpp"
#include "spp/ut1_tracked.hpp"

namespace veldrian_core::spp {

// The reference strategy: Sagnac term off (rotation), Skyfield frame,
// exact-epoch placement.
inline constexpr std::uint32_t kReferenceRecipe = recipe_word(0, 0, 0);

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
    std::uint64_t* evaluation_count = nullptr);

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
