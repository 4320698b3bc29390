/*
 * Dual-frequency epochs go in, and slip events found per receiver and satellite come out, which
 * the shared slip policy then applies to the epochs. Preparation refuses bad thresholds and bad
 * observations first, then runs detection for the base and after it for the rover, both appending
 * to one event list. Detection regroups the per-epoch lists into one key-ordered arc per
 * satellite; the epoch index carried in a sample leads its verdict back to the epoch it came from.
 * Failures are returned as values, and the first one met ends the run.
 */
#include "rtk/dual_cycle_slip.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <utility>

#include "carrier_phase/carrier_phase.hpp"
#include "rtk/slip_policy.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::rtk {

namespace {

namespace cp = carrier_phase;

std::unexpected<CycleSlipPrepError> refuse(std::string_view field, std::string_view reason) {
    return std::unexpected(CycleSlipPrepError{slip_error::InvalidInput{field, reason}});
}

// Infinity is refused along with zero and negatives, so a test cannot be switched off by passing
// an endless threshold.
std::expected<void, CycleSlipPrepError> check_threshold(double value, std::string_view field) {
    if (!std::isfinite(value)) return refuse(field, "not finite");
    if (!(value > 0.0)) return refuse(field, "not positive");
    return {};
}

std::expected<void, CycleSlipPrepError> check_frequency(double value, std::string_view field) {
    if (!std::isfinite(value)) return refuse(field, "not finite");
    if (!(value > 0.0)) return refuse(field, "not positive");
    return {};
}

// Checks run in a fixed order, codes, phases, then frequencies, so an observation with several bad
// fields is reported by the first of them.
std::expected<void, CycleSlipPrepError> check_observation(const DualCycleSlipObservation& o) {
    if (!std::isfinite(o.p1_m)) return refuse("rtk cycle slip p1_m", "not finite");
    if (!std::isfinite(o.p2_m)) return refuse("rtk cycle slip p2_m", "not finite");
    if (!std::isfinite(o.phi1_cycles)) return refuse("rtk cycle slip phi1_cycles", "not finite");
    if (!std::isfinite(o.phi2_cycles)) return refuse("rtk cycle slip phi2_cycles", "not finite");
    if (auto ok = check_frequency(o.f1_hz, "rtk cycle slip f1_hz"); !ok) return ok;
    if (auto ok = check_frequency(o.f2_hz, "rtk cycle slip f2_hz"); !ok) return ok;
    // Carriers 1 Hz apart pass and 0.5 Hz apart are refused, whichever is the higher. The
    // Melbourne-Wubbena wide lane has the wavelength c / (f1 - f2), which grows without bound as
    // the two meet.
    if (!(std::fabs(o.f1_hz - o.f2_hz) >= 1.0)) return refuse("rtk cycle slip frequencies_hz", "degenerate frequencies");
    return {};
}

// The switch has no default: the threshold case breaks out to the last return, which also gives a
// result for a value outside the listed ones.
CycleSlipPrepError detector_error(cp::CarrierPhaseError error) {
    switch (error) {
        case cp::CarrierPhaseError::EqualFrequencies:
            return {slip_error::InvalidInput{"rtk cycle slip frequencies_hz", "degenerate frequencies"}};
        case cp::CarrierPhaseError::InvalidFrequency:
            return {slip_error::InvalidInput{"rtk cycle slip frequency_hz", "not positive"}};
        case cp::CarrierPhaseError::InvalidObservation:
            return {slip_error::InvalidInput{"rtk cycle slip observation", "not finite"}};
        case cp::CarrierPhaseError::InvalidThreshold:
            break;
    }
    return {slip_error::InvalidInput{"rtk cycle slip threshold", "invalid"}};
}

}  // namespace

