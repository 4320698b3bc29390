// SGP4 states of one satellite over a list of UTC instants, in TEME.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "astro/sgp4/satellite.hpp"
#include "astro/time/utc_instant.hpp"

namespace veldrian_core::astro::passes {

// Instants between stop polls (interrupt/interrupt.hpp) in the loops over a
// satellite's instants: an SGP4 evaluation takes about half a microsecond,
// a poll reads the clock.
inline constexpr std::size_t kInstantsPerPoll = 256;

// One prediction per instant, in order; the first instant that fails ends
// the arc with its error.
std::expected<std::vector<sgp4::Prediction>, sgp4::Error> propagate_teme_arc(const sgp4::Satellite& satellite,
                                                                             std::span<const UtcInstant> instants);

// The same arc written into `out`, one element per instant, storage the
// caller made beforehand; after a failure the elements from the failing
// instant on are left as they were.
std::expected<void, sgp4::Error> propagate_teme_arc_into(const sgp4::Satellite& satellite,
                                                         std::span<const UtcInstant> instants,
                                                         std::span<sgp4::Prediction> out);

}  // namespace veldrian_core::astro::passes
