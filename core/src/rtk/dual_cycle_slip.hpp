// Dual-frequency arc preparation: slips found by the carrier-phase detector
// (loss of lock, data gaps, geometry-free and Melbourne-Wubbena jumps) on
// each receiver's time-ordered satellite arcs, then the policies and the
// renaming of the single-frequency preparation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "astro/time/exact_epoch.hpp"
#include "rtk/cycle_slip.hpp"

namespace veldrian_core::rtk {

// Codes are in metres, phases in cycles and carriers in hertz. A default-built observation does
// not pass preparation: its f1_hz of 0 is refused as not positive.
struct DualCycleSlipObservation {
    std::optional<std::int64_t> lli1;
    std::optional<std::int64_t> lli2;
    std::string satellite_id;
    std::string ambiguity_id;
    double p1_m = 0.0;
    double p2_m = 0.0;
    double phi1_cycles = 0.0;
    double phi2_cycles = 0.0;
    double f1_hz = 0.0;
    double f2_hz = 0.0;
    friend bool operator==(const DualCycleSlipObservation&, const DualCycleSlipObservation&) = default;
};

// A missing gap_time_s is accepted, but one that is present must be finite or preparation refuses
// the whole input.
struct DualCycleSlipEpoch {
    std::optional<double> gap_time_s;
    std::optional<astro::time::exact::ExactEpoch> gap_epoch;
    // Bytes are compared, not numbers: "10" sorts before "9", so numeric keys need a fixed width,
    // as in "09" and "10".
    std::string epoch_sort_key;  // byte order orders a satellite's arc
    std::vector<DualCycleSlipObservation> base;
    std::vector<DualCycleSlipObservation> rover;
    friend bool operator==(const DualCycleSlipEpoch&, const DualCycleSlipEpoch&) = default;
};

// One observation lifted out of its epoch into a satellite's arc. The gap fields are copies, while
// the two pointers borrow from the epoch, so a sample must not outlive the epochs or survive a
// change to their lists.
struct DualCycleSlipSample {
    std::optional<double> gap_time_s;
    std::optional<astro::time::exact::ExactEpoch> gap_epoch;
    const std::string* epoch_sort_key = nullptr;
    const DualCycleSlipObservation* observation = nullptr;
    // Index into the epochs as given, not into the sorted arc.
    std::size_t epoch_index = 0;
};

// All three must be finite and above zero. The defaults satisfy this, so a default-built value can
// be passed as it stands.
struct DualCycleSlipThresholds {
    double gf_threshold_m = 0.05;
    double mw_threshold_cycles = 4.0;
    double min_arc_gap_s = 300.0;
    friend bool operator==(const DualCycleSlipThresholds&, const DualCycleSlipThresholds&) = default;
};

struct DualCycleSlipPrepResult {
    std::vector<DualCycleSlipEpoch> epochs;
    std::vector<CycleSlipSplitArc> split_cycle_slip_arcs;
    std::vector<std::string> dropped_sats;
    friend bool operator==(const DualCycleSlipPrepResult&, const DualCycleSlipPrepResult&) = default;
};

// The input epochs are left untouched and the prepared ones are returned as new values. Checks run
// from thresholds to gap times and observations, then detection, then the policy; a failure at one
// stage keeps the later ones from running.
std::expected<DualCycleSlipPrepResult, CycleSlipPrepError> prepare_dual_cycle_slip_baseline_epochs(
    const std::vector<DualCycleSlipEpoch>& epochs, CycleSlipPolicy policy, const DualCycleSlipThresholds& thresholds);

// The thresholds alone, so that a caller can refuse them before any epoch.
std::expected<void, CycleSlipPrepError> check_dual_cycle_slip_thresholds(const DualCycleSlipThresholds& thresholds);

// Appends one event per flagged sample: satellites ascending, each in its
// arc's key order.
std::expected<void, CycleSlipPrepError> dual_cycle_slip_events_for_receiver(
    CycleSlipReceiver receiver, const std::vector<DualCycleSlipEpoch>& epochs,
    const DualCycleSlipThresholds& thresholds, std::vector<CycleSlipEvent>& events);

// The observations, `segments` and `last_ids` are in-out, open to change by the call, while
// `event_pairs` and `events` are just read.
void split_dual_receiver_cycle_slip_arcs(CycleSlipReceiver receiver, std::size_t epoch_index,
                                         std::vector<DualCycleSlipObservation>& observations,
                                         const std::set<ReceiverSatellite>& event_pairs,
                                         const std::set<ReceiverSatelliteEpoch>& events,
                                         std::map<ReceiverSatellite, std::size_t>& segments,
                                         std::map<ReceiverSatellite, std::string>& last_ids);

void dual_split_metadata_entries(CycleSlipReceiver receiver, std::size_t epoch_index,
                                 const std::vector<DualCycleSlipObservation>& observations,
                                 const std::set<ReceiverSatellite>& event_pairs,
                                 std::map<ReceiverSatelliteId, std::vector<std::size_t>>& entries);

void segment_dual_receiver_reacquisitions(std::vector<DualCycleSlipEpoch>& epochs, CycleSlipReceiver receiver);

}  // namespace veldrian_core::rtk
