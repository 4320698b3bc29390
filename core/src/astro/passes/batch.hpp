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

// The same arcs written into storage the caller made beforehand, so that a
// fleet whose arcs do not fit in memory is refused before any satellite is
// evaluated: satellite i's arc goes to arcs[i] (one span per satellite, one
// element per instant). Entry i of the result is satellite i's outcome;
// after a failure the rest of arcs[i] is left as it was.
using ArcFillOutcome = std::expected<void, sgp4::Error>;
using LookAngleFillOutcome = std::expected<void, LookAngleError>;

std::vector<ArcFillOutcome> propagate_teme_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                        std::span<const UtcInstant> instants,
                                                        std::span<const std::span<sgp4::Prediction>> arcs);
std::vector<ArcFillOutcome> propagate_teme_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                          std::span<const UtcInstant> instants,
                                                          std::span<const std::span<sgp4::Prediction>> arcs);
std::vector<LookAngleFillOutcome> look_angle_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                          const GroundStation& station,
                                                          std::span<const UtcInstant> instants,
                                                          std::span<const std::span<LookAngle>> arcs);
std::vector<LookAngleFillOutcome> look_angle_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                            const GroundStation& station,
                                                            std::span<const UtcInstant> instants,
                                                            std::span<const std::span<LookAngle>> arcs);

// What the fill forms allocate themselves, besides the caller's arcs, for
// the length of the call: each satellite's outcome and, for the look
// angles, each instant's time scales and rotations (the parallel forms
// hold both twice while they collect them in order). Saturates at
// SIZE_MAX.
std::size_t propagate_teme_batch_working_bytes(std::size_t satellites, bool parallel) noexcept;
std::size_t look_angle_batch_working_bytes(std::size_t satellites, std::size_t instants, bool parallel) noexcept;

}  // namespace veldrian_core::astro::passes
