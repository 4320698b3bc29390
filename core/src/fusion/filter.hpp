// The closed-loop error-state GNSS/INS filter: a nominal navigation state
// advanced by strapdown mechanization, a 15- or 21-state error covariance
// with a receiver-clock augmentation, the loose, stationary and
// non-holonomic corrections, and the history that lets late measurements be
// applied at their own epochs.
//
// Every changing operation works on copies of what it changes and commits
// them only when it succeeds: a refused call leaves the filter as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "fusion/codec_error.hpp"
#include "fusion/ekf.hpp"
#include "fusion/loose.hpp"
#include "fusion/state.hpp"
#include "fusion/tight.hpp"
#include "fusion/timesync.hpp"
#include "inertial/imu.hpp"
#include "observables/ephemeris_source.hpp"

namespace veldrian_core::fusion::serial {
struct SerializableFusionState;
}

namespace veldrian_core::fusion::smoother {
class FusionRtsHistoryBuilder;
}

namespace veldrian_core::fusion::loose {

using state::InsFilterState;
using state::Vector;
using timesync::InertialFilterSnapshot;
using timesync::StationarityDetectorSnapshotSample;
using timesync::TimeSyncHistory;

struct RecordedSteps;

class InertialFilter {
public:
    static FusionResult<InertialFilter> make(InsFilterState state, const inertial::config::ImuSpec& imu_spec);
    static FusionResult<InertialFilter> with_config(InsFilterState state, InertialFilterConfig config);

    const InertialFilterConfig& config() const { return config_; }
    const InsFilterState& state() const { return state_; }
    const Vec3& last_body_rate_wrt_ecef_rps() const { return last_body_rate_wrt_ecef_rps_; }
    const std::vector<StationarityDetectorSnapshotSample>& stationarity_window() const { return window_; }
    const TimeSyncHistory& time_sync_history() const { return history_; }
    const tight::TightFusionState& tight_state() const { return tight_; }
    std::optional<double> last_stationary_update_t_j2000_s() const { return last_stationary_t_; }
    std::optional<double> last_non_holonomic_update_t_j2000_s() const { return last_non_holonomic_t_; }

    // ---- propagation ------------------------------------------------------
    FusionResult<std::reference_wrapper<const InsFilterState>> propagate(const inertial::imu::ImuSample& sample);
    // The propagation proper (no epoch-order check, nothing retained);
    // returns the step's base transition.
    FusionResult<Matrix> propagate_core(const inertial::imu::ImuSample& sample);
    FusionResult<void> record_stationarity_sample(const Vec3& specific_force_body_mps2,
                                                  const Vec3& body_rate_wrt_ecef_rps);

    // ---- corrections ------------------------------------------------------
    FusionResult<FusionUpdate> update_loose(const GnssFixMeasurement& fix);
    FusionResult<FusionUpdate> update_loose_core(const GnssFixMeasurement& fix);
    // The shared closing stage of loose, stationary and non-holonomic
    // updates; reads `update_options`, `measurement_reweighting` and
    // `prediction_adaptation` of the options.
    FusionResult<FusionUpdate> apply_loose_style_correction(const ekf::EkfCorrection& correction,
                                                            const LooseCouplingConfig& options);
    FusionResult<std::optional<FusionUpdate>> update_stationary();
    FusionResult<std::optional<FusionUpdate>> update_non_holonomic();
    FusionResult<tight::TightClockState> tight_clock_state() const;
    // Code, carrier and range-rate rows of one receiver epoch over the
    // clock-augmented state; all-or-nothing, a UT1 refusal of the source
    // included.
    FusionResult<FusionUpdate> update_tight(const observables::ObservableEphemerisSource& source,
                                            const tight::TightGnssEpoch& epoch);
    FusionResult<FusionUpdate> update_tight_core(const observables::ObservableEphemerisSource& source,
                                                 const tight::TightGnssEpoch& epoch);

    // ---- snapshots and history ---------------------------------------------
    InertialFilterSnapshot snapshot() const;
    FusionResult<void> restore_snapshot(const InertialFilterSnapshot& snapshot);
    FusionResult<void> configure_time_sync_history(std::size_t imu_capacity, std::size_t checkpoint_capacity);
    timesync::TimeSyncHistoryStatus time_sync_history_status() const { return history_.status(); }
    FusionResult<std::size_t> replay_imu_to_epoch(const TimeSyncHistory& history, double target_t_j2000_s);
    FusionResult<timesync::TimeSyncUpdate> update_loose_time_sync(const GnssFixMeasurement& fix);
    FusionResult<timesync::TimeSyncUpdate> update_tight_time_sync(const observables::ObservableEphemerisSource& source,
                                                                  const tight::TightGnssEpoch& epoch);