std::expected<void, CycleSlipPrepError> dual_cycle_slip_events_for_receiver(
    CycleSlipReceiver receiver, const std::vector<DualCycleSlipEpoch>& epochs,
    const DualCycleSlipThresholds& thresholds, std::vector<CycleSlipEvent>& events) {
    // Keys and sample pointers borrow from `epochs`, which must stay unchanged until the loop
    // below ends; this also needs receiver_list to give a reference to the epoch's own list and
    // not a copy.
    std::map<std::string_view, std::vector<DualCycleSlipSample>> arcs;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        const auto& epoch = epochs[i];
        for (const auto& o : slip_policy::receiver_list(epoch, receiver)) {
            // `i` is the position in the input, recorded before sorting so that it still names the
            // right epoch afterwards. A satellite listed twice in an epoch adds two samples to its
            // arc.
            arcs[o.satellite_id].push_back({epoch.gap_time_s, epoch.gap_epoch, &epoch.epoch_sort_key, &o, i});
        }
    }
    const cp::CycleSlipOptions options{thresholds.gf_threshold_m, thresholds.mw_threshold_cycles,
                                       thresholds.min_arc_gap_s};
    std::vector<cp::ArcEpoch> arc;
    for (auto& [satellite, samples] : arcs) {
        // Stability keeps epochs with equal keys in input order, so the same input gives the same
        // arc and the same verdicts.
        veldrian_core::algorithm::stable_sort(samples.begin(), samples.end(),
                         [](const auto& a, const auto& b) { return *a.epoch_sort_key < *b.epoch_sort_key; });
        // One buffer serves all satellites, so it must be emptied here or the previous satellite's
        // samples would lead this arc.
        arc.clear();
        arc.reserve(samples.size());
        for (const auto& s : samples) {
            const auto& o = *s.observation;
            arc.push_back({o.phi1_cycles, o.phi2_cycles, o.p1_m, o.p2_m, o.lli1, o.lli2, o.f1_hz, o.f2_hz, s.gap_time_s,
                           s.gap_epoch});
        }
        auto verdicts = cp::detect_cycle_slips(std::span<const cp::ArcEpoch>(arc), options);
        // One satellite's failure ends detection for the receiver, while events already appended
        // for earlier satellites stay in `events`.
        if (!verdicts) return std::unexpected(detector_error(verdicts.error()));
        // Verdict k belongs to sample k of the sorted arc; the second bound keeps the index inside
        // the verdicts should they be fewer.
        for (std::size_t k = 0; k < samples.size() && k < verdicts->size(); ++k) {
            const auto& verdict = (*verdicts)[k];
            if (!verdict.slip()) continue;
            std::vector<SlipReason> reasons;
            // Reasons are listed in this order, whichever test raised them.
            for (auto r : {SlipReason::Lli, SlipReason::DataGap, SlipReason::GeometryFree, SlipReason::MelbourneWubbena}) {
                // The receiver's first phase of the satellite has nothing
                // before it to have slipped from, whatever its flag says.
                if (verdict.has(r) && !(k == 0 && r == SlipReason::Lli)) reasons.push_back(r);
            }
            // A first sample flagged for loss of lock alone reaches this point with no reason
            // left, and so makes no event.
            if (reasons.empty()) continue;
            // With input keys "b", "a" the arc's sample 0 is input epoch 1, and 1 is what the
            // event holds.
            events.push_back({std::string(satellite), std::move(reasons), samples[k].epoch_index, receiver});
        }
    }
    return {};
}

void split_dual_receiver_cycle_slip_arcs(CycleSlipReceiver receiver, std::size_t epoch_index,
                                         std::vector<DualCycleSlipObservation>& observations,
                                         const std::set<ReceiverSatellite>& event_pairs,
                                         const std::set<ReceiverSatelliteEpoch>& events,
                                         std::map<ReceiverSatellite, std::size_t>& segments,
                                         std::map<ReceiverSatellite, std::string>& last_ids) {
    slip_policy::split_receiver_arcs(receiver, epoch_index, observations, event_pairs, events, segments, last_ids);
}

void dual_split_metadata_entries(CycleSlipReceiver receiver, std::size_t epoch_index,
                                 const std::vector<DualCycleSlipObservation>& observations,
                                 const std::set<ReceiverSatellite>& event_pairs,
                                 std::map<ReceiverSatelliteId, std::vector<std::size_t>>& entries) {
    slip_policy::split_metadata(receiver, epoch_index, observations, event_pairs, entries);
}

void segment_dual_receiver_reacquisitions(std::vector<DualCycleSlipEpoch>& epochs, CycleSlipReceiver receiver) {
    slip_policy::segment_reacquisitions(epochs, receiver);
}

// Fields are tested in declaration order and the first bad one is named. Preparation calls this
// before looking at the epochs, so bad thresholds are refused even when there are none.
std::expected<void, CycleSlipPrepError> check_dual_cycle_slip_thresholds(const DualCycleSlipThresholds& thresholds) {
    if (auto ok = check_threshold(thresholds.gf_threshold_m, "rtk cycle slip gf_threshold_m"); !ok) return ok;
    if (auto ok = check_threshold(thresholds.mw_threshold_cycles, "rtk cycle slip mw_threshold_cycles"); !ok) return ok;
    return check_threshold(thresholds.min_arc_gap_s, "rtk cycle slip min_arc_gap_s");
}

std::expected<DualCycleSlipPrepResult, CycleSlipPrepError> prepare_dual_cycle_slip_baseline_epochs(
    const std::vector<DualCycleSlipEpoch>& epochs, CycleSlipPolicy policy, const DualCycleSlipThresholds& thresholds) {
    if (auto ok = check_dual_cycle_slip_thresholds(thresholds); !ok) return std::unexpected(std::move(ok.error()));
    // Both receivers' observations in all epochs are checked before detection starts, so the error
    // names the exact field, where the detector's own error would give just "observation".
    for (const auto& epoch : epochs) {
        if (epoch.gap_time_s && !std::isfinite(*epoch.gap_time_s)) return refuse("rtk cycle slip gap_time_s", "not finite");
        for (const auto* list : {&epoch.base, &epoch.rover}) {
            for (const auto& o : *list) {
                if (auto ok = check_observation(o); !ok) return std::unexpected(ok.error());
            }
        }
    }
    std::vector<CycleSlipEvent> events;
    // The base's events stand ahead of the rover's in the shared list.
    for (auto receiver : {CycleSlipReceiver::Base, CycleSlipReceiver::Rover}) {
        if (auto ok = dual_cycle_slip_events_for_receiver(receiver, epochs, thresholds, events); !ok) {
            return std::unexpected(ok.error());
        }
    }
    auto prepared = slip_policy::apply(epochs, events, policy);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    return DualCycleSlipPrepResult{std::move(prepared->epochs), std::move(prepared->split_cycle_slip_arcs),
                                   std::move(prepared->dropped_sats)};
}

}  // namespace veldrian_core::rtk
