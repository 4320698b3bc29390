// Many epochs of one receiver against one source under one policy: each
// epoch an independent policy solve, the results in input order. The
// parallel form runs on the worker pool and equals the serial one bit for
// bit, since every solve owns its memos and reads only shared inputs.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "spp/ephemeris_source.hpp"
#include "spp/inputs.hpp"
#include "spp/solution.hpp"

namespace veldrian_core::spp {

using BatchResult = std::expected<ReceiverSolution, SolvePolicyError>;

std::vector<BatchResult> solve_spp_batch_serial(const source::EphemerisSource& source,
                                                std::span<const SolveInputs> inputs, bool with_geodetic,
                                                const SolvePolicy& policy);
std::vector<BatchResult> solve_spp_batch_parallel(const source::EphemerisSource& source,
                                                  std::span<const SolveInputs> inputs, bool with_geodetic,
                                                  const SolvePolicy& policy);
// Exact-epoch policy solves, one after another on the calling thread.
std::vector<BatchResult> solve_spp_batch_exact(const source::EphemerisSource& source,
                                               std::span<const ExactSolveInputs> inputs, bool with_geodetic,
                                               const SolvePolicy& policy);

}  // namespace veldrian_core::spp
