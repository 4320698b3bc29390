/*
 * Evaluates a fleet of satellites over one list of instants, in serial and pooled variants that
 * share the same per-satellite code. The TEME functions run one arc propagation per satellite
 * index. The look-angle functions meet in one template, which checks the station, resolves the
 * instants in a first pass and maps the satellites over the resolved list in a second; the
 * variants differ in the mapper and the arc functor they pass in. The byte counts at the end are
 * computed from the element types those passes hold, so they must follow a change to what a batch
 * keeps.
 */
#include "astro/passes/batch.hpp"

#include "astro/passes/teme_arc.hpp"
#include "interrupt/interrupt.hpp"
#include "parallel/worker_pool.hpp"

#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace veldrian_core::astro::passes {

std::vector<TemeArcOutcome> propagate_teme_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                        std::span<const UtcInstant> instants) {
    std::vector<TemeArcOutcome> out;
    out.reserve(satellites.size());
    // A failed arc is stored as that satellite's outcome and the loop goes on, so the result has
    // one entry per satellite.
    for (const sgp4::Satellite& satellite : satellites) out.push_back(propagate_teme_arc(satellite, instants));
    return out;
}

std::vector<TemeArcOutcome> propagate_teme_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                          std::span<const UtcInstant> instants) {
    // The lambda captures by reference, which works because ordered_map hands back finished
    // results before the parameters go out of scope.
    return parallel::ordered_map(satellites.size(),
                                 [&](std::size_t i) { return propagate_teme_arc(satellites[i], instants); });
}

// `arcs` is indexed by satellite without a size check, so it must hold at least as many spans as
// there are satellites.
std::vector<ArcFillOutcome> propagate_teme_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                        std::span<const UtcInstant> instants,
                                                        std::span<const std::span<sgp4::Prediction>> arcs) {
    std::vector<ArcFillOutcome> out;
    out.reserve(satellites.size());
    for (std::size_t i = 0; i < satellites.size(); ++i) {
        out.push_back(propagate_teme_arc_into(satellites[i], instants, arcs[i]));
    }
    return out;
}

// Arcs are filled concurrently, so the spans of different satellites must not overlap.
std::vector<ArcFillOutcome> propagate_teme_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                          std::span<const UtcInstant> instants,
                                                          std::span<const std::span<sgp4::Prediction>> arcs) {
    return parallel::ordered_map(satellites.size(), [&](std::size_t i) {
        return propagate_teme_arc_into(satellites[i], instants, arcs[i]);
    });
}

namespace {

using InstantFramesOutcome = std::expected<InstantFrames, LookAngleError>;

// One satellite's arc over instants resolved beforehand, written into
// `out`: at each instant in order the instant's own failure, then the
// satellite's.
LookAngleFillOutcome fill_at_frames(const sgp4::Satellite& satellite, const GroundStation& station,
                                    std::span<const UtcInstant> instants, std::span<const InstantFramesOutcome> frames,
                                    std::span<LookAngle> out) {
    // Expects `frames` and `out` to be as long as `instants`; a failure at k = 3 leaves out[0] to
    // out[2] written and the rest untouched.
    for (std::size_t k = 0; k < instants.size(); ++k) {
        // Index 0 satisfies the test as well, so even an arc of one instant polls once.
        if (k % kInstantsPerPoll == 0) interrupt::poll();
        // The error is copied, not moved, because the other satellites read the same entry of
        // `frames`.
        if (!frames[k]) return std::unexpected(frames[k].error());
        auto angle = look_angle_at_frames(satellite, instants[k], *frames[k], station);
        if (!angle) return std::unexpected(std::move(angle.error()));
        out[k] = *angle;
    }
    return {};
}

LookAngleArcOutcome arc_at_frames(const sgp4::Satellite& satellite, const GroundStation& station,
                                  std::span<const UtcInstant> instants, std::span<const InstantFramesOutcome> frames) {
    // The vector gets its full length up front because fill_at_frames assigns by index. On failure
    // it is dropped, so a partly filled arc does not reach the caller.
    std::vector<LookAngle> arc(instants.size());
    if (auto filled = fill_at_frames(satellite, station, instants, frames, arc); !filled) {
        return std::unexpected(std::move(filled.error()));
    }
    return arc;
}

// Both forms resolve each instant's time scales and rotations once for the
// whole fleet; `map(n, f)` is the serial loop or the pool's ordered map, and
// `arc(i, frames)` satellite i's outcome over the resolved instants.
template <typename Map, typename Arc>
auto look_angle_batch(std::span<const sgp4::Satellite> satellites, const GroundStation& station,
                      std::span<const UtcInstant> instants, Map map, Arc arc)
    -> std::vector<std::invoke_result_t<Arc&, std::size_t, std::span<const InstantFramesOutcome>>> {
    using Outcome = std::invoke_result_t<Arc&, std::size_t, std::span<const InstantFramesOutcome>>;
    // A bad station would fail for the whole fleet, so it is checked once, before an instant is
    // resolved, and the same error is copied into each satellite's outcome. With no satellites
    // this gives an empty vector.
    if (auto f = station_failure(station)) {
        const LookAngleError error = LookAngleError::invalid_input(f->field, f->reason);
        return std::vector<Outcome>(satellites.size(), Outcome(std::unexpected(error)));
    }
    // Without satellites the resolved instants would have no reader, so that work is skipped.
    if (satellites.empty()) return {};
    // Resolving an instant costs about as much as a satellite's look angle
    // there, so the instants poll as the arcs do: the pool polls only
    // between chunks, and a chunk of a long grid (on one thread, an eighth
    // of it) runs for seconds.
    const std::vector<InstantFramesOutcome> frames = map(instants.size(), [&](std::size_t k) {
        if (k % kInstantsPerPoll == 0) interrupt::poll();
        return strict_instant_frames(instants[k]);
    });
    // The second pass starts once `frames` is complete and reads it through a const span, so
    // concurrent arcs can share it without locking. `frames` must stay alive until this map
    // returns.
    return map(satellites.size(), [&](std::size_t i) { return arc(i, std::span<const InstantFramesOutcome>(frames)); });
}

// Has the call shape of the pool's ordered map but runs on the calling thread in index order, with
// the element type deduced from what `f` returns.
struct SerialMap {
    template <typename F>
    auto operator()(std::size_t n, F&& f) const {
        std::vector<std::invoke_result_t<F&, std::size_t>> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(f(i));
        return out;
    }
};

// Wraps ordered_map in an object, since a function template cannot itself be passed as the `map`
// argument.
struct PoolMap {
    template <typename F>
    auto operator()(std::size_t n, F&& f) const {
        return parallel::ordered_map(n, f);
    }
};

// Each satellite's arc in a vector of its own.
struct OwnArcs {
    std::span<const sgp4::Satellite> satellites;
    const GroundStation& station;
    std::span<const UtcInstant> instants;
    // Const and without state of its own, so pool threads can call one functor at the same time.
    // Its return type sets the element type of the batch's result.
    LookAngleArcOutcome operator()(std::size_t i, std::span<const InstantFramesOutcome> frames) const {
        return arc_at_frames(satellites[i], station, instants, frames);
    }
};

// Each satellite's arc written into the caller's arcs[i].
struct GivenArcs {
    std::span<const sgp4::Satellite> satellites;
    const GroundStation& station;
    std::span<const UtcInstant> instants;
    std::span<const std::span<LookAngle>> arcs;
    LookAngleFillOutcome operator()(std::size_t i, std::span<const InstantFramesOutcome> frames) const {
        // The operator is const, yet it writes through arcs[i]: constness of the outer span does
        // not extend to the elements the inner spans point at.
        return fill_at_frames(satellites[i], station, instants, frames, arcs[i]);
    }
};

}  // namespace

