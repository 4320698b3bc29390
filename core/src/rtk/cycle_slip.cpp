/*
 * Checks the observations of two receivers, turns their loss-of-lock flags into events, and
 * smooths code ranges with carrier phase. `prepare_cycle_slip_baseline_epochs` first refuses
 * non-finite values, then collects the events epoch by epoch and hands them with the policy to
 * `slip_policy::apply`, whose result or error it passes on. Smoothing is a separate pass that
 * changes the epochs in place and finds its running state by ambiguity id, so ids must be final
 * before it runs. The splitting and reacquisition functions forward to `slip_policy`.
 */
#include "rtk/cycle_slip.hpp"

#include <algorithm>
#include <cmath>

#include "error/text_forms.hpp"
#include "interrupt/interrupt.hpp"
#include "rtk/slip_policy.hpp"

namespace veldrian_core::rtk {

namespace {

using slip_policy::receiver_list;
using slip_policy::satellite_order;
using slip_policy::sort_by_satellite;

// Only bit 0 counts: an indicator of 3 is a loss of lock, 2 is not, and an absent indicator is
// none.
bool lost_lock(const CodeSmoothingObservation& o) { return o.lli && (*o.lli & 1) != 0; }

// The error keeps a view of `field`, not a copy, so pass string literals.
std::unexpected<CycleSlipPrepError> invalid(std::string_view field) {
    return std::unexpected(CycleSlipPrepError{slip_error::InvalidInput{field, "not finite"}});
}

}  // namespace

std::string_view cycle_slip_receiver_text(CycleSlipReceiver receiver) {
    return receiver == CycleSlipReceiver::Base ? "base" : "rover";
}

std::string_view cycle_slip_policy_text(CycleSlipPolicy policy) {
    switch (policy) {
        case CycleSlipPolicy::Error: return "error";
        case CycleSlipPolicy::DropSatellite: return "drop_satellite";
        case CycleSlipPolicy::SplitArc: return "split_arc";
    }
    // Reached only by a value outside the enumerators; with no default in the switch, a compiler
    // can still warn about a policy left out.
    return "error";
}

// Compares against `cycle_slip_policy_text`, so the two directions cannot drift apart; a new
// policy must also join this list, or its own text gives nothing.
std::optional<CycleSlipPolicy> cycle_slip_policy_from_text(std::string_view text) {
    for (auto p : {CycleSlipPolicy::Error, CycleSlipPolicy::DropSatellite, CycleSlipPolicy::SplitArc}) {
        if (cycle_slip_policy_text(p) == text) return p;
    }
    return std::nullopt;
}

std::string_view slip_reason_debug_name(SlipReason reason) {
    switch (reason) {
        case SlipReason::Lli: return "Lli";
        case SlipReason::DataGap: return "DataGap";
        case SlipReason::GeometryFree: return "GeometryFree";
        case SlipReason::MelbourneWubbena: return "MelbourneWubbena";
    }
    return "Lli";
}

std::string CycleSlipPrepError::debug() const {
    if (const auto* v = std::get_if<slip_error::InvalidInput>(&value)) {
        return "InvalidInput { field: " + error::debug_str(v->field) + ", reason: " + error::debug_str(v->reason) +
               " }";
    }
    // With two alternatives in the variant, a failed `get_if` above leaves just this one; a third
    // would make this `std::get` throw.
    const auto& d = std::get<slip_error::CycleSlipDetected>(value);
    std::string reasons = "[";
    for (std::size_t i = 0; i < d.reasons.size(); ++i) {
        if (i > 0) reasons += ", ";
        reasons += slip_reason_debug_name(d.reasons[i]);
    }
    reasons += "]";
    return std::string("CycleSlipDetected { receiver: ") +
           (d.receiver == CycleSlipReceiver::Base ? "Base" : "Rover") +
           ", satellite_id: " + error::debug_str(d.satellite_id) + ", epoch_index: " + std::to_string(d.epoch_index) +
           ", reasons: " + reasons + " }";
}

// Call in ascending epoch order with one `seen` set per receiver. A satellite flagged at its first
// epoch, 0, and again at epoch 3 gives one event, with index 3.
void cycle_slip_events_for_receiver(CycleSlipReceiver receiver, std::size_t epoch_index,
                                    const std::vector<CodeSmoothingObservation>& observations,
                                    std::set<std::string, std::less<>>& seen, std::vector<CycleSlipEvent>& events) {
    for (const std::size_t i : satellite_order(observations)) {
        const auto& o = observations[i];
        // The insert comes before the flag test and for unflagged rows too, so that any later flag
        // on this satellite finds it already seen.
        const bool first = seen.insert(o.satellite_id).second;
        if (lost_lock(o) && !first) events.push_back({o.satellite_id, {SlipReason::Lli}, epoch_index, receiver});
    }
}

void split_receiver_cycle_slip_arcs(CycleSlipReceiver receiver, std::size_t epoch_index,
                                    std::vector<CodeSmoothingObservation>& observations,
                                    const std::set<ReceiverSatellite>& event_pairs,
                                    const std::set<ReceiverSatelliteEpoch>& events,
                                    std::map<ReceiverSatellite, std::size_t>& segments,
                                    std::map<ReceiverSatellite, std::string>& last_ids) {
    slip_policy::split_receiver_arcs(receiver, epoch_index, observations, event_pairs, events, segments, last_ids);
}

void split_metadata_entries(CycleSlipReceiver receiver, std::size_t epoch_index,
                            const std::vector<CodeSmoothingObservation>& observations,
                            const std::set<ReceiverSatellite>& event_pairs,
                            std::map<ReceiverSatelliteId, std::vector<std::size_t>>& entries) {
    slip_policy::split_metadata(receiver, epoch_index, observations, event_pairs, entries);
}

// Replaces an earlier suffix instead of stacking a second: "G05~ra1" with count 2 becomes
// "G05~ra2". A tail that is not all digits belongs to the stem, so "G05~rax" becomes
// "G05~rax~ra2".
std::string reacquired_ambiguity_id_core(std::string_view id, std::size_t count) {
    std::string_view stem = id;
    const auto at = id.rfind("~ra");
    if (at != std::string_view::npos) {
        const std::string_view digits = id.substr(at + 3);
        // `all_of` is true for an empty range, so a bare "~ra" needs the separate emptiness test
        // to stay in the stem.
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            stem = id.substr(0, at);
        }
    }
    return std::string(stem) + "~ra" + std::to_string(count);
}

