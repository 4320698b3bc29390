// The entries every single-point solve starts through: the policy solve
// (optionally searching a spiral of cold-start seeds and keeping the best
// candidate), its exact-epoch form, and the policy-free solves used inside
// other solvers.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "spp/solve.hpp"

namespace veldrian_core::spp {

// Seed k of n on the Fibonacci spiral of radius 6371000 m, clock 0. Seeds
// are made one at a time so that a search over n seeds costs no memory in n.
std::array<double, 4> coarse_seed(std::uint64_t k, std::uint64_t n);

// Whether `candidate` may be chosen at all, and whether it beats `best`
// (more used satellites, then lower residual RMS, then lower GDOP, in the
// total order of doubles; an equal candidate never beats an earlier one).
bool coarse_candidate_eligible(const ReceiverSolution& candidate);
bool coarse_candidate_better(const ReceiverSolution& candidate, const ReceiverSolution& best);

// The strategy body the estimation dispatcher runs: validation, the
// optional seed search, each attempt a tracked solve followed by the policy
// check.
std::expected<ReceiverSolution, SolvePolicyError> run(const estimation::strategies::CompactRecipe& recipe,
                                                      const source::EphemerisSource& source,
                                                      const SolveInputs& inputs, bool with_geodetic,
                                                      const SolvePolicy& policy);

// Through the estimation dispatcher under the reference strategy.
std::expected<ReceiverSolution, SolvePolicyError> solve_with_policy(const source::EphemerisSource& source,
                                                                    const SolveInputs& inputs, bool with_geodetic,
                                                                    const SolvePolicy& policy);

std::expected<ReceiverSolution, SolvePolicyError> solve_with_exact_epoch_and_policy(
    const source::EphemerisSource& source, const ExactSolveInputs& inputs, bool with_geodetic,
    const SolvePolicy& policy);

std::expected<ReceiverSolution, SppError> solve(const source::EphemerisSource& source, const SolveInputs& inputs,
                                                bool with_geodetic);
std::expected<ReceiverSolution, SppError> solve_placed(const source::EphemerisSource& source,
                                                       const SolveInputs& inputs, const PlacementMap& placement,
                                                       bool with_geodetic);

}  // namespace veldrian_core::spp
