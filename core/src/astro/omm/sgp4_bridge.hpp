// The SGP4 element set of an OMM: metadata compatibility, the two values
// SGP4 cannot do without, finite numbers, and the epoch as the propagator's
// two-part Julian date (exact when the message came from an element-set fit).
#pragma once

#include <expected>

#include "astro/omm/omm.hpp"
#include "astro/sgp4/satellite.hpp"

namespace veldrian_core::astro::omm {

// Pure; the message is not changed. First failure in check order.
std::expected<sgp4::ElementSet, OmmError> to_element_set(const Omm& omm);

}  // namespace veldrian_core::astro::omm
