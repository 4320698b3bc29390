// The filter snapshot and the bounded history a filter keeps so that a late
// GNSS measurement can be applied at its own epoch: the propagated IMU
// samples, the applied GNSS measurements and a checkpoint after each of
// them.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <variant>
#include <vector>

#include "fusion/loose.hpp"
#include "fusion/state.hpp"
#include "fusion/tight.hpp"
#include "inertial/imu.hpp"

namespace veldrian_core::fusion::timesync {

using state::FusionResult;
using state::InsFilterState;
using state::Vec3;

struct StationarityDetectorSnapshotSample {
    double specific_force_norm_error_mps2 = 0.0;
    double body_rate_wrt_ecef_norm_rps = 0.0;
    friend bool operator==(const StationarityDetectorSnapshotSample&,
                           const StationarityDetectorSnapshotSample&) = default;
};

// Everything of a filter that changes after construction, apart from its
// history; its epoch is the nominal state's.
struct InertialFilterSnapshot {
    std::optional<double> last_stationary_update_t_j2000_s;
    std::optional<double> last_non_holonomic_update_t_j2000_s;
    InsFilterState state;
    std::vector<StationarityDetectorSnapshotSample> stationarity_window;  // oldest first
    tight::TightFilterSnapshot tight;
    Vec3 last_body_rate_wrt_ecef_rps{};

    double t_j2000_s() const { return state.nominal.t_j2000_s; }
    friend bool operator==(const InertialFilterSnapshot&, const InertialFilterSnapshot&) = default;
};

// The rate sample retained just before a rate sample: the other end of the
// linear interpolation that splits a rate sample.
struct PreviousRate {
    double rate_endpoint_t_j2000_s = 0.0;
    Vec3 specific_force_mps2{};
    Vec3 angular_rate_rps{};
    friend bool operator==(const PreviousRate&, const PreviousRate&) = default;
};

struct StoredImuSample {
    inertial::imu::ImuSample sample;
    double previous_t_j2000_s = 0.0;  // start of the sample's interval
    std::optional<PreviousRate> previous_rate;
    friend bool operator==(const StoredImuSample&, const StoredImuSample&) = default;
};

struct StoredCheckpoint {
    double t_j2000_s = 0.0;
    InertialFilterSnapshot snapshot;
    friend bool operator==(const StoredCheckpoint&, const StoredCheckpoint&) = default;
};

struct StoredGnssMeasurement {
    std::variant<loose::GnssFixMeasurement, tight::TightGnssEpoch> value;

    double t_j2000_s() const {
        return std::visit([](const auto& m) { return m.t_j2000_s; }, value);
    }
    const loose::GnssFixMeasurement* as_loose() const { return std::get_if<loose::GnssFixMeasurement>(&value); }
    const tight::TightGnssEpoch* as_tight() const { return std::get_if<tight::TightGnssEpoch>(&value); }
    friend bool operator==(const StoredGnssMeasurement&, const StoredGnssMeasurement&) = default;
};

struct ReplayMeasurement {
    StoredGnssMeasurement measurement;
    std::size_t sequence = 0;
    bool supplied = false;
};

struct TimeSyncHistoryConfig {
    std::size_t imu_capacity = 256;
    std::size_t checkpoint_capacity = 64;  // also bounds the stored measurements
    friend bool operator==(const TimeSyncHistoryConfig&, const TimeSyncHistoryConfig&) = default;
};

struct TimeSyncHistoryStatus {
    std::size_t imu_len = 0;
    std::size_t imu_capacity = 0;
    std::size_t checkpoint_len = 0;
    std::size_t checkpoint_capacity = 0;
    std::optional<double> oldest_imu_epoch_j2000_s;
    std::optional<double> newest_imu_epoch_j2000_s;
    std::optional<double> oldest_checkpoint_epoch_j2000_s;
    std::optional<double> newest_checkpoint_epoch_j2000_s;
    friend bool operator==(const TimeSyncHistoryStatus&, const TimeSyncHistoryStatus&) = default;
};

struct TimeSyncUpdate {
    loose::FusionUpdate update;
    bool late_measurement = false;
    double current_epoch_j2000_s = 0.0;
    std::size_t replayed_imu_segments = 0;
    double restored_checkpoint_epoch_j2000_s = 0.0;
    friend bool operator==(const TimeSyncUpdate&, const TimeSyncUpdate&) = default;
};

// A value copy of a retained history, as a record carries it; it must pass
// `validate_history_snapshot` before a filter takes it.
struct TimeSyncHistorySnapshot {
    std::vector<StoredImuSample> imu_samples;        // oldest first
    std::vector<StoredCheckpoint> checkpoints;       // oldest first
    std::vector<StoredGnssMeasurement> gnss_measurements;  // oldest first
    std::size_t imu_capacity = 256;
    std::size_t checkpoint_capacity = 64;
    friend bool operator==(const TimeSyncHistorySnapshot&, const TimeSyncHistorySnapshot&) = default;
};

// Each entry on its own and the order within each list; entries of different
// lists are not compared with one another.
FusionResult<void> validate_history_snapshot(const TimeSyncHistorySnapshot& history);

struct TimeSyncHistory {
    TimeSyncHistoryConfig config;
    std::deque<StoredImuSample> imu_samples;      // oldest first
    std::deque<StoredCheckpoint> checkpoints;     // oldest first
    std::deque<StoredGnssMeasurement> measurements;  // oldest first

    // Appends a propagated sample (the oldest dropped when full); the
    // previous rate comes from the newest retained sample when it is a rate
    // sample.
    void push_imu_sample(const inertial::imu::ImuSample& sample, double previous_t_j2000_s);
    // Appends the measurement and a checkpoint of `snapshot`. A checkpoint
    // at the newest checkpoint's epoch replaces it: two checkpoints at one
    // epoch would make the history ambiguous for every later restore.
    void push_stored_measurement_and_checkpoint(StoredGnssMeasurement measurement,
                                                const InertialFilterSnapshot& snapshot);
    void push_checkpoint(const InertialFilterSnapshot& snapshot);
    // Forgets everything after the snapshot's epoch and checkpoints it.
    void restore_to_snapshot(const InertialFilterSnapshot& snapshot);
    TimeSyncHistory rebase_through_checkpoint(double t_j2000_s) const;
    std::vector<ReplayMeasurement> measurements_after(double t_j2000_s) const;
    FusionResult<void> configure(std::size_t imu_capacity, std::size_t checkpoint_capacity);
    TimeSyncHistoryStatus status() const;

    friend bool operator==(const TimeSyncHistory&, const TimeSyncHistory&) = default;
};

}  // namespace veldrian_core::fusion::timesync
