#include "astro/passes/batch.hpp"

#include "astro/passes/teme_arc.hpp"
#include "interrupt/interrupt.hpp"
#include "parallel/worker_pool.hpp"

#include <type_traits>
#include <utility>

namespace veldrian_core::astro::passes {

std::vector<TemeArcOutcome> propagate_teme_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                        std::span<const UtcInstant> instants) {
    std::vector<TemeArcOutcome> out;
    out.reserve(satellites.size());
    for (const sgp4::Satellite& satellite : satellites) out.push_back(propagate_teme_arc(satellite, instants));
    return out;
}

std::vector<TemeArcOutcome> propagate_teme_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                          std::span<const UtcInstant> instants) {
    return parallel::ordered_map(satellites.size(),
                                 [&](std::size_t i) { return propagate_teme_arc(satellites[i], instants); });
}

namespace {

using InstantFramesOutcome = std::expected<InstantFrames, LookAngleError>;

// One satellite's arc over instants resolved beforehand: at each instant in
// order the instant's own failure, then the satellite's.
LookAngleArcOutcome arc_at_frames(const sgp4::Satellite& satellite, const GroundStation& station,
                                  std::span<const UtcInstant> instants, std::span<const InstantFramesOutcome> frames) {
    std::vector<LookAngle> arc;
    arc.reserve(instants.size());
    for (std::size_t k = 0; k < instants.size(); ++k) {
        if (k % kInstantsPerPoll == 0) interrupt::poll();
        if (!frames[k]) return std::unexpected(frames[k].error());
        auto angle = look_angle_at_frames(satellite, instants[k], *frames[k], station);
        if (!angle) return std::unexpected(std::move(angle.error()));
        arc.push_back(*angle);
    }
    return arc;
}

// Both forms resolve each instant's time scales and rotations once for the
// whole fleet; `map(n, f)` is the serial loop or the pool's ordered map.
template <typename Map>
std::vector<LookAngleArcOutcome> look_angle_batch(std::span<const sgp4::Satellite> satellites,
                                                  const GroundStation& station, std::span<const UtcInstant> instants,
                                                  Map map) {
    if (auto f = station_failure(station)) {
        const LookAngleError error = LookAngleError::invalid_input(f->field, f->reason);
        return std::vector<LookAngleArcOutcome>(satellites.size(), std::unexpected(error));
    }
    if (satellites.empty()) return {};
    // Resolving an instant costs about as much as a satellite's look angle
    // there, so the instants poll as the arcs do: the pool polls only
    // between chunks, and a chunk of a long grid (on one thread, an eighth
    // of it) runs for seconds.
    const std::vector<InstantFramesOutcome> frames = map(instants.size(), [&](std::size_t k) {
        if (k % kInstantsPerPoll == 0) interrupt::poll();
        return strict_instant_frames(instants[k]);
    });
    return map(satellites.size(),
               [&](std::size_t i) { return arc_at_frames(satellites[i], station, instants, frames); });
}

struct SerialMap {
    template <typename F>
    auto operator()(std::size_t n, F&& f) const {
        std::vector<std::invoke_result_t<F&, std::size_t>> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(f(i));
        return out;
    }
};

struct PoolMap {
    template <typename F>
    auto operator()(std::size_t n, F&& f) const {
        return parallel::ordered_map(n, f);
    }
};

}  // namespace

std::vector<LookAngleArcOutcome> look_angle_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                         const GroundStation& station,
                                                         std::span<const UtcInstant> instants) {
    return look_angle_batch(satellites, station, instants, SerialMap{});
}

std::vector<LookAngleArcOutcome> look_angle_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                           const GroundStation& station,
                                                           std::span<const UtcInstant> instants) {
    return look_angle_batch(satellites, station, instants, PoolMap{});
}

}  // namespace veldrian_core::astro::passes
