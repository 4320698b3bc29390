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
#include <vector>

#include "fusion/codec_error.hpp"
#include "fusion/state.hpp"
#include "fusion/tight.hpp"
#include "fusion/timesync.hpp"
#include "id/id.hpp"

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

// Three little-endian doubles at `offset` (advanced past them) before
// `end`; a value that does not fit is truncated at its own offset.
CodecResult<std::array<double, 3>> read_f64_array(std::span<const std::uint8_t> bytes, std::size_t& offset,
                                                  std::size_t end);
// r x c doubles must have a byte length that fits a machine word.
CodecResult<void> check_matrix_byte_length(std::uint64_t rows, std::uint64_t columns);

}  // namespace veldrian_core::fusion::serial