std::vector<LookAngleArcOutcome> look_angle_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                         const GroundStation& station,
                                                         std::span<const UtcInstant> instants) {
    // The functor holds views and a reference to the station, so it is built for this one call and
    // not kept.
    return look_angle_batch(satellites, station, instants, SerialMap{}, OwnArcs{satellites, station, instants});
}

std::vector<LookAngleArcOutcome> look_angle_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                           const GroundStation& station,
                                                           std::span<const UtcInstant> instants) {
    return look_angle_batch(satellites, station, instants, PoolMap{}, OwnArcs{satellites, station, instants});
}

std::vector<LookAngleFillOutcome> look_angle_batch_serial(std::span<const sgp4::Satellite> satellites,
                                                          const GroundStation& station,
                                                          std::span<const UtcInstant> instants,
                                                          std::span<const std::span<LookAngle>> arcs) {
    // GivenArcs reports success or an error per satellite, which makes this overload return
    // outcomes without angles; the angles are in `arcs`.
    return look_angle_batch(satellites, station, instants, SerialMap{},
                            GivenArcs{satellites, station, instants, arcs});
}

std::vector<LookAngleFillOutcome> look_angle_batch_parallel(std::span<const sgp4::Satellite> satellites,
                                                            const GroundStation& station,
                                                            std::span<const UtcInstant> instants,
                                                            std::span<const std::span<LookAngle>> arcs) {
    return look_angle_batch(satellites, station, instants, PoolMap{}, GivenArcs{satellites, station, instants, arcs});
}

namespace {

// `count` items of T as a serial loop holds them, or as the pool's ordered
// map does (a slot per item, then the collected vector).
template <typename T>
std::size_t held_bytes(std::size_t count, bool parallel) noexcept {
    // If T took 16 bytes and its optional 24, 1000 items would count as 16,000 bytes serially and
    // 40,000 on the pool.
    const std::size_t each = parallel ? sizeof(std::optional<T>) + sizeof(T) : sizeof(T);
    std::size_t bytes = 0;
    // A wrapped product would look like a small need, so overflow yields the largest value
    // instead.
    if (__builtin_mul_overflow(count, each, &bytes)) return std::numeric_limits<std::size_t>::max();
    return bytes;
}

// Keeps a saturated operand saturated: the largest value plus 1 stays the largest value rather
// than wrapping to 0.
std::size_t saturating_sum(std::size_t a, std::size_t b) noexcept {
    std::size_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::size_t>::max() : sum;
}

}  // namespace

std::size_t propagate_teme_batch_working_bytes(std::size_t satellites, bool parallel) noexcept {
    // Counts the outcomes of the overload that fills given arcs; the overload returning vectors
    // also allocates the predictions, which are not in this figure.
    return held_bytes<ArcFillOutcome>(satellites, parallel);
}

std::size_t look_angle_batch_working_bytes(std::size_t satellites, std::size_t instants, bool parallel) noexcept {
    // The two amounts are added because the resolved instants stay alive while the satellites'
    // outcomes are collected.
    return saturating_sum(held_bytes<InstantFramesOutcome>(instants, parallel),
                          held_bytes<LookAngleFillOutcome>(satellites, parallel));
}

}  // namespace veldrian_core::astro::passes
