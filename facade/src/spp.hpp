// The facade's single-point solve: the policy solve over any ephemeris
// source, its refusal wrapped as the facade error's single-point case.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "error.hpp"
#include "spp/ephemeris_source.hpp"
#include "spp/inputs.hpp"
#include "spp/solution.hpp"

namespace veldrian {

std::expected<veldrian_core::spp::ReceiverSolution, Error> solve_spp(
    const veldrian_core::spp::source::EphemerisSource& source, const veldrian_core::spp::SolveInputs& inputs,
    bool with_geodetic, const veldrian_core::spp::SolvePolicy& policy);

using SppBatchResult = std::expected<veldrian_core::spp::ReceiverSolution, Error>;

// One result per input in input order; the parallel form on the worker pool
// equals the serial one element by element.
std::vector<SppBatchResult> solve_spp_batch_serial(const veldrian_core::spp::source::EphemerisSource& source,
                                                   std::span<const veldrian_core::spp::SolveInputs> inputs,
                                                   bool with_geodetic, const veldrian_core::spp::SolvePolicy& policy);
std::vector<SppBatchResult> solve_spp_batch_parallel(const veldrian_core::spp::source::EphemerisSource& source,
                                                     std::span<const veldrian_core::spp::SolveInputs> inputs,
                                                     bool with_geodetic, const veldrian_core::spp::SolvePolicy& policy);

}  // namespace veldrian
