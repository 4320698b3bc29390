/*
 * Readies RTK arc epochs for solving. An arc is copied, then optionally repaired for cycle slips,
 * code-smoothed and masked by elevation, with each stage reading what the stage before it left.
 * The slip and smoothing stages work on a reduced form holding observations alone, and their
 * results are written back by epoch index. Troposphere removal instead edits the caller's epochs
 * in place through pointers. Normalizing pairs base and rover observations by satellite and keeps
 * pointers into the epoch, so that epoch must outlive the result and stay unmodified.
 */
#include "rtk_filter/arc/preprocess.hpp"
#include "algorithm/stable.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "interrupt/freed_aside.hpp"
#include "interrupt/polled_copy.hpp"
#include "rtk_filter/troposphere.hpp"

namespace veldrian_core::rtk_filter::arc {

namespace {

// The choice is made for the whole map, not per satellite: a side map holding one satellite hides
// the shared map for all others. The result refers into the epoch or the map passed in.
const PositionMap& side_positions(const RtkArcEpoch& epoch, const PositionMap& side) {
    return side.empty() ? epoch.satellite_positions_m : side;
}

std::vector<rtk::CodeSmoothingEpoch> to_code_smoothing_epochs(const std::vector<RtkArcEpoch>& epochs) {
    std::vector<rtk::CodeSmoothingEpoch> out;
    out.reserve(epochs.size());
    for (const auto& e : epochs) {
        interrupt::poll();
        out.push_back(to_code_smoothing_epoch(e));
    }
    return out;
}

// The observations in satellite order; of two for one satellite the later
// in the list is kept.
std::vector<const RtkArcObservation*> by_satellite(const std::vector<RtkArcObservation>& list) {
    // The result points into `list`, so the list must not be resized or destroyed while it is in
    // use.
    std::vector<const RtkArcObservation*> sorted;
    sorted.reserve(list.size());
    for (const auto& o : list) sorted.push_back(&o);
    // Stability is what lets the later duplicate win: G07(a), G03, G07(b) sorts to G03, G07(a),
    // G07(b), and the loop below keeps the last of each run, G03 and G07(b).
    veldrian_core::algorithm::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return a->satellite_id < b->satellite_id; });
    std::vector<const RtkArcObservation*> out;
    out.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i + 1 == sorted.size() || sorted[i + 1]->satellite_id != sorted[i]->satellite_id) out.push_back(sorted[i]);
    }
    return out;
}

}  // namespace

rtk::CodeSmoothingObservation to_code_smoothing_obs(const RtkArcObservation& o) {
    return {o.lli, o.satellite_id, o.ambiguity_id, o.code_m, o.phase_m};
}

RtkArcObservation from_code_smoothing_obs(const rtk::CodeSmoothingObservation& o) {
    return {o.satellite_id, o.ambiguity_id, o.code_m, o.phase_m, o.lli};
}

rtk::CodeSmoothingEpoch to_code_smoothing_epoch(const RtkArcEpoch& epoch) {
    rtk::CodeSmoothingEpoch out;
    out.base.reserve(epoch.base.size());
    out.rover.reserve(epoch.rover.size());
    for (const auto& o : epoch.base) out.base.push_back(to_code_smoothing_obs(o));
    for (const auto& o : epoch.rover) out.rover.push_back(to_code_smoothing_obs(o));
    return out;
}

// Epochs are matched by index, so `prepared` must be in the order of `epochs`. Only the
// observation lists are replaced; positions, velocity and times stay, as do any epochs past the
// shorter length.
void apply_prepared_observations(std::vector<RtkArcEpoch>& epochs,
                                 const std::vector<rtk::CodeSmoothingEpoch>& prepared) {
    const std::size_t count = std::min(epochs.size(), prepared.size());
    for (std::size_t i = 0; i < count; ++i) {
        interrupt::poll();
        auto& epoch = epochs[i];
        epoch.base.clear();
        epoch.rover.clear();
        for (const auto& o : prepared[i].base) epoch.base.push_back(from_code_smoothing_obs(o));
        for (const auto& o : prepared[i].rover) epoch.rover.push_back(from_code_smoothing_obs(o));
    }
}

namespace {

// The epochs that follow a gap of the data longer than rtk::kTrackGapS.
std::vector<std::uint8_t> after_gaps(const std::vector<RtkArcEpoch>& epochs) {
    std::vector<std::uint8_t> out(epochs.size(), 0);
    // One watch is fed the epochs in arc order, so the flags line up with the epoch indices.
    GapWatch gaps;
    for (std::size_t k = 0; k < epochs.size(); ++k) out[k] = gaps.after_gap(epochs[k]) ? 1 : 0;
    return out;
}

}  // namespace

