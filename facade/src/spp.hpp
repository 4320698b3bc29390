// The facade's single-point solve: the policy solve over any ephemeris
// source, its refusal wrapped as the facade error's single-point case.
#pragma once

#include <expected>

#include "error.hpp"
#include "spp/ephemeris_source.hpp"
#include "spp/inputs.hpp"
#include "spp/solution.hpp"

namespace veldrian {

std::expected<veldrian_core::spp::ReceiverSolution, Error> solve_spp(
    const veldrian_core::spp::source::EphemerisSource& source, const veldrian_core::spp::SolveInputs& inputs,
    bool with_geodetic, const veldrian_core::spp::SolvePolicy& policy);

}  // namespace veldrian
