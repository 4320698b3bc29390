// Piecewise reduced orbits: a span tiled into whole-second segments, each
// fitted on its own; queries evaluate the segment that covers the epoch.
// Tiling, membership and selection run on calendar seconds.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "reduced_orbit/drift.hpp"
#include "reduced_orbit/mod.hpp"

namespace veldrian_core::reduced_orbit {

// One tile and the orbit fitted to it. Selection needs finite bounds with t0 before t1, and treats
// t1 as exclusive except in the final segment.
struct PiecewiseSegment {
    CalendarEpoch t0;
    CalendarEpoch t1;
    ReducedOrbit orbit;
};

// Segments must be in strictly increasing order of start. The outer t0 and t1 limit queries
// separately from the segments' own bounds, so code that edits the list must keep them in step.
struct PiecewiseOrbit {
    std::vector<PiecewiseSegment> segments;
    CalendarEpoch t0;
    // End of the last fitted segment, which can be earlier than the end asked for in the fit.
    CalendarEpoch t1;
    // Nominal tile length in seconds; the final segment may be shorter. Selection refuses an orbit
    // where this is below 1, so a default-constructed one cannot be queried.
    std::int64_t segment_s = 0;
    Model model = Model::CircularSecular;
};

// Which members carry meaning depends on kind: got and required go with TooFewSamples, reduced
// goes with Reduced. A tile other than the last that lacks samples gives Reduced with
// TooFewSamples inside, so callers looking for that case must check both levels.
struct PiecewiseOrbitError {
    enum class Kind : std::uint8_t { InvalidSegment, OutOfRange, TooFewSamples, Reduced };
    Kind kind = Kind::InvalidSegment;
    std::uint64_t got = 0;
    std::uint64_t required = 0;
    ReducedOrbitError reduced;

    static PiecewiseOrbitError of(Kind kind) noexcept {
        PiecewiseOrbitError e;
        e.kind = kind;
        return e;
    }
    static PiecewiseOrbitError wrap(const ReducedOrbitError& reduced) noexcept {
        PiecewiseOrbitError e;
        e.kind = Kind::Reduced;
        e.reduced = reduced;
        return e;
    }
    static PiecewiseOrbitError too_few(std::uint64_t got, std::uint64_t required) noexcept {
        PiecewiseOrbitError e;
        e.kind = Kind::TooFewSamples;
        e.got = got;
        e.required = required;
        return e;
    }
};

// Uses the caller's gate for every tile, so whatever the gate records builds up over the whole
// fit.
std::expected<PiecewiseOrbit, PiecewiseOrbitError> fit_piecewise_gated(std::span<const EcefSample> samples,
                                                                      TimeScale scale, Model model,
                                                                      const CalendarEpoch& t0,
                                                                      const CalendarEpoch& t1,
                                                                      std::int64_t segment_s, Ut1Gate& gate);
std::expected<PiecewiseOrbit, PiecewiseOrbitError> fit_piecewise(std::span<const EcefSample> samples,
                                                                TimeScale scale, Model model,
                                                                const CalendarEpoch& t0, const CalendarEpoch& t1,
                                                                std::int64_t segment_s);

// Returns a copy of the segment, so the result stays valid after the orbit is gone. Cost grows
// with the number of segments on every call.
std::expected<PiecewiseSegment, PiecewiseOrbitError> select_piecewise_segment(const PiecewiseOrbit& orbit,
                                                                              const CalendarEpoch& epoch);

std::expected<Vec3, PiecewiseOrbitError> piecewise_position_gated(const PiecewiseOrbit& orbit,
                                                                  const CalendarEpoch& epoch, TimeScale scale,
                                                                  ReducedOrbitFrame frame, Ut1Gate& gate);
std::expected<Vec3, PiecewiseOrbitError> piecewise_position(const PiecewiseOrbit& orbit, const CalendarEpoch& epoch,
                                                            TimeScale scale, ReducedOrbitFrame frame);
// Velocity comes from the chosen segment alone; neighbouring segments are fitted separately and
// nothing blends them, so values can jump at a boundary.
std::expected<PositionVelocity, PiecewiseOrbitError> piecewise_position_velocity(const PiecewiseOrbit& orbit,
                                                                                 const CalendarEpoch& epoch,
                                                                                 TimeScale scale,
                                                                                 ReducedOrbitFrame frame);

// Compares the orbit with Earth-fixed truth in the order given. The horizon is the first evaluated
// sample strictly above threshold_m, so truth should be in time order if it is to mean the
// earliest crossing.
std::expected<DriftReport, PiecewiseOrbitError> piecewise_drift_gated(const PiecewiseOrbit& orbit,
                                                                      std::span<const EcefSample> truth,
                                                                      TimeScale scale, Ut1Gate& gate,
                                                                      double threshold_m);
std::expected<DriftReport, PiecewiseOrbitError> piecewise_drift(const PiecewiseOrbit& orbit,
                                                                std::span<const EcefSample> truth, TimeScale scale,
                                                                double threshold_m);

}  // namespace veldrian_core::reduced_orbit
