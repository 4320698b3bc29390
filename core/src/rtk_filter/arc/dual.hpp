// Dual-frequency RTK arcs and their first stage: optional dual-frequency
// cycle-slip preparation, one reference satellite per constellation for the
// whole arc, and the double-difference wide-lane integers of every
// constellation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rtk/dual_cycle_slip.hpp"
#include "rtk/wide_lane.hpp"
#include "rtk_filter/arc/arc.hpp"

namespace veldrian_core::rtk_filter::arc {

using rtk::RtkWideLaneOptions;
using rtk::WideLaneCycles;

struct RtkDualFrequencyObservation {
    std::string ambiguity_id;
    double p1_m = 0.0;
    double p2_m = 0.0;
    double phi1_cycles = 0.0;
    double phi2_cycles = 0.0;
    double f1_hz = 0.0;
    double f2_hz = 0.0;
    std::optional<std::int64_t> lli1;
    std::optional<std::int64_t> lli2;
    friend bool operator==(const RtkDualFrequencyObservation&, const RtkDualFrequencyObservation&) = default;
};

struct RtkDualFrequencySatelliteObservation {
    std::string satellite_id;
    RtkDualFrequencyObservation base;
    RtkDualFrequencyObservation rover;
    friend bool operator==(const RtkDualFrequencySatelliteObservation&,
                           const RtkDualFrequencySatelliteObservation&) = default;
};

struct RtkDualFrequencyArcEpoch {
    double jd_whole = 0.0;
    double jd_fraction = 0.0;
    std::vector<RtkDualFrequencySatelliteObservation> observations;
    PositionMap satellite_positions_m;
    PositionMap base_satellite_positions_m;   // empty: the shared map serves
    PositionMap rover_satellite_positions_m;  // empty: the shared map serves
    std::optional<std::string> epoch_sort_key;
    std::optional<double> gap_time_s;
    std::optional<astro::time::exact::ExactEpoch> gap_epoch;
    std::optional<Vec3> velocity_mps;
    std::optional<double> prediction_time_s;
    std::optional<astro::time::exact::ExactEpoch> prediction_epoch;
    bool troposphere_removed = false;  // as RtkArcEpoch's
    friend bool operator==(const RtkDualFrequencyArcEpoch&, const RtkDualFrequencyArcEpoch&) = default;
};

struct RtkDualCycleSlipConfig {
    rtk::CycleSlipPolicy policy = rtk::CycleSlipPolicy::Error;
    rtk::DualCycleSlipThresholds thresholds;
    friend bool operator==(const RtkDualCycleSlipConfig&, const RtkDualCycleSlipConfig&) = default;
};

struct RtkWideLaneArcConfig {
    Vec3 base{};
    RtkWideLaneOptions options;
    rtk::BaselineReferenceSelection reference;
    std::optional<RtkDualCycleSlipConfig> cycle_slip;
    friend bool operator==(const RtkWideLaneArcConfig&, const RtkWideLaneArcConfig&) = default;
};

struct RtkWideLaneArcSolution {
    std::vector<RtkDualFrequencyArcEpoch> epochs;
    std::map<std::string, std::string> references;  // at the first epoch
    // Each later reference, by satellite, from the epoch it serves; `epochs`
    // carry its ambiguity ids qualified from there on (span_reference_id).
    std::vector<ReferenceChange> reference_changes;
    std::vector<std::string> dropped_sats;
    std::vector<rtk::CycleSlipSplitArc> split_cycle_slip_arcs;
    quality::GeometryQuality geometry_quality;
    WideLaneCycles wide_lane_cycles;
    friend bool operator==(const RtkWideLaneArcSolution&, const RtkWideLaneArcSolution&) = default;
};

namespace wide_lane_arc_error {
struct EmptyEpochs {
    friend bool operator==(const EmptyEpochs&, const EmptyEpochs&) = default;
};
struct Reference {
    rtk::DoubleDifferenceError error;
    friend bool operator==(const Reference&, const Reference&) = default;
};
struct CycleSlipPrep {
    rtk::CycleSlipPrepError error;
    friend bool operator==(const CycleSlipPrep&, const CycleSlipPrep&) = default;
};
struct WideLane {
    rtk::WideLaneError error;
    friend bool operator==(const WideLane&, const WideLane&) = default;
};
}  // namespace wide_lane_arc_error

struct RtkWideLaneArcError {
    std::variant<wide_lane_arc_error::EmptyEpochs, wide_lane_arc_error::Reference, wide_lane_arc_error::CycleSlipPrep,
                 wide_lane_arc_error::WideLane, ImpossibleInput>
        value;
    // "empty_epochs", "reference", "cycle_slip_prep", "wide_lane", "impossible_input"
    std::string_view kind_name() const;
    std::string message() const;
    friend bool operator==(const RtkWideLaneArcError&, const RtkWideLaneArcError&) = default;
};

// The solution's epochs carry the ids its integers are keyed by: with or
// without slip preparation a satellite back after an absence is on a new
// ambiguity, so the later stages take those epochs, not the input.
std::expected<RtkWideLaneArcSolution, RtkWideLaneArcError> fix_wide_lane_rtk_arc(
    const std::vector<RtkDualFrequencyArcEpoch>& epochs, const RtkWideLaneArcConfig& config);

// Whether the satellite has a shared position and one for each receiver
// (an empty receiver map standing for the shared one).
bool dual_satellite_available(const RtkDualFrequencyArcEpoch& epoch, std::string_view satellite);

// The references of a dual-frequency arc and where each serves from.
std::expected<rtk::ReferenceSchedule, rtk::DoubleDifferenceError> dual_arc_reference_schedule(
    const Vec3& base, const std::vector<RtkDualFrequencyArcEpoch>& epochs,
    const rtk::BaselineReferenceSelection& selection);

rtk::DualCycleSlipEpoch to_dual_cycle_slip_epoch(std::size_t index, const RtkDualFrequencyArcEpoch& epoch);
rtk::DualCycleSlipObservation to_dual_cycle_slip_observation(const std::string& satellite_id,
                                                             const RtkDualFrequencyObservation& observation);
rtk::DualSatelliteObservation to_dual_satellite_observation(const RtkDualFrequencySatelliteObservation& observation);

}  // namespace veldrian_core::rtk_filter::arc
