// The plain records the fusion state record is read into and written from,
// their error, and the conversions that turn them back into checked native
// values. A record holds numbers as they stand in the bytes; nothing is
// trusted until its `to_native` has checked it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <optional>
#include <variant>
#include <vector>

#include "fusion/codec_error.hpp"
#include "fusion/loose.hpp"
#include "fusion/state.hpp"
#include "fusion/tight.hpp"
#include "fusion/timesync.hpp"
#include "id/id.hpp"

namespace veldrian_core::fusion::loose {
class InertialFilter;
}

namespace veldrian_core::fusion::serial {

template <typename T>
using CodecResult = std::expected<T, FusionStateCodecError>;

// One double as its raw bit pattern: matrices pass through the records
// without any value changing (signed zeros and NaN payloads included).
struct F64Bits {
    std::uint64_t bits = 0;
    static F64Bits from(double value);
    double value() const;
    friend bool operator==(const F64Bits&, const F64Bits&) = default;
};
using BitsMatrix = std::vector<std::vector<F64Bits>>;

BitsMatrix bits_from_rows(const state::Matrix& rows);
state::Matrix rows_from_bits(const BitsMatrix& rows);

struct SerializableNavState {
    double t_j2000_s = 0.0;
    std::array<double, 3> position_ecef_m{};
    std::array<double, 3> velocity_ecef_mps{};
    std::array<double, 9> attitude_body_to_ecef{};  // row by row
    std::array<double, 3> accel_bias_mps2{};
    std::array<double, 3> gyro_bias_rps{};

    static SerializableNavState from_native(const state::NavState& nav);
    CodecResult<state::NavState> to_native() const;
    friend bool operator==(const SerializableNavState&, const SerializableNavState&) = default;
};

struct SerializableInsFilterState {
    std::vector<double> error_state;
    bool twenty_one_states = false;
    BitsMatrix covariance;
    SerializableNavState nominal;
    std::array<double, 3> accel_scale_error{};
    std::array<double, 3> gyro_scale_error{};

    static SerializableInsFilterState from_native(const state::InsFilterState& state);
    CodecResult<state::InsFilterState> to_native() const;
    friend bool operator==(const SerializableInsFilterState&, const SerializableInsFilterState&) = default;
};

struct SerializableTightFilterState {
    BitsMatrix augmented_covariance;
    double clock_bias_m = 0.0;
    double clock_drift_m_s = 0.0;

    static SerializableTightFilterState from_native(const tight::TightFilterSnapshot& tight);
    // n is the dimension of the filter state read before it.
    CodecResult<tight::TightFilterSnapshot> to_native(std::size_t n) const;
    friend bool operator==(const SerializableTightFilterState&, const SerializableTightFilterState&) = default;
};

struct SerializableTimeSyncHistoryConfig {
    std::uint32_t imu_capacity = 0;
    std::uint32_t checkpoint_capacity = 0;
    CodecResult<timesync::TimeSyncHistoryConfig> to_native() const;
    friend bool operator==(const SerializableTimeSyncHistoryConfig&,
                           const SerializableTimeSyncHistoryConfig&) = default;
};

struct SerializableSatelliteId {
    std::uint8_t system = 0;  // GnssSystem order; the reader refuses codes above 6
    std::uint8_t prn = 0;
    CodecResult<id::GnssSatelliteId> to_native() const;
    friend bool operator==(const SerializableSatelliteId&, const SerializableSatelliteId&) = default;
};

// The rest of a filter snapshot around its state, in record order.
struct SerializableFusionSnapshot {
    std::optional<double> last_stationary_update_t_j2000_s;
    std::optional<double> last_non_holonomic_update_t_j2000_s;
    SerializableInsFilterState state;
    std::vector<timesync::StationarityDetectorSnapshotSample> stationarity_window;  // oldest first
    SerializableTightFilterState tight;
    std::array<double, 3> last_body_rate_wrt_ecef_rps{};

    static SerializableFusionSnapshot from_snapshot(const timesync::InertialFilterSnapshot& snapshot);
    CodecResult<timesync::InertialFilterSnapshot> to_snapshot() const;
    friend bool operator==(const SerializableFusionSnapshot&, const SerializableFusionSnapshot&) = default;
};

// IMU samples hold plain numbers only; the live record serves as is.
using SerializableStoredImuSample = timesync::StoredImuSample;

struct SerializableStoredCheckpoint {
    double t_j2000_s = 0.0;
    SerializableFusionSnapshot snapshot;
    CodecResult<timesync::StoredCheckpoint> to_native() const;
    friend bool operator==(const SerializableStoredCheckpoint&, const SerializableStoredCheckpoint&) = default;
};

struct SerializableLooseMeasurement {
    double t_j2000_s = 0.0;
    std::array<double, 3> position_ecef_m{};
    std::optional<std::array<double, 3>> velocity_ecef_mps;
    BitsMatrix covariance;
    std::uint32_t satellites_used = 0;
    bool solution_valid = false;
    std::uint8_t fix_status = 0;  // 0 single, 1 float, 2 fixed

