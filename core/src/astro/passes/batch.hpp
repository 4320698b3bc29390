// One SGP4 arc or look-angle arc per satellite over a shared list of UTC
// instants, serially or on the worker pool. Each entry is that satellite's
// own result or error, in satellite order; the parallel forms equal the
// serial ones bit for bit (every evaluation works on a private copy of its
// satellite's record and every arc has its own validity gate).
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "astro/passes/look_angles.hpp"

namespace veldrian_core::astro::passes {

using TemeArcOutcome = std::expected<std::vector<sgp4::Prediction>, sgp4::Error>;
using LookAngleArcOutcome = std::expected<std::vector<LookAngle>, LookAngleError>;

std::vector<TemeArcOutcome> propagate_teme_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                        std::span<const UtcInstant> instants);
std::vector<TemeArcOutcome> propagate_teme_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                          std::span<const UtcInstant> instants);

// `look_angle_arc` (Strict) per satellite. Both forms resolve each
// instant's time scales and rotations once, read-only for every satellite,
// which gives the per-satellite arcs' bits; the parallel form also maps the
// instants and the satellites on the worker pool.
std::vector<LookAngleArcOutcome> look_angle_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                         const GroundStation& station,
                                                         std::span<const UtcInstant> instants);
std::vector<LookAngleArcOutcome> look_angle_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                           const GroundStation& station,
                                                           std::span<const UtcInstant> instants);

}  // namespace veldrian_core::astro::passes
