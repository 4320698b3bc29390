// GLONASS broadcast orbit integration: the PZ-90 state vector carried in the
// rotating frame under central gravity, the second zonal harmonic and the
// broadcast lunisolar acceleration held constant, by fixed fourth-order
// Runge-Kutta steps of at most 60 s.
#pragma once

#include <array>
#include <expected>

#include "error/error.hpp"

namespace veldrian_core::glonass {

using State6 = std::array<double, 6>;

// The state at its reference time plus `tk` seconds; "tk not finite" or
// "tk out of range" (more than 31 steps).
std::expected<State6, error::Error> propagate(const State6& state, const std::array<double, 3>& acceleration,
                                              double tk);

}  // namespace veldrian_core::glonass