    // ---- the fusion state record -------------------------------------------
    // The checksummed version-4 record of the whole filter state.
    std::expected<std::vector<std::uint8_t>, serial::FusionStateCodecError> encode_state() const;
    // Reads versions 1 to 4; a refused record leaves the filter as it was.
    std::expected<void, serial::FusionStateCodecError> restore_encoded_state(std::span<const std::uint8_t> bytes);
    // Every check runs before the filter changes; the configuration is kept.
    std::expected<void, serial::FusionStateCodecError> restore_serializable_state(
        const serial::SerializableFusionState& state);

    // ---- recorded steps ------------------------------------------------------
    FusionResult<inertial::state::NavState> propagate_recorded(const inertial::imu::ImuSample& sample,
                                                               smoother::FusionRtsHistoryBuilder& builder);
    FusionResult<FusionUpdate> update_loose_recorded(const GnssFixMeasurement& fix,
                                                     smoother::FusionRtsHistoryBuilder& builder);
    FusionResult<FusionUpdate> update_tight_recorded(const observables::ObservableEphemerisSource& source,
                                                     const tight::TightGnssEpoch& epoch,
                                                     smoother::FusionRtsHistoryBuilder& builder);
    FusionResult<std::optional<FusionUpdate>> update_stationary_recorded(smoother::FusionRtsHistoryBuilder& builder);
    FusionResult<std::optional<FusionUpdate>> update_non_holonomic_recorded(
        smoother::FusionRtsHistoryBuilder& builder);

    friend bool operator==(const InertialFilter&, const InertialFilter&) = default;

private:
    friend struct RecordedSteps;

    // Takes the snapshot's parts back without checks or history changes:
    // undoes an update or a propagation this filter has just made.
    void undo_parts(const InertialFilterSnapshot& snapshot);
    // Installs a decoded snapshot and history that passed every check.
    std::expected<void, serial::FusionStateCodecError> install_checked_state(const InertialFilterSnapshot& snapshot,
                                                                             timesync::TimeSyncHistorySnapshot history);
    InertialFilter() = default;

    // Epoch order of a new sample against the nominal epoch and the newest
    // retained sample.
    FusionResult<void> check_sample_order(double t_j2000_s) const;
    FusionResult<void> check_measurement_order(double t_j2000_s) const;
    std::size_t window_capacity() const;
    void push_window_sample(const StationarityDetectorSnapshotSample& sample);
    // A GNSS measurement at or before the nominal epoch; a tight one needs
    // the source (none refuses a tight replay).
    FusionResult<timesync::TimeSyncUpdate> time_sync_update(const timesync::StoredGnssMeasurement& measurement,
                                                            const observables::ObservableEphemerisSource* source);

    InertialFilterConfig config_;
    std::optional<double> last_stationary_t_;
    std::optional<double> last_non_holonomic_t_;
    InsFilterState state_;
    std::vector<StationarityDetectorSnapshotSample> window_;  // oldest first
    TimeSyncHistory history_;
    tight::TightFusionState tight_;
    Vec3 last_body_rate_wrt_ecef_rps_{};
};

// The linearised rows of a loose fix with the antenna lever arm.
FusionResult<ekf::EkfCorrection> loose_coupling_correction_with_imu_to_body(const InsFilterState& state,
                                                                           const GnssFixMeasurement& fix,
                                                                           const Vec3& lever_arm_body_m,
                                                                           const Vec3& body_rate_wrt_ecef_rps,
                                                                           const inertial::Mat3& imu_to_body_dcm);
// IGG-III: R'[k][l] = sqrt(f_k f_l) R[k][l]; the correction unchanged when
// every factor is 1.
FusionResult<ekf::EkfCorrection> inflate_measurement_covariance(const ekf::EkfCorrection& correction,
                                                               const Matrix& innovation_covariance,
                                                               const IggIiiMeasurementReweighting& reweighting);
FusionResult<double> yang_predicted_covariance_scale(const Matrix& innovation_covariance_before,
                                                     const ekf::EkfCorrection& reweighted,
                                                     const Matrix& covariance,
                                                     const YangPredictionAdaptiveFactor& adaptation);

}  // namespace veldrian_core::fusion::loose
