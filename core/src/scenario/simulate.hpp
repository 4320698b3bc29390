// The simulation of a validated scenario: for every epoch, satellite and
// signal of its system, one row of pseudorange, carrier phase and Doppler
// with the 25 truth terms that make it up, and the receiver truth of every
// epoch. One engine runs over any source answering both ephemeris
// interfaces: the synthetic Keplerian satellites, or a loaded product seen
// through a source transcript whose fingerprint must match the declared
// digest. Besides, the four forms a result leaves the core in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ionex/grid.hpp"
#include "observables/ephemeris_source.hpp"
#include "rinex_obs/model.hpp"
#include "scenario/model.hpp"
#include "scenario/receiver.hpp"
#include "spp/ephemeris_source.hpp"
#include "spp/inputs.hpp"

namespace veldrian_core::scenario {

// The optional external media of a run: a supplied IONEX grid with its
// supplied identity, both borrowed, or nothing.
struct ScenarioMedia {
    const ionex::grid::Ionex* ionex = nullptr;
    const ScenarioExternalProduct* ionex_identity = nullptr;

    static ScenarioMedia none() { return {}; }
    static ScenarioMedia supplied(const ionex::grid::Ionex& grid, const ScenarioExternalProduct& identity) {
        return {&grid, &identity};
    }
};

struct SyntheticObservableArrays {
    std::vector<std::size_t> epoch_offsets;  // count + 1 entries
    std::vector<std::size_t> epoch_index;
    std::vector<GnssSatelliteId> satellite_id;
    std::vector<std::string> code_observable;
    std::vector<std::string> phase_observable;
    std::vector<std::string> doppler_observable;
    std::vector<double> carrier_hz;
    std::vector<double> pseudorange_m;
    std::vector<double> carrier_phase_cycles;
    std::vector<double> doppler_hz;

    // Empty columns with room for the epoch offsets of `epoch_count` epochs
    // (bounded: a grid's count is the caller's, room grows with the run).
    static SyntheticObservableArrays make(std::uint64_t epoch_count);
    std::size_t size() const noexcept { return pseudorange_m.size(); }
};

inline constexpr std::size_t kTermCount = 25;

// The term columns in their declared order.
inline constexpr const char* kTermNames[kTermCount] = {
    "geometric_range_m",
    "satellite_clock_m",
    "receiver_clock_m",
    "satellite_clock_error_m",
    "ionosphere_m",
    "troposphere_m",
    "thermal_noise_m",
    "multipath_m",
    "quantization_m",
    "carrier_phase_geometric_cycles",
    "carrier_phase_receiver_clock_cycles",
    "carrier_phase_satellite_clock_cycles",
    "carrier_phase_satellite_clock_error_cycles",
    "carrier_phase_ionosphere_cycles",
    "carrier_phase_troposphere_cycles",
    "carrier_phase_thermal_noise_cycles",
    "carrier_phase_bias_cycles",
    "carrier_phase_quantization_cycles",
    "doppler_satellite_motion_hz",
    "doppler_receiver_motion_hz",
    "doppler_satellite_clock_hz",
    "doppler_receiver_clock_hz",
    "doppler_satellite_clock_error_hz",
    "doppler_thermal_noise_hz",
    "doppler_quantization_hz",
};

struct SyntheticTermArrays {
    // Column k holds the k-th term of every row.
    std::array<std::vector<double>, kTermCount> columns;

    void push(const std::array<double, kTermCount>& terms);
    const std::vector<double>& column(std::size_t k) const { return columns[k]; }

    // The observables rebuilt from their terms, added in the order the
    // pipeline adds them; none when `row` is past the end of a summed column.
    std::optional<double> pseudorange_sum_m(std::size_t row) const;
    std::optional<double> carrier_phase_sum_cycles(std::size_t row) const;
    std::optional<double> doppler_sum_hz(std::size_t row) const;
};

struct SyntheticObservationSet {
    std::uint32_t schema_version = kScenarioSchemaVersion;
    std::string engine_version{kScenarioEngineVersion};
    std::uint64_t seed = 0;
    std::vector<SyntheticReceiverTruth> receiver_truth;
    SyntheticObservableArrays observations;
    SyntheticTermArrays truth_terms;

    std::size_t observation_count() const noexcept { return observations.size(); }

    // FNV-1a 64 over every output bit, in a fixed order.
    std::uint64_t determinism_fingerprint() const;
    rinex_obs::RinexObs to_rinex_observation_file() const;
    std::expected<std::string, rinex_obs::write::RinexObsWriteError> to_rinex_string() const;
    // One pseudorange per satellite of epoch `epoch_index` (its first row),
    // ordered by satellite; empty past the last epoch.
    std::vector<spp::Observation> spp_observations_for_epoch(std::size_t epoch_index) const;
    // Compact JSON, appended.
    void append_json(std::string& out) const;
};

// The scenario's signals grouped by system, in system order, each list in
// the scenario's order.
std::map<GnssSystem, std::vector<ScenarioSignal>> signal_map(const std::vector<ScenarioSignal>& signals);

// Appends `code` unless an equal text is already listed.
void push_unique_code(std::vector<std::string>& codes, const std::string& code);

// ---- entry operations

std::expected<SyntheticObservationSet, ScenarioError> simulate_scenario(const Scenario& scenario);
std::expected<SyntheticObservationSet, ScenarioError> simulate_scenario_with_media(const Scenario& scenario,
                                                                                   const ScenarioMedia& media);

// A loaded product answering both interfaces (the same object twice for
// every supported product).
struct ExternalSource {
    const spp::source::EphemerisSource& positioning;
    const observables::ObservableEphemerisSource& observable;

    template <class S>
    static ExternalSource of(const S& source) {
        return ExternalSource{source, source};
    }
};

std::expected<SyntheticObservationSet, ScenarioError> simulate_scenario_with_source_and_media(
    const Scenario& scenario, ExternalSource source, const ScenarioExternalProduct& source_identity,
    const ScenarioMedia& media);
std::expected<std::string, ScenarioError> scenario_source_transcript_fingerprint(
    const Scenario& scenario, ExternalSource source, const ScenarioExternalProduct& source_identity,
    const ScenarioMedia& media);

template <class S>
std::expected<SyntheticObservationSet, ScenarioError> simulate_scenario_with_source_and_media(
    const Scenario& scenario, const S& source, const ScenarioExternalProduct& source_identity,
    const ScenarioMedia& media) {
    return simulate_scenario_with_source_and_media(scenario, ExternalSource::of(source), source_identity, media);
}
template <class S>
std::expected<std::string, ScenarioError> scenario_source_transcript_fingerprint(
    const Scenario& scenario, const S& source, const ScenarioExternalProduct& source_identity,
    const ScenarioMedia& media) {
    return scenario_source_transcript_fingerprint(scenario, ExternalSource::of(source), source_identity, media);
}

// The engine over a source of both interfaces; `memoised` lets the
// satellite model keep its placement answers within an epoch (only for a
// source whose queries nobody records). The scenario must be validated.
std::expected<SyntheticObservationSet, ScenarioError> simulate_resolved_scenario(
    const Scenario& scenario, ExternalSource source, bool memoised, const ScenarioMedia& media);

}  // namespace veldrian_core::scenario