void segment_receiver_reacquisitions(std::vector<CodeSmoothingEpoch>& epochs, CycleSlipReceiver receiver) {
    slip_policy::segment_reacquisitions(epochs, receiver);
}

void smooth_receiver_code_epochs(std::vector<CodeSmoothingEpoch>& epochs, CycleSlipReceiver receiver,
                                 std::size_t window_cap) {
    // States outlive epochs in which their id is absent, so a satellite that returns under the
    // same id resumes its old window.
    std::map<std::string, CodeSmoothingState> states;
    for (auto& epoch : epochs) {
        interrupt::poll();
        auto& list = receiver_list(epoch, receiver);
        sort_by_satellite(list);
        for (auto& o : list) {
            const double p = o.code_m;
            const double l = o.phase_m;
            const auto it = states.find(o.ambiguity_id);
            std::size_t n = 1;
            double s = p;
            // A new id or a flagged loss of lock restarts at the raw code with a window of 1,
            // since the phase difference across a slip is no range change.
            if (it != states.end() && !lost_lock(o)) {
                n = std::min(window_cap, it->second.window_len + 1);
                const double nf = static_cast<double>(n);
                // Carries the previous smoothed code forward by the phase change and gives the new
                // code the weight 1/n. Code 100 then 103 with phase 50 then 51 gives n = 2 and
                // 103/2 + (100 + 1)/2 = 102. Once n reaches the cap, the weight stays at 1/cap; a
                // cap of 1 returns the raw code.
                s = p / nf + ((nf - 1.0) / nf) * (it->second.smoothed_code_m + (l - it->second.last_phase_m));
            }
            o.code_m = s;
            states[o.ambiguity_id] = CodeSmoothingState{s, l, n};
        }
    }
}

std::expected<CycleSlipPrepResult, CycleSlipPrepError> prepare_cycle_slip_baseline_epochs(
    const std::vector<CodeSmoothingEpoch>& epochs, CycleSlipPolicy policy, std::span<const std::uint8_t> after_gap) {
    // A full pass ahead of the event search, so a non-finite value is refused whatever the policy.
    // The first one found is reported: by epoch, base before rover, code before phase.
    for (const auto& epoch : epochs) {
        interrupt::poll();
        for (const auto* list : {&epoch.base, &epoch.rover}) {
            for (const auto& o : *list) {
                if (!std::isfinite(o.code_m)) return invalid("rtk cycle slip code_m");
                if (!std::isfinite(o.phase_m)) return invalid("rtk cycle slip phase_m");
            }
        }
    }
    std::vector<CycleSlipEvent> events;
    // Kept apart because a satellite already seen by the base may still be new to the rover.
    std::set<std::string, std::less<>> base_seen, rover_seen;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        interrupt::poll();
        // Base before rover within each epoch fixes the order in which the policy receives the
        // events.
        cycle_slip_events_for_receiver(CycleSlipReceiver::Base, i, epochs[i].base, base_seen, events);
        cycle_slip_events_for_receiver(CycleSlipReceiver::Rover, i, epochs[i].rover, rover_seen, events);
    }
    auto prepared = slip_policy::apply(epochs, events, policy, after_gap);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    return CycleSlipPrepResult{std::move(prepared->epochs), std::move(prepared->split_cycle_slip_arcs),
                               std::move(prepared->dropped_sats)};
}

}  // namespace veldrian_core::rtk
