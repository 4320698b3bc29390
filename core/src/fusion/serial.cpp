/*
 * Converts live filter values into plain records and back. The from_native functions copy without
 * checking and cannot report an error, while the to_native functions check as they convert and
 * return an invalid_state error at the first value they refuse. Records nest: a filter state
 * converts its navigation state first, and a tight filter state needs the dimension of the filter
 * state that goes with it. Matrices cross as rows of raw bits in both directions. Two helpers at
 * the end bound raw reads and matrix sizes.
 */
#include "fusion/serial.hpp"

#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace veldrian_core::fusion::serial {

namespace {

using state::FusionError;

// Keeps only the text of the fusion error, so callers see one codec error kind, invalid_state,
// whichever check refused the value.
FusionStateCodecError from_fusion(const FusionError& e) { return FusionStateCodecError::invalid_state(e.display()); }

}  // namespace

// Comparing two F64Bits compares these patterns, so a NaN equals itself and 0.0 differs from -0.0,
// unlike a comparison of the doubles.
F64Bits F64Bits::from(double value) { return F64Bits{std::bit_cast<std::uint64_t>(value)}; }
double F64Bits::value() const { return std::bit_cast<double>(bits); }

BitsMatrix bits_from_rows(const state::Matrix& rows) {
    BitsMatrix out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out[i].reserve(rows[i].size());
        for (const double v : rows[i]) out[i].push_back(F64Bits::from(v));
    }
    return out;
}

state::Matrix rows_from_bits(const BitsMatrix& rows) {
    state::Matrix out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out[i].reserve(rows[i].size());
        for (const F64Bits& b : rows[i]) out[i].push_back(b.value());
    }
    return out;
}

SerializableNavState SerializableNavState::from_native(const state::NavState& nav) {
    SerializableNavState s;
    s.t_j2000_s = nav.t_j2000_s;
    s.position_ecef_m = nav.position_ecef_m;
    s.velocity_ecef_mps = nav.velocity_ecef_mps;
    for (std::size_t i = 0; i < 3; ++i) {
        // Row i, column j lands at 3 * i + j, so row 1, column 2 goes to index 5. to_native uses
        // the same formula, and the two must change together.
        for (std::size_t j = 0; j < 3; ++j) s.attitude_body_to_ecef[3 * i + j] = nav.attitude_body_to_ecef[i][j];
    }
    s.accel_bias_mps2 = nav.accel_bias_mps2;
    s.gyro_bias_rps = nav.gyro_bias_rps;
    return s;
}

CodecResult<state::NavState> SerializableNavState::to_native() const {
    state::NavState nav;
    nav.t_j2000_s = t_j2000_s;
    nav.position_ecef_m = position_ecef_m;
    nav.velocity_ecef_mps = velocity_ecef_mps;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) nav.attitude_body_to_ecef[i][j] = attitude_body_to_ecef[3 * i + j];
    }
    nav.accel_bias_mps2 = accel_bias_mps2;
    nav.gyro_bias_rps = gyro_bias_rps;
    if (auto ok = nav.validate(); !ok) return std::unexpected(FusionStateCodecError::invalid_state(ok.error().display()));
    return nav;
}

SerializableInsFilterState SerializableInsFilterState::from_native(const state::InsFilterState& s) {
    return SerializableInsFilterState{s.error_state.values,
                                      s.layout() == state::ErrorStateLayout::TWENTY_ONE,
                                      bits_from_rows(s.covariance),
                                      SerializableNavState::from_native(s.nominal),
                                      s.accel_scale_error,
                                      s.gyro_scale_error};
}

CodecResult<state::InsFilterState> SerializableInsFilterState::to_native() const {
    auto nav = nominal.to_native();
    if (!nav) return std::unexpected(nav.error());
    const auto layout = twenty_one_states ? state::ErrorStateLayout::TWENTY_ONE : state::ErrorStateLayout::FIFTEEN;
    // The flag alone decides the expected length; the size of error_state is never used to pick a
    // layout.
    const std::size_t n = state::layout_dimension(layout);
    if (error_state.size() != n) {
        return std::unexpected(from_fusion(FusionError::dimension_mismatch(n, error_state.size(), "error_state")));
    }
    if (!state::all_finite(error_state)) return std::unexpected(from_fusion(FusionError::nominal_state()));
    state::InsFilterState s{state::ErrorStateVector{error_state, layout}, rows_from_bits(covariance), *nav,
                            accel_scale_error, gyro_scale_error};
    if (auto ok = s.validate(); !ok) return std::unexpected(from_fusion(ok.error()));
    return s;
}

