// Dual-frequency cycle-slip flags over many satellites at once: per
// (satellite, signal pair) arc, loss of lock, jumps of the geometry-free
// phase and jumps or outliers of the Melbourne-Wubbena combination. The
// whole series is checked for order before any observation is judged, so a
// refusal leaves the caller with no flags at all.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "astro/time/exact_epoch.hpp"
#include "carrier_phase/carrier_phase.hpp"

namespace veldrian_core::ppp {

using astro::time::exact::ExactEpoch;
using carrier_phase::SlipReason;

struct DualFrequencyObservation {
    std::string satellite;     // "G07"
    std::string ambiguity_id;  // names the satellite's signal pair
    double p1_m = 0.0;
    double p2_m = 0.0;
    double phi1_cycles = 0.0;
    double phi2_cycles = 0.0;
    double f1_hz = 0.0;
    double f2_hz = 0.0;
    std::optional<std::uint8_t> lli1;  // bit 0: loss of lock
    std::optional<std::uint8_t> lli2;
    friend bool operator==(const DualFrequencyObservation&, const DualFrequencyObservation&) = default;
};

struct DualFrequencyEpoch {
    std::optional<double> time_j2000_s;
    std::optional<ExactEpoch> exact;  // preferred over the real time wherever both are known
    std::vector<DualFrequencyObservation> observations;
    friend bool operator==(const DualFrequencyEpoch&, const DualFrequencyEpoch&) = default;
};

struct CycleSlipFlagOptions {
    double mw_threshold_cycles = 4.0;
    double gf_threshold_m = 0.05;
    std::uint64_t min_samples = 2;
    double mw_sigma_factor = 4.0;
    double max_gap_s = 300.0;
};

enum class CycleSlipError : std::uint8_t {
    InvalidMwThreshold = 0,
    InvalidGfThreshold = 1,
    InvalidMinSamples = 2,
    InvalidSigmaFactor = 3,
    InvalidMaxGap = 4,
    NonFiniteObservation = 5,
    NonFiniteEpochTime = 6,
    EpochsOutOfOrder = 7,
    InvalidFrequencies = 8,
    FrequenciesTooClose = 9,
};
// "Melbourne-Wubbena threshold must be finite and positive", ...
std::string_view cycle_slip_error_message(CycleSlipError error);

struct CycleSlipFlagObservation {
    std::string satellite;
    std::string ambiguity_id;
    std::vector<SlipReason> reasons;  // in the order the tests run
    bool slip = false;
    friend bool operator==(const CycleSlipFlagObservation&, const CycleSlipFlagObservation&) = default;
};

struct CycleSlipFlagEpoch {
    std::optional<double> time_j2000_s;
    std::optional<ExactEpoch> exact;
    std::vector<CycleSlipFlagObservation> observations;  // in input order
    friend bool operator==(const CycleSlipFlagEpoch&, const CycleSlipFlagEpoch&) = default;
};

// What one arc remembers between its observations.
struct SatelliteCycleSlipState {
    std::optional<double> last_time_j2000_s;
    std::optional<ExactEpoch> last_exact;
    std::optional<double> last_mw_cycles;
    std::optional<double> last_gf_m;
    std::uint64_t count = 0;
    double mean_mw_cycles = 0.0;
    double variance_mw_cycles2 = 0.0;
};

// One observation judged against, and then folded into, its arc's state.
std::expected<CycleSlipFlagObservation, CycleSlipError> classify_dual_frequency_observation(
    SatelliteCycleSlipState& state, const DualFrequencyObservation& observation,
    const std::optional<double>& time_j2000_s, const std::optional<ExactEpoch>& exact,
    const CycleSlipFlagOptions& options);

std::expected<std::vector<CycleSlipFlagEpoch>, CycleSlipError> detect_cycle_slips(
    const std::vector<DualFrequencyEpoch>& epochs, const CycleSlipFlagOptions& options);

}  // namespace veldrian_core::ppp