    static SerializableLooseMeasurement from_native(const loose::GnssFixMeasurement& fix);
    CodecResult<loose::GnssFixMeasurement> to_native() const;
    friend bool operator==(const SerializableLooseMeasurement&, const SerializableLooseMeasurement&) = default;
};

struct SerializableTightGnssObservation {
    SerializableSatelliteId satellite_id;
    double pseudorange_m = 0.0;
    double pseudorange_sigma_m = 0.0;
    std::optional<tight::TightRangeRateObservation> range_rate;
    std::optional<tight::TightCarrierPhaseObservation> carrier_phase;
    double ionosphere_delay_m = 0.0;
    double troposphere_delay_m = 0.0;

    static SerializableTightGnssObservation from_native(const tight::TightGnssObservation& observation);
    CodecResult<tight::TightGnssObservation> to_native() const;
    friend bool operator==(const SerializableTightGnssObservation&,
                           const SerializableTightGnssObservation&) = default;
};

struct SerializableTightGnssEpoch {
    double t_j2000_s = 0.0;
    std::vector<SerializableTightGnssObservation> observations;

    static SerializableTightGnssEpoch from_native(const tight::TightGnssEpoch& epoch);
    CodecResult<tight::TightGnssEpoch> to_native() const;
    friend bool operator==(const SerializableTightGnssEpoch&, const SerializableTightGnssEpoch&) = default;
};

struct SerializableStoredGnssMeasurement {
    std::variant<SerializableLooseMeasurement, SerializableTightGnssEpoch> value;
    CodecResult<timesync::StoredGnssMeasurement> to_native() const;
    friend bool operator==(const SerializableStoredGnssMeasurement&,
                           const SerializableStoredGnssMeasurement&) = default;
};

struct SerializableTimeSyncHistory {
    std::vector<SerializableStoredImuSample> imu_samples;
    std::vector<SerializableStoredCheckpoint> checkpoints;
    std::vector<SerializableStoredGnssMeasurement> gnss_measurements;
    SerializableTimeSyncHistoryConfig config;

    static CodecResult<SerializableTimeSyncHistory> from_native(const timesync::TimeSyncHistory& history);
    CodecResult<timesync::TimeSyncHistorySnapshot> to_native() const;
    friend bool operator==(const SerializableTimeSyncHistory&, const SerializableTimeSyncHistory&) = default;
};

inline constexpr std::uint16_t kFusionStateVersion = 4;

// A whole filter: its current snapshot and its retained history. `version`
// is 4 when built from a filter and the record's version when decoded.
struct SerializableFusionState {
    SerializableFusionSnapshot snapshot;
    SerializableTimeSyncHistory time_sync_history;
    std::uint16_t version = kFusionStateVersion;

    static CodecResult<SerializableFusionState> from_filter(const loose::InertialFilter& filter);
    CodecResult<timesync::InertialFilterSnapshot> to_snapshot() const;
    CodecResult<std::vector<std::uint8_t>> encode_versioned() const;
    static CodecResult<SerializableFusionState> decode_versioned(std::span<const std::uint8_t> bytes);
    friend bool operator==(const SerializableFusionState&, const SerializableFusionState&) = default;
};

// A record read and every part of it checked, with the live values the
// checks produced, so that a restore need not convert it twice.
struct DecodedFusionState {
    SerializableFusionState state;
    timesync::InertialFilterSnapshot snapshot;
    timesync::TimeSyncHistorySnapshot history;
};
CodecResult<DecodedFusionState> decode_fusion_state(std::span<const std::uint8_t> bytes);

// Three little-endian doubles at `offset` (advanced past them) before
// `end`; a value that does not fit is truncated at its own offset.
CodecResult<std::array<double, 3>> read_f64_array(std::span<const std::uint8_t> bytes, std::size_t& offset,
                                                  std::size_t end);
// r x c doubles must have a byte length that fits a machine word.
CodecResult<void> check_matrix_byte_length(std::uint64_t rows, std::uint64_t columns);

}  // namespace veldrian_core::fusion::serial