// Observations keep their list order. The remaining fields are copied by hand, so a field added to
// the epoch type must be added here too or masking will drop it.
RtkArcEpoch thin_epoch_to_kept(const RtkArcEpoch& epoch, const std::vector<std::string>& kept_list) {
    const std::set<std::string> kept(kept_list.begin(), kept_list.end());
    RtkArcEpoch out;
    const auto keep_obs = [&](const std::vector<RtkArcObservation>& from, std::vector<RtkArcObservation>& to) {
        for (const auto& o : from) {
            if (kept.contains(o.satellite_id)) to.push_back(o);
        }
    };
    const auto keep_pos = [&](const PositionMap& from, PositionMap& to) {
        for (const auto& entry : from) {
            if (kept.contains(entry.first)) to.insert(entry);
        }
    };
    keep_obs(epoch.base, out.base);
    keep_obs(epoch.rover, out.rover);
    keep_pos(epoch.satellite_positions_m, out.satellite_positions_m);
    keep_pos(epoch.base_satellite_positions_m, out.base_satellite_positions_m);
    keep_pos(epoch.rover_satellite_positions_m, out.rover_satellite_positions_m);
    out.velocity_mps = epoch.velocity_mps;
    out.prediction_time_s = epoch.prediction_time_s;
    out.prediction_epoch = epoch.prediction_epoch;
    out.troposphere_removed = epoch.troposphere_removed;
    return out;
}

std::expected<PreprocessedArc, RtkArcError> preprocess_arc(const std::vector<RtkArcEpoch>& epochs,
                                                           const RtkArcConfig& config) {
    const auto& options = config.preprocessing;
    PreprocessedArc out;
    const interrupt::FreedAsideIfAbandoned out_aside(out);
    out.epochs = interrupt::polled_copy(epochs);
    if (options.cycle_slip) {
        // Slips are handled before smoothing because a Hatch filter carries code along continuous
        // phase; a slip not yet split off would leak its jump into the smoothed codes.
        auto copies = to_code_smoothing_epochs(out.epochs);
        const interrupt::FreedAsideIfAbandoned copies_aside(copies);
        // The copies are filled without times, so the gaps are worked out from the full epochs and
        // handed over as flags.
        auto prepared = rtk::prepare_cycle_slip_baseline_epochs(copies, *options.cycle_slip, after_gaps(out.epochs));
        if (!prepared) return std::unexpected(RtkArcError{arc_error::CycleSlipPrep{std::move(prepared.error())}});
        apply_prepared_observations(out.epochs, prepared->epochs);
        out.dropped_sats = std::move(prepared->dropped_sats);
        out.split_cycle_slip_arcs = std::move(prepared->split_cycle_slip_arcs);
    }
    if (options.hatch_window_cap) {
        // A cap of zero is refused as an error and does not mean smoothing is off; leaving the
        // option unset does that. A slip failure is reported ahead of it.
        if (*options.hatch_window_cap == 0) {
            return std::unexpected(RtkArcError{arc_error::CodeSmoothing{rtk::CodeSmoothingError{}}});
        }
        auto smoothed = to_code_smoothing_epochs(out.epochs);
        const interrupt::FreedAsideIfAbandoned smoothed_aside(smoothed);
        rtk::smooth_receiver_code_epochs(smoothed, rtk::CycleSlipReceiver::Base, *options.hatch_window_cap);
        rtk::smooth_receiver_code_epochs(smoothed, rtk::CycleSlipReceiver::Rover, *options.hatch_window_cap);
        apply_prepared_observations(out.epochs, smoothed);
    }
    if (options.elevation_mask_deg) {
        std::vector<rtk::ElevationMaskEpoch> mask_epochs;
        const interrupt::FreedAsideIfAbandoned mask_aside(mask_epochs);
        mask_epochs.reserve(out.epochs.size());
        // Elevation is judged from the base's positions alone, and the one kept list then thins
        // both receivers, so they lose the same satellites.
        for (const auto& e : out.epochs) mask_epochs.push_back(side_positions(e, e.base_satellite_positions_m));
        auto masked = rtk::apply_elevation_mask(config.base, mask_epochs, *options.elevation_mask_deg);
        if (!masked) return std::unexpected(RtkArcError{arc_error::ElevationMask{std::move(masked.error())}});
        for (std::size_t i = 0; i < out.epochs.size(); ++i) {
            interrupt::poll();
            out.epochs[i] = thin_epoch_to_kept(out.epochs[i], masked->epochs[i]);
        }
        out.elevation_masked_sats = std::move(masked->masked);
    }
    return out;
}

