// The quality report of one parsed RINEX observation file: its options and
// their refusals, every record of the report, and the header timeline that
// every pass over the file shares. The report is a plain value; renderers
// only read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "id/id.hpp"
#include "rinex_obs/model.hpp"
#include "rinex_qc/finding.hpp"

namespace veldrian_core::observation_qc {

using id::GnssSatelliteId;
using id::GnssSystem;
using rinex_obs::ObsEpochTime;
using rinex_obs::ObsHeader;
using rinex_obs::ObsHeaderTimeline;
using rinex_obs::RinexObs;

// gap_start_epoch_indices fills this by position as {nullopt, 1.5, 0.0005}; swapping the two
// doubles would still compile and silently exchange their meaning.
struct ObservationQcOptions {
    std::optional<double> interval_override_s;
    // In nominal intervals, compared strictly: at 30 s and 1.5 the limit is 45 s, so a step of
    // exactly 45 s is no gap and one of 46 s is.
    double gap_factor = 1.5;
    // In seconds, and used twice: steps below it feed the drift median, and residuals at or above
    // it are candidate jumps.
    double clock_jump_threshold_s = 0.0005;
};

enum class ObservationQcError : std::uint8_t {
    InvalidInterval = 0,
    // A factor such as 0.9 would turn a regular 30 s step into a gap, since 30 > 27, with round(1)
    // - 1 = 0 epochs missing.
    InvalidGapFactor = 1,
    InvalidClockJumpThreshold = 2,
};
// "invalid observation QC interval: must be finite and positive", ...
std::string_view observation_qc_error_message(ObservationQcError error);

// The first three follow the order in which detect_gaps looks for a pair's interval: override,
// then the later epoch's header, then the fallback. With none of them it skips the pair.
enum class IntervalSource : std::uint8_t { Override = 0, Header = 1, Inferred = 2, Unresolved = 3 };
// "Override", "Header", "Inferred", "Unresolved".
std::string_view interval_source_name(IntervalSource source);
// "override", "header", "inferred", "unresolved".
std::string_view interval_source_label(IntervalSource source);

struct ObservationQcReceiver {
    std::string number;
    std::string receiver_type;
    std::string version;
    friend bool operator==(const ObservationQcReceiver&, const ObservationQcReceiver&) = default;
};

struct ObservationQcAntenna {
    std::string number;
    std::string antenna_type;
    friend bool operator==(const ObservationQcAntenna&, const ObservationQcAntenna&) = default;
};

// The scale is held beside the civil epoch and takes part in equality, so the same clock reading
// in two scales compares unequal.
struct ObservationQcTime {
    ObsEpochTime epoch;
    std::optional<std::string> time_scale;  // "UTC", "TAI", "GPS", "GAL", "BDT", "QZS"
    friend bool operator==(const ObservationQcTime&, const ObservationQcTime&) = default;
};

// Each field is optional, so a renderer can tell an absent value from an empty string or a zero.
struct ObservationQcHeader {
    std::optional<std::string> marker_name;
    std::optional<std::string> marker_number;
    std::optional<std::string> marker_type;
    std::optional<ObservationQcReceiver> receiver;
    std::optional<ObservationQcAntenna> antenna;
    std::optional<std::array<double, 3>> approx_position_m;
    std::optional<std::array<double, 3>> antenna_delta_hen_m;
    std::optional<ObservationQcTime> time_of_first_obs;
    std::optional<ObservationQcTime> time_of_last_obs;
    std::optional<double> duration_s;
    friend bool operator==(const ObservationQcHeader&, const ObservationQcHeader&) = default;
};

struct ObservationQcFinding {
    std::string code;
    rinex_qc::Severity severity = rinex_qc::Severity::Info;
    std::string spec_ref;
    friend bool operator==(const ObservationQcFinding&, const ObservationQcFinding&) = default;
};

// Both ends are epochs present in the file and neighbours in the list; the missing ones lie
// strictly between. From 00:00:00 to 00:02:00 at 30 s, these are the three at 30, 60 and 90 s.
struct ObservationDataGap {
    ObsEpochTime start_epoch;
    ObsEpochTime end_epoch;
    // The interval this pair was judged by. Without an override it comes from the header at the
    // later epoch, so two gaps in one file can carry different values.
    double nominal_interval_s = 0.0;
    double observed_delta_s = 0.0;
    // Can be 0 when the gap factor is below 1.5: at 1.2 and 30 s, a step of 37 s exceeds 36 s, yet
    // round(1.23) - 1 is 0.
    std::uint64_t missing_epochs = 0;
    friend bool operator==(const ObservationDataGap&, const ObservationDataGap&) = default;
};

struct ClockJump {
    std::size_t epoch_index = 0;  // in the file's epoch list, every record counted
    ObsEpochTime epoch;
    // The signed residual after drift is removed, not the raw step: a step of 0.00102 s over 30 s
    // with a drift of 0.000001 s/s is stored as 0.00099 s.
    double delta_s = 0.0;
    friend bool operator==(const ClockJump&, const ClockJump&) = default;
};

struct SystemCycleSlipQc {
    GnssSystem system = GnssSystem::Gps;
    std::uint64_t observations = 0;
    std::uint64_t slips = 0;
    std::optional<double> observations_per_slip;
    friend bool operator==(const SystemCycleSlipQc&, const SystemCycleSlipQc&) = default;
};

struct CycleSlipQc {
    std::uint64_t observations = 0;
    std::uint64_t total_slips = 0;
    std::optional<double> observations_per_slip;
    std::vector<SystemCycleSlipQc> by_system;
    friend bool operator==(const CycleSlipQc&, const CycleSlipQc&) = default;
};

// For a satellite, n counts samples and rms_m is their RMS about a moving mean. For a system, n is
// the sum over its satellites but rms_m is the plain mean of their RMS values, so it can't be
// pooled again using n.
struct MpStats {
    std::uint64_t n = 0;
    double rms_m = 0.0;
    friend bool operator==(const MpStats&, const MpStats&) = default;
};

struct SatelliteMultipathQc {
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    // Both bands gain a sample together in multipath_from_samples, so there mp1 and mp2 are either
    // both set or both empty, with equal n.
    std::optional<MpStats> mp1;
    std::optional<MpStats> mp2;
    friend bool operator==(const SatelliteMultipathQc&, const SatelliteMultipathQc&) = default;
};

struct SystemMultipathQc {
    GnssSystem system = GnssSystem::Gps;
    std::optional<MpStats> mp1;
    std::optional<MpStats> mp2;
    friend bool operator==(const SystemMultipathQc&, const SystemMultipathQc&) = default;
};

struct MultipathReport {
    std::vector<SatelliteMultipathQc> satellites;
    std::vector<SystemMultipathQc> systems;
    friend bool operator==(const MultipathReport&, const MultipathReport&) = default;
};

struct SystemObservationQc {
    GnssSystem system = GnssSystem::Gps;
    std::uint64_t satellites_seen = 0;
    std::uint64_t epochs_with_observations = 0;
    std::uint64_t value_observations = 0;
    std::uint64_t expected_observations = 0;
    std::optional<double> completeness_ratio;
    std::uint64_t gap_count = 0;
    double total_gap_s = 0.0;
    friend bool operator==(const SystemObservationQc&, const SystemObservationQc&) = default;
};

struct SatelliteObservationQc {
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    std::uint64_t epochs_with_observations = 0;
    std::uint64_t value_observations = 0;
    friend bool operator==(const SatelliteObservationQc&, const SatelliteObservationQc&) = default;
};

struct SsiHistogram {
    // The braces zero the bins; without them a default-initialised histogram would start counting
    // from indeterminate values.
    std::array<std::uint64_t, 10> counts{};  // bin 0: digit 0 or none; bin 9: 9 and above
    friend bool operator==(const SsiHistogram&, const SsiHistogram&) = default;
};

struct SnrStats {
    std::uint64_t n = 0;
    double mean = 0.0;
    double min = 0.0;
    double max = 0.0;
    // A sample deviation divides by n - 1, which is 0 for one value; an empty field keeps that
    // apart from a true spread of zero.
    std::optional<double> std;  // sample deviation; none for one value
    friend bool operator==(const SnrStats&, const SnrStats&) = default;
};

struct SatelliteSignalQc {
    GnssSatelliteId satellite{GnssSystem::Gps, 1};
    std::string code;
    std::uint64_t value_observations = 0;
    std::optional<SsiHistogram> ssi;
    std::optional<SnrStats> snr;
    friend bool operator==(const SatelliteSignalQc&, const SatelliteSignalQc&) = default;
};

struct SystemSignalQc {
    GnssSystem system = GnssSystem::Gps;
    std::string code;
    std::uint64_t value_observations = 0;
    std::optional<SsiHistogram> ssi;
    std::optional<SnrStats> snr;
    friend bool operator==(const SystemSignalQc&, const SystemSignalQc&) = default;
};

struct ObservationQcNote {
    enum class Kind : std::uint8_t { NonMonotonicEpoch = 0, IntervalUnresolved = 1, EventHeaderRecordsUnread = 2 };
    Kind kind = Kind::IntervalUnresolved;
    // Not the same numbering as ClockJump::epoch_index. In a file holding an observation, an event
    // and an observation, the last record is 1 here and 2 there.
    std::size_t epoch_index = 0;  // NonMonotonicEpoch only: index among the observation epochs
    friend bool operator==(const ObservationQcNote&, const ObservationQcNote&) = default;
};
// "non_monotonic_epoch", "interval_unresolved", "event_header_records_unread".
std::string_view note_kind_label(ObservationQcNote::Kind kind);

struct ObservationQcReport {
    ObservationQcHeader header;
    std::uint64_t total_epoch_records = 0;
    std::uint64_t observation_epochs = 0;
    std::uint64_t event_records = 0;
    std::uint64_t power_failure_epochs = 0;
    std::uint64_t skipped_records = 0;
    // Read together with interval_source: the defaults, no interval and Unresolved, agree with
    // each other, so a change to one must set the other too.
    std::optional<double> interval_s;
    IntervalSource interval_source = IntervalSource::Unresolved;
    std::uint64_t missing_epochs = 0;
    std::vector<ObservationDataGap> data_gaps;
    std::vector<ClockJump> clock_jumps;
    CycleSlipQc cycle_slips;
    MultipathReport multipath;
    std::vector<SystemObservationQc> systems;
    std::vector<SatelliteObservationQc> satellites;
    std::vector<SatelliteSignalQc> satellite_signals;
    std::vector<SystemSignalQc> system_signals;
    std::vector<ObservationQcFinding> lint_findings;
    std::vector<ObservationQcNote> notes;
    // Memberwise with exact doubles, so a single NaN anywhere in the report makes it unequal even
    // to its own copy.
    friend bool operator==(const ObservationQcReport&, const ObservationQcReport&) = default;
};

// The file's header timeline, or, when an event's header records cannot be
// read, the file's own header for every epoch and the flag true.
std::pair<ObsHeaderTimeline, bool> header_timeline_or_file(const RinexObs& obs);

// The nominal interval a header states, when it is positive finite.
std::optional<double> nominal_interval_s(const ObsHeader& header);

// Observation epochs: flag 0 or 1 with an epoch time.
bool is_observation_epoch(const rinex_obs::ObsEpoch& epoch);

}  // namespace veldrian_core::observation_qc
