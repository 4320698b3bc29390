// Conversions between the live filter and the plain records of the fusion
// state record, with every check a decoded record must pass.
#include <cmath>
#include <limits>

#include "fusion/filter.hpp"
#include "fusion/serial.hpp"

namespace veldrian_core::fusion::serial {

namespace {

using state::FusionError;

// Carries a filter-side error into the codec's error type by its display text, so callers of the
// conversions below handle one error type. Returning std::unexpected instead of a full result lets
// the same helper end functions whose success types differ.
std::unexpected<FusionStateCodecError> refuse(const FusionError& e) {
    return std::unexpected(FusionStateCodecError::invalid_state(e.display()));
}
std::unexpected<FusionStateCodecError> refuse_non_finite() { return refuse(FusionError::nominal_state()); }
std::unexpected<FusionStateCodecError> refuse_input(std::string_view field, std::string_view reason) {
    return refuse(FusionError::invalid_input(field, reason));
}

bool finite3(const std::array<double, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Upper bound tested before a capacity is narrowed to 32 bits in
// SerializableTimeSyncHistory::from_native.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// Runs no checks and cannot report failure; validation belongs to the way back, in to_snapshot.
// The initialiser is positional, so the order of the values must follow the order of the record's
// fields.
SerializableFusionSnapshot SerializableFusionSnapshot::from_snapshot(const timesync::InertialFilterSnapshot& s) {
    return SerializableFusionSnapshot{s.last_stationary_update_t_j2000_s,
                                      s.last_non_holonomic_update_t_j2000_s,
                                      SerializableInsFilterState::from_native(s.state),
                                      s.stationarity_window,
                                      SerializableTightFilterState::from_native(s.tight),
                                      s.last_body_rate_wrt_ecef_rps};
}

// Rebuilds the live snapshot, or returns the first error found. The state is converted first
// because the tight part further down is checked against its dimension.
CodecResult<timesync::InertialFilterSnapshot> SerializableFusionSnapshot::to_snapshot() const {
    auto native_state = state.to_native();
    if (!native_state) return std::unexpected(native_state.error());
    if (!finite3(last_body_rate_wrt_ecef_rps)) return refuse_non_finite();
    // One non-finite entry refuses the whole snapshot, while an empty window passes. Neither the
    // order nor the number of entries is looked at here.
    for (const auto& w : stationarity_window) {
        if (!std::isfinite(w.specific_force_norm_error_mps2) || !std::isfinite(w.body_rate_wrt_ecef_norm_rps)) {
            return refuse_non_finite();
        }
    }
    // An absent time is legal and is passed on as absent; only a time that is present must be
    // finite.
    if (last_stationary_update_t_j2000_s && !std::isfinite(*last_stationary_update_t_j2000_s)) {
        return refuse_non_finite();
    }
    if (last_non_holonomic_update_t_j2000_s && !std::isfinite(*last_non_holonomic_update_t_j2000_s)) {
        return refuse_non_finite();
    }
    // Must run while native_state still holds its value: the return statement below moves it out,
    // and the dimension has to be read before that.
    auto native_tight = tight.to_native(native_state->dimension());
    if (!native_tight) return std::unexpected(native_tight.error());
    return timesync::InertialFilterSnapshot{last_stationary_update_t_j2000_s, last_non_holonomic_update_t_j2000_s,
                                            std::move(*native_state), stationarity_window,
                                            std::move(*native_tight), last_body_rate_wrt_ecef_rps};
}

// The epoch is held twice, once beside the snapshot and once inside it, and both must agree to the
// last bit. A checkpoint at 100.0 whose snapshot says 100.5 is refused. The snapshot is converted
// first, since its own time can be read only from the native form.
CodecResult<timesync::StoredCheckpoint> SerializableStoredCheckpoint::to_native() const {
    auto s = snapshot.to_snapshot();
    if (!s) return std::unexpected(s.error());
    // Exact equality on purpose: a NaN epoch never matches.
    if (!(t_j2000_s == s->t_j2000_s())) {
        return std::unexpected(FusionStateCodecError::invalid_state("checkpoint epoch must match snapshot"));
    }
    return timesync::StoredCheckpoint{t_j2000_s, std::move(*s)};
}

// The covariance goes through bits_from_rows and comes back through rows_from_bits in to_native,
// so these two must stay a matching pair. The fix status is narrowed to one byte.
SerializableLooseMeasurement SerializableLooseMeasurement::from_native(const loose::GnssFixMeasurement& f) {
    return SerializableLooseMeasurement{f.t_j2000_s,       f.position_ecef_m, f.velocity_ecef_mps,
                                        bits_from_rows(f.covariance), f.satellites_used, f.solution_valid,
                                        static_cast<std::uint8_t>(f.fix_status)};
}

CodecResult<loose::GnssFixMeasurement> SerializableLooseMeasurement::to_native() const {
    // Tested before the cast below, because casting a raw byte to the enum does no range check of
    // its own. Values 0, 1 and 2 go through, and 3 is already refused.
    if (fix_status > 2) return std::unexpected(FusionStateCodecError::invalid_state("invalid loose fix status"));
    loose::GnssFixMeasurement f;
    f.t_j2000_s = t_j2000_s;
    f.position_ecef_m = position_ecef_m;
    f.velocity_ecef_mps = velocity_ecef_mps;
    f.covariance = rows_from_bits(covariance);
    f.satellites_used = satellites_used;
    f.solution_valid = solution_valid;
    f.fix_status = static_cast<loose::GnssFixStatus>(fix_status);
    // The other rules are applied to the finished native fix, so a decoded fix answers to the same
    // validate() as the live type.
    if (auto ok = f.validate(); !ok) return refuse(ok.error());
    return f;
}

SerializableTightGnssObservation SerializableTightGnssObservation::from_native(const tight::TightGnssObservation& o) {
    return SerializableTightGnssObservation{
        SerializableSatelliteId{static_cast<std::uint8_t>(o.satellite_id.system), o.satellite_id.prn},
        o.pseudorange_m,
        o.pseudorange_sigma_m,
        o.range_rate,
        o.carrier_phase,
        o.ionosphere_delay_m,
        o.troposphere_delay_m};
}

// Checks run field by field and the first failure decides which error is returned. Finiteness is
// tested before the sign because an infinite sigma would pass the "greater than zero" test. A
// sigma of exactly 0.0 is refused as not positive.
CodecResult<tight::TightGnssObservation> SerializableTightGnssObservation::to_native() const {
    auto id = satellite_id.to_native();
    if (!id) return std::unexpected(id.error());
    if (!std::isfinite(pseudorange_m) || !std::isfinite(pseudorange_sigma_m)) return refuse_non_finite();
    if (!(pseudorange_sigma_m > 0.0)) return refuse_input("pseudorange_sigma_m", "must be positive");
    if (!std::isfinite(ionosphere_delay_m) || !std::isfinite(troposphere_delay_m)) return refuse_non_finite();
    // Range rate and carrier phase are each optional: when absent their checks are skipped and the
    // observation stays valid, but when present every field tested here must pass.
    if (range_rate) {
        if (!std::isfinite(range_rate->sigma_m_s) || !std::isfinite(range_rate->measured_range_rate_m_s)) {
            return refuse_non_finite();
        }
        if (!(range_rate->sigma_m_s > 0.0)) return refuse_input("range_rate_sigma_m_s", "must be positive");
        if (!std::isfinite(range_rate->satellite_clock_drift_m_s)) return refuse_non_finite();
    }
    if (carrier_phase) {
        if (!std::isfinite(carrier_phase->sigma_m) || !std::isfinite(carrier_phase->phase_range_m)) {
            return refuse_non_finite();
        }
        if (!(carrier_phase->sigma_m > 0.0)) return refuse_input("carrier_sigma_m", "must be positive");
        if (!std::isfinite(carrier_phase->float_ambiguity_m)) return refuse_non_finite();
    }
    return tight::TightGnssObservation{*id,           pseudorange_m,      pseudorange_sigma_m, range_rate,
                                       carrier_phase, ionosphere_delay_m, troposphere_delay_m};
}

SerializableTightGnssEpoch SerializableTightGnssEpoch::from_native(const tight::TightGnssEpoch& e) {
    SerializableTightGnssEpoch out{e.t_j2000_s, {}};
    out.observations.reserve(e.observations.size());
    for (const auto& o : e.observations) out.observations.push_back(SerializableTightGnssObservation::from_native(o));
    return out;
}

// Keeps the observations in their stored order and gives up on the whole epoch at the first bad
// one, so a partly converted epoch is not returned. Rules about the epoch as a whole are left to
// validate() after the loop.
CodecResult<tight::TightGnssEpoch> SerializableTightGnssEpoch::to_native() const {
    tight::TightGnssEpoch e{t_j2000_s, {}};
    e.observations.reserve(observations.size());
    for (const auto& o : observations) {
        auto native = o.to_native();
        if (!native) return std::unexpected(native.error());
        e.observations.push_back(std::move(*native));
    }
    if (auto ok = e.validate(); !ok) return refuse(ok.error());
    return e;
}

// The lambda is instantiated once per alternative of the variant, and std::visit needs the same
// return type from each. The explicit return type provides that, and also lets the error and
// success branches return different expressions.
CodecResult<timesync::StoredGnssMeasurement> SerializableStoredGnssMeasurement::to_native() const {
    return std::visit(
        [](const auto& m) -> CodecResult<timesync::StoredGnssMeasurement> {
            auto native = m.to_native();
            if (!native) return std::unexpected(native.error());
            return timesync::StoredGnssMeasurement{std::move(*native)};
        },
        value);
}

CodecResult<SerializableTimeSyncHistory> SerializableTimeSyncHistory::from_native(const timesync::TimeSyncHistory& h) {
    // Without this test the casts below would wrap silently: 4294967295 fits, but 4294967296 would
    // be written as 0. It covers the two configured capacities, not the number of entries held in
    // the lists.
    if (h.config.imu_capacity > kU32Max || h.config.checkpoint_capacity > kU32Max) {
        return std::unexpected(FusionStateCodecError::invalid_state("length exceeds u32"));
    }
    SerializableTimeSyncHistory out;
    out.config = SerializableTimeSyncHistoryConfig{static_cast<std::uint32_t>(h.config.imu_capacity),
                                                   static_cast<std::uint32_t>(h.config.checkpoint_capacity)};
    out.imu_samples.assign(h.imu_samples.begin(), h.imu_samples.end());
    out.checkpoints.reserve(h.checkpoints.size());
    for (const auto& c : h.checkpoints) {
        out.checkpoints.push_back(
            SerializableStoredCheckpoint{c.t_j2000_s, SerializableFusionSnapshot::from_snapshot(c.snapshot)});
    }
    out.gnss_measurements.reserve(h.measurements.size());
    for (const auto& m : h.measurements) {
        // A null as_loose() is taken to mean a tight epoch, and the other branch dereferences
        // as_tight() on that basis. A third kind of measurement would need its own branch here.
        if (const auto* fix = m.as_loose()) {
            out.gnss_measurements.push_back({SerializableLooseMeasurement::from_native(*fix)});
        } else {
            out.gnss_measurements.push_back({SerializableTightGnssEpoch::from_native(*m.as_tight())});
        }
    }
    return out;
}

// Converts the parts one by one, then checks the assembled history. The IMU samples are copied as
// they are, so validate_history_snapshot is the one check in this function that can reject them;
// it needs the complete lists and therefore comes last.
CodecResult<timesync::TimeSyncHistorySnapshot> SerializableTimeSyncHistory::to_native() const {
    auto limits = config.to_native();
    if (!limits) return std::unexpected(limits.error());
    timesync::TimeSyncHistorySnapshot h;
    h.imu_capacity = limits->imu_capacity;
    h.checkpoint_capacity = limits->checkpoint_capacity;
    h.imu_samples = imu_samples;
    h.checkpoints.reserve(checkpoints.size());
    for (const auto& c : checkpoints) {
        auto native = c.to_native();
        if (!native) return std::unexpected(native.error());
        h.checkpoints.push_back(std::move(*native));
    }
    h.gnss_measurements.reserve(gnss_measurements.size());
    for (const auto& m : gnss_measurements) {
        auto native = m.to_native();
        if (!native) return std::unexpected(native.error());
        h.gnss_measurements.push_back(std::move(*native));
    }
    if (auto ok = timesync::validate_history_snapshot(h); !ok) return refuse(ok.error());
    return h;
}

// Stamps the record with the current kFusionStateVersion. The only failure comes from the history
// conversion, when a capacity does not fit 32 bits.
CodecResult<SerializableFusionState> SerializableFusionState::from_filter(const loose::InertialFilter& filter) {
    auto history = SerializableTimeSyncHistory::from_native(filter.time_sync_history());
    if (!history) return std::unexpected(history.error());
    return SerializableFusionState{SerializableFusionSnapshot::from_snapshot(filter.snapshot()), std::move(*history),
                                   kFusionStateVersion};
}

// Accepts versions from 1 up to the current one, so 0 and current + 1 are both refused before any
// content is examined. The time sync history is not converted here; a caller that needs it must
// convert it separately.
CodecResult<timesync::InertialFilterSnapshot> SerializableFusionState::to_snapshot() const {
    if (version < 1 || version > kFusionStateVersion) {
        return std::unexpected(FusionStateCodecError::unsupported_version(version));
    }
    return snapshot.to_snapshot();
}

}  // namespace veldrian_core::fusion::serial

namespace veldrian_core::fusion::loose {

// Both parts are converted before the filter is touched, so a bad record leaves it as it was. The
// version is checked inside to_snapshot(), which is why that call comes before the history is
// read.
std::expected<void, serial::FusionStateCodecError> InertialFilter::restore_serializable_state(
    const serial::SerializableFusionState& state) {
    auto snapshot = state.to_snapshot();
    if (!snapshot) return std::unexpected(snapshot.error());
    auto history = state.time_sync_history.to_native();
    if (!history) return std::unexpected(history.error());
    return install_checked_state(*snapshot, std::move(*history));
}

std::expected<void, serial::FusionStateCodecError> InertialFilter::install_checked_state(
    const InertialFilterSnapshot& snapshot, timesync::TimeSyncHistorySnapshot history) {
    // The parts are checked already; the history is replaced only after the
    // snapshot went in, on a filter that is committed as a whole.
    TimeSyncHistory saved_history = std::move(history_);
    // Gives the moved-from member a defined, empty value, so restore_snapshot runs without the old
    // history. If it fails, the saved one is moved back.
    history_ = TimeSyncHistory{};
    if (auto ok = restore_snapshot(snapshot); !ok) {
        history_ = std::move(saved_history);
        return std::unexpected(serial::FusionStateCodecError::invalid_state(ok.error().display()));
    }
    history_.config = timesync::TimeSyncHistoryConfig{history.imu_capacity, history.checkpoint_capacity};
    history_.imu_samples.assign(history.imu_samples.begin(), history.imu_samples.end());
    // The history was taken by value, so its checkpoints and measurements can be moved out instead
    // of copied with their matrices. The assign calls replace the contents rather than append to
    // them.
    history_.checkpoints.assign(std::make_move_iterator(history.checkpoints.begin()),
                                std::make_move_iterator(history.checkpoints.end()));
    history_.measurements.assign(std::make_move_iterator(history.gnss_measurements.begin()),
                                 std::make_move_iterator(history.gnss_measurements.end()));
    return {};
}

std::expected<std::vector<std::uint8_t>, serial::FusionStateCodecError> InertialFilter::encode_state() const {
    auto state = serial::SerializableFusionState::from_filter(*this);
    if (!state) return std::unexpected(state.error());
    return state->encode_versioned();
}

// decode_fusion_state already yields native parts, so they go straight to install_checked_state
// without the record conversions that restore_serializable_state performs. A decoding error
// returns before the filter changes.
std::expected<void, serial::FusionStateCodecError> InertialFilter::restore_encoded_state(
    std::span<const std::uint8_t> bytes) {
    auto decoded = serial::decode_fusion_state(bytes);
    if (!decoded) return std::unexpected(decoded.error());
    return install_checked_state(decoded->snapshot, std::move(decoded->history));
}

}  // namespace veldrian_core::fusion::loose