void take_off_troposphere(std::vector<RtkArcEpoch>& epochs, const Vec3& base_m, const Vec3& initial_baseline_m) {
    // The terms hold pointers to the codes, phases and removed flags inside `epochs`, so no
    // observation list may grow between filling them and the final call, which takes the whole arc
    // at once.
    std::vector<troposphere::EpochTerms> terms(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        auto& epoch = epochs[i];
        auto& t = terms[i];
        t.moving = epoch.velocity_mps.has_value();
        t.troposphere_removed = &epoch.troposphere_removed;
        // Plain seconds take precedence over the exact epoch here, the reverse of `time_step`.
        // With neither, the time is left as constructed.
        if (epoch.prediction_time_s) {
            t.time_j2000_s = epoch.prediction_time_s;
        } else if (epoch.prediction_epoch) {
            t.time_j2000_s = epoch.prediction_epoch->j2000_seconds();
        }
        const auto& base_map = side_positions(epoch, epoch.base_satellite_positions_m);
        const auto& rover_map = side_positions(epoch, epoch.rover_satellite_positions_m);
        const auto at = [](const PositionMap& map, const std::string& satellite) -> const Vec3* {
            const auto it = map.find(satellite);
            return it == map.end() ? nullptr : &it->second;
        };
        // Duplicates are all listed here, while the code pairs below take one observation per
        // satellite. A satellite without a position gets a null pointer.
        for (auto& o : epoch.base) t.base.push_back({&o.code_m, &o.phase_m, at(base_map, o.satellite_id)});
        for (auto& o : epoch.rover) t.rover.push_back({&o.code_m, &o.phase_m, at(rover_map, o.satellite_id)});
        const auto base = by_satellite(epoch.base);
        const auto rover = by_satellite(epoch.rover);
        // Both lists ascend without duplicates, so one forward pass pairs them. With base G01,
        // G03, G05 and rover G02, G03, G01 is skipped, G03 pairs, and G05 runs off the rover list
        // and ends the loop.
        auto r = rover.begin();
        for (const auto* b : base) {
            while (r != rover.end() && (*r)->satellite_id < b->satellite_id) ++r;
            if (r == rover.end()) break;
            if ((*r)->satellite_id != b->satellite_id) continue;
            t.codes.push_back({b->code_m, (*r)->code_m, at(base_map, b->satellite_id), at(rover_map, b->satellite_id)});
        }
    }
    troposphere::take_off(terms, base_m, initial_baseline_m);
}

NormalizedEpoch normalize_epoch(const RtkArcEpoch& epoch) {
    NormalizedEpoch out;
    out.velocity_mps = epoch.velocity_mps;
    out.troposphere_removed = epoch.troposphere_removed;
    out.satellite_positions_m = &epoch.satellite_positions_m;
    out.base_positions_m = &side_positions(epoch, epoch.base_satellite_positions_m);
    out.rover_positions_m = &side_positions(epoch, epoch.rover_satellite_positions_m);
    const auto base = by_satellite(epoch.base);
    const auto rover = by_satellite(epoch.rover);
    auto r = rover.begin();
    for (const auto* observation : base) {
        const std::string& key = observation->satellite_id;
        while (r != rover.end() && (*r)->satellite_id < key) ++r;
        if (r == rover.end()) break;
        if ((*r)->satellite_id != key) continue;
        // The shared map must hold the satellite even when both side maps do, since reference
        // selection reads the shared positions.
        if (!out.satellite_positions_m->contains(key) || !out.base_positions_m->contains(key) ||
            !out.rover_positions_m->contains(key)) {
            continue;
        }
        out.satellites.push_back(key);
        // Keys arrive in ascending order, so the end is the right hint, and `satellites` lists the
        // same keys in the same order.
        out.pairs.emplace_hint(out.pairs.end(), key, ObservationPair{observation, *r});
    }
    return out;
}

// A satellite usable in a single epoch is enough to be listed; the set makes the result sorted and
// unique.
std::vector<std::string> arc_satellites(const std::vector<NormalizedEpoch>& epochs) {
    std::set<std::string> all;
    for (const auto& e : epochs) all.insert(e.satellites.begin(), e.satellites.end());
    return {all.begin(), all.end()};
}

rtk::BaselineReferenceEpoch reference_epoch_terms(const NormalizedEpoch& epoch) {
    return {epoch.satellites, *epoch.satellite_positions_m};
}

// Both times must be of the same kind: an exact epoch following one known only in seconds gives no
// step. Seconds 130.0 after 100.0 give 30.0, and epochs out of order give a negative step, which
// is returned as it is.
std::optional<double> time_step(const RtkArcEpoch& epoch, const std::optional<TimedEpoch>& last) {
    if (!last) return std::nullopt;
    if (epoch.prediction_epoch && last->exact) return epoch.prediction_epoch->seconds_since(*last->exact);
    if (epoch.prediction_time_s && last->seconds) return *epoch.prediction_time_s - *last->seconds;
    return std::nullopt;
}

}  // namespace veldrian_core::rtk_filter::arc