SerializableTightFilterState SerializableTightFilterState::from_native(const tight::TightFilterSnapshot& t) {
    return SerializableTightFilterState{bits_from_rows(t.augmented_covariance), t.clock_bias_m, t.clock_drift_m_s};
}

CodecResult<tight::TightFilterSnapshot> SerializableTightFilterState::to_native(std::size_t n) const {
    if (!std::isfinite(clock_bias_m) || !std::isfinite(clock_drift_m_s)) {
        return std::unexpected(from_fusion(FusionError::nominal_state()));
    }
    constexpr std::string_view field = "tight_augmented_covariance";
    const std::size_t rows = augmented_covariance.size();
    // The matrix has two rows more than the filter state: n = 15 wants 17 rows, and 16 is a
    // dimension mismatch.
    if (rows != n + 2) return std::unexpected(from_fusion(FusionError::dimension_mismatch(n + 2, rows, field)));
    state::Matrix p = rows_from_bits(augmented_covariance);
    if (auto ok = state::check_rows(p, rows, field); !ok) return std::unexpected(from_fusion(ok.error()));
    // The result holds either an error or a yes-or-no answer, and both must be looked at: testing
    // only for the error would let a matrix through that is not semidefinite.
    const auto psd = state::covariance_is_positive_semidefinite(p);
    if (!psd) return std::unexpected(from_fusion(psd.error()));
    if (!*psd) return std::unexpected(from_fusion(FusionError::non_positive_semidefinite(field)));
    return tight::TightFilterSnapshot{std::move(p), clock_bias_m, clock_drift_m_s};
}

CodecResult<timesync::TimeSyncHistoryConfig> SerializableTimeSyncHistoryConfig::to_native() const {
    if (imu_capacity == 0) {
        return std::unexpected(from_fusion(FusionError::invalid_input("imu_capacity", "must be positive")));
    }
    if (checkpoint_capacity == 0) {
        return std::unexpected(from_fusion(FusionError::invalid_input("checkpoint_capacity", "must be positive")));
    }
    return timesync::TimeSyncHistoryConfig{imu_capacity, checkpoint_capacity};
}

CodecResult<id::GnssSatelliteId> SerializableSatelliteId::to_native() const {
    // The reader refuses system codes above 6; a record filled otherwise is
    // refused here too rather than cast into a system that does not exist.
    if (system > static_cast<std::uint8_t>(id::GnssSystem::Sbas)) {
        return std::unexpected(FusionStateCodecError::invalid_state("invalid GNSS system tag"));
    }
    // Both ends pass: 1 and 99 are accepted, 0 and 100 are refused. A default record, whose prn is
    // 0, fails here.
    if (prn < 1 || prn > 99) {
        return std::unexpected(FusionStateCodecError::invalid_state(
            fmt::format("invalid GNSS satellite {}: {}", "prn", "outside the 1..=99 satellite-token range")));
    }
    return id::GnssSatelliteId{static_cast<id::GnssSystem>(system), prn};
}

CodecResult<std::array<double, 3>> read_f64_array(std::span<const std::uint8_t> bytes, std::size_t& offset,
                                                  std::size_t end) {
    // Clamping keeps the indexing below inside the buffer even when the caller passes a larger
    // limit.
    end = std::min(end, bytes.size());
    std::array<double, 3> out{};
    std::size_t p = offset;
    for (double& value : out) {
        // Testing p > end first keeps the unsigned subtraction from wrapping. With offset 0 and
        // end 20 two values fit, and the third reports offset 16, 8 bytes needed and 4 left.
        if (p > end || end - p < 8) return std::unexpected(FusionStateCodecError::truncated(p, 8, p > end ? 0 : end - p));
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < 8; ++k) bits |= static_cast<std::uint64_t>(bytes[p + k]) << (8 * k);
        value = std::bit_cast<double>(bits);
        p += 8;
    }
    // Only a full read moves the caller's offset; on an error it stays where it was.
    offset = p;
    return out;
}

CodecResult<void> check_matrix_byte_length(std::uint64_t rows, std::uint64_t columns) {
    constexpr std::uint64_t kMaxElements = 2305843009213693951ULL;  // (2^64 - 1) / 8
    // Dividing avoids the very overflow being tested for, and the test for zero rows guards the
    // division. With 2 rows, 1152921504606846975 columns pass and one more is refused.
    if (rows != 0 && columns > kMaxElements / rows) {
        return std::unexpected(FusionStateCodecError::invalid_state("matrix byte length overflows usize"));
    }
    return {};
}

}  // namespace veldrian_core::fusion::serial
