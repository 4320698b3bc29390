// Snapshots, their restore, and late GNSS measurements applied by
// rewinding to a checkpoint and replaying the retained IMU samples.
#include <algorithm>
#include <cmath>
#include <compare>

#include "fusion/filter.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::fusion::loose {

namespace {

using inertial::imu::ImuSample;
using state::fusion_invalid;
using state::fusion_nominal;
using timesync::ReplayMeasurement;
using timesync::StoredGnssMeasurement;
using timesync::StoredImuSample;
using timesync::TimeSyncUpdate;

// An empty optional passes, because a filter that has not yet had such an update has no epoch to
// check.
bool finite_optional(const std::optional<double>& t) { return !t || std::isfinite(*t); }

// The part [s0, s1] of a retained sample, as a sample of its own.
FusionResult<ImuSample> segment_of(const StoredImuSample& stored, double s0, double s1) {
    // The stored sample covers the time from previous_t_j2000_s up to its own epoch t. The limits
    // must satisfy s0 < s1 inside that range, which replay_imu_to_epoch checks before it calls
    // here.
    const double t = stored.sample.t_j2000_s();
    if (const auto* inc = stored.sample.as_increment()) {
        if (!std::isfinite(inc->dt_s)) return fusion_nominal();
        if (!(inc->dt_s > 0.0)) return fusion_invalid("dt_s", "must be positive");
        const double span = t - stored.previous_t_j2000_s;
        if (!std::isfinite(span)) return fusion_nominal();
        if (!(span > 0.0)) return fusion_invalid("imu_samples", "must be positive");
        // An increment is a total over the span, so a part of it gets a share in proportion to
        // time. A span from 10.0 to 10.1 s cut to [10.0, 10.04] gives f = 0.4, and a velocity
        // increment of 0.5 m/s becomes 0.2 m/s. The span comes from the stored epochs, not from
        // dt_s.
        const double f = (s1 - s0) / span;
        const auto scaled = [f](const Vec3& v) { return Vec3{v[0] * f, v[1] * f, v[2] * f}; };
        return ImuSample::increment(s1, scaled(inc->delta_velocity_mps), scaled(inc->delta_theta_rad), s1 - s0);
    }
    const auto* rate = stored.sample.as_rate();
    // One rate sample gives a value at a single endpoint, so cutting it needs the prior endpoint
    // to draw a line between the two.
    if (!stored.previous_rate) return fusion_invalid("imu_samples", "fractional rate segment needs prior rate");
    const auto& prev = *stored.previous_rate;
    const double tp = prev.rate_endpoint_t_j2000_s;
    // Equal endpoints would make the slope below divide by zero.
    if (!(tp < t)) return fusion_invalid("imu_samples", "fractional rate segment needs ordered rate endpoints");
    // The rate is taken as linear from a at tp to b at t, and the mean of a line over [s0, s1] is
    // the average of its two end values. With a = 2 at tp = 0 and b = 4 at t = 1, the segment
    // [0.5, 1] has end values 3 and 4 and yields 3.5.
    const auto mean_over = [&](const Vec3& a, const Vec3& b) {
        Vec3 out{};
        for (std::size_t i = 0; i < 3; ++i) {
            const double slope = (b[i] - a[i]) / (t - tp);
            const double v0 = a[i] + slope * (s0 - tp);
            const double v1 = a[i] + slope * (s1 - tp);
            out[i] = 0.5 * (v0 + v1);
        }
        return out;
    };
    return ImuSample::rate(s1, mean_over(prev.specific_force_mps2, rate->specific_force_mps2),
                           mean_over(prev.angular_rate_rps, rate->angular_rate_rps));
}

}  // namespace

// Configuration and history are not part of the snapshot, so a restore keeps the filter's own
// settings.
InertialFilterSnapshot InertialFilter::snapshot() const {
    return InertialFilterSnapshot{last_stationary_t_, last_non_holonomic_t_, state_, window_, tight_.snapshot(),
                                  last_body_rate_wrt_ecef_rps_};
}

// The checks run before the first member is written, so a refused snapshot leaves the filter as it
// was. time_sync_update calls this on a working copy to rewind to a checkpoint.
FusionResult<void> InertialFilter::restore_snapshot(const InertialFilterSnapshot& s) {
    if (auto ok = s.state.validate(); !ok) return ok;
    if (!inertial::all_finite(s.last_body_rate_wrt_ecef_rps)) {
        return fusion_invalid("last_body_rate_wrt_ecef_rps", "must be finite");
    }
    for (const auto& sample : s.stationarity_window) {
        if (!std::isfinite(sample.specific_force_norm_error_mps2)) {
            return fusion_invalid("specific_force_norm_error_mps2", "must be finite");
        }
        if (!std::isfinite(sample.body_rate_wrt_ecef_norm_rps)) {
            return fusion_invalid("body_rate_wrt_ecef_norm_rps", "must be finite");
        }
    }
    if (!finite_optional(s.last_stationary_update_t_j2000_s)) {
        return fusion_invalid("last_stationary_update_t_j2000_s", "must be finite");
    }
    if (!finite_optional(s.last_non_holonomic_update_t_j2000_s)) {
        return fusion_invalid("last_non_holonomic_update_t_j2000_s", "must be finite");
    }
    // The clock part is checked before anything is written, so that a
    // refused restore never leaves base and clock covariances apart.
    tight::TightFusionState tight = tight_;
    if (auto ok = tight.restore(s.tight, s.state.dimension()); !ok) return ok;
    state_ = s.state;
    last_body_rate_wrt_ecef_rps_ = s.last_body_rate_wrt_ecef_rps;
    // The snapshot may hold more samples than this filter's window takes. The newest ones sit at
    // the end and are the ones kept: with a capacity of 3 and 5 samples, the last 3 survive.
    // update_stationary also counts from the end.
    const std::size_t keep = std::min(window_capacity(), s.stationarity_window.size());
    window_.assign(s.stationarity_window.end() - static_cast<std::ptrdiff_t>(keep), s.stationarity_window.end());
    last_stationary_t_ = s.last_stationary_update_t_j2000_s;
    last_non_holonomic_t_ = s.last_non_holonomic_update_t_j2000_s;
    tight_ = std::move(tight);
    history_.restore_to_snapshot(s);
    return {};
}

FusionResult<void> InertialFilter::configure_time_sync_history(std::size_t imu_capacity,
                                                               std::size_t checkpoint_capacity) {
    return history_.configure(imu_capacity, checkpoint_capacity);
}

// Propagates this filter from its present epoch to the target and returns the number of segments
// used. With samples ending at 10.1 and 10.2, a state at 10.0 and a target of 10.15, it takes the
// first sample whole, then the part [10.1, 10.15], and returns 2. A failure part way leaves the
// earlier segments applied, so time_sync_update runs it on a copy that it drops on error.
FusionResult<std::size_t> InertialFilter::replay_imu_to_epoch(const TimeSyncHistory& history, double target) {
    if (!std::isfinite(target)) return fusion_invalid("target_t_j2000_s", "must be finite");
    double c = state_.nominal.t_j2000_s;
    if (c == target) return std::size_t{0};
    if (c > target) return fusion_invalid("target_t_j2000_s", "must not be older than the restored epoch");
    std::size_t steps = 0;
    while (c != target) {
        // The interval is open at its end, so an epoch on the border of two samples picks the
        // later one and the loop moves forward. A gap in the history, or its end, finds nothing
        // and is refused.
        const auto it = std::find_if(history.imu_samples.begin(), history.imu_samples.end(),
                                     [c](const StoredImuSample& s) {
                                         return s.previous_t_j2000_s <= c && c < s.sample.t_j2000_s();
                                     });
        if (it == history.imu_samples.end()) {
            return fusion_invalid("imu_samples", "target epoch outside retained IMU history");
        }
        const double t = it->sample.t_j2000_s();
        const double s0 = c;
        if (!std::isfinite(s0)) return fusion_invalid("segment_start_t_j2000_s", "must be finite");
        const double s1 = std::fmin(t, target);
        if (!std::isfinite(s1)) return fusion_invalid("segment_end_t_j2000_s", "must be finite");
        if (s1 > t || !(s0 < s1) || s0 < it->previous_t_j2000_s) {
            return fusion_invalid("imu_samples", "segment outside retained sample");
        }
        // A whole sample is passed on unchanged. This spares it the rounding of a rescale, and a
        // whole rate sample needs no prior rate.
        FusionResult<ImuSample> sample = (s1 == t && s0 == it->previous_t_j2000_s) ? FusionResult<ImuSample>{it->sample}
                                                                                     : segment_of(*it, s0, s1);
        if (!sample) return std::unexpected(sample.error());
        if (auto phi = propagate_core(*sample); !phi) return std::unexpected(phi.error());
        ++steps;
        // The loop ends only on exact equality, which can be reached because the last segment is
        // stamped with the target itself.
        c = state_.nominal.t_j2000_s;
    }
    return steps;
}

FusionResult<TimeSyncUpdate> InertialFilter::update_loose_time_sync(const GnssFixMeasurement& fix) {
    if (auto ok = fix.validate(); !ok) return std::unexpected(ok.error());
    // No ephemeris source is at hand here, so a replay that meets a retained tight measurement is
    // refused.
    return time_sync_update(StoredGnssMeasurement{fix}, nullptr);
}

FusionResult<TimeSyncUpdate> InertialFilter::update_tight_time_sync(
    const observables::ObservableEphemerisSource& source, const tight::TightGnssEpoch& epoch) {
    if (auto ok = epoch.validate(); !ok) return std::unexpected(ok.error());
    return time_sync_update(StoredGnssMeasurement{epoch}, &source);
}

// Shared path for loose and tight measurements at or before the current epoch. With the state at
// 10, a checkpoint at 9, a retained measurement at 9.5 and a late one at 9.2, a copy goes back to
// 9, propagates to 9.2 and applies the late one, propagates to 9.5 and applies the retained one
// again, then propagates to 10. The copy replaces this filter only after the last step has
// succeeded, so an error changes nothing.
FusionResult<TimeSyncUpdate> InertialFilter::time_sync_update(const StoredGnssMeasurement& measurement,
                                                              const observables::ObservableEphemerisSource* source) {
    const auto apply_core = [source](InertialFilter& f, const StoredGnssMeasurement& m) -> FusionResult<FusionUpdate> {
        if (const auto* fix = m.as_loose()) return f.update_loose_core(*fix);
        if (source == nullptr) return fusion_invalid("gnss_measurements", "tight replay needs update_tight_time_sync");
        return f.update_tight_core(*source, *m.as_tight());
    };
    const double t = measurement.t_j2000_s();
    const double c = state_.nominal.t_j2000_s;
    if (t > c) return fusion_invalid("t_j2000_s", "must not exceed current inertial epoch");
    // A measurement at the current epoch needs no rewind. The ordinary update applies it and
    // records it in the history, so zero segments are reported.
    if (t == c) {
        auto update = measurement.as_loose() ? update_loose(*measurement.as_loose())
                                             : update_tight(*source, *measurement.as_tight());
        if (!update) return std::unexpected(update.error());
        return TimeSyncUpdate{std::move(*update), false, state_.nominal.t_j2000_s, 0, c};
    }
    const TimeSyncHistory& queues = history_;
    // Searching from the back finds the newest checkpoint that is not later than the measurement,
    // which keeps the replay short. With checkpoints at 1, 2 and 3, a measurement at 2.5 picks 2.
    const auto checkpoint = std::find_if(queues.checkpoints.rbegin(), queues.checkpoints.rend(),
                                         [t](const auto& cp) { return !(cp.t_j2000_s > t); });
    if (checkpoint == queues.checkpoints.rend()) {
        return fusion_invalid("t_j2000_s", "outside retained checkpoint history");
    }
    const double tc = checkpoint->t_j2000_s;
    // Any retained measurement at this epoch, also one at or before the
    // checkpoint: a second measurement there would leave a history with two
    // at one epoch, which no later restore accepts.
    for (const auto& m : queues.measurements) {
        if (m.t_j2000_s() == t) return fusion_invalid("t_j2000_s", "duplicate GNSS measurement epoch in late replay");
    }
    // Checkpoints are stored after the measurement of their epoch was applied, so the replay takes
    // only the later ones; otherwise that measurement would count twice.
    std::vector<ReplayMeasurement> replay = queues.measurements_after(tc);
    replay.push_back(ReplayMeasurement{measurement, replay.size(), true});
    veldrian_core::algorithm::stable_sort(replay.begin(), replay.end(), [](const ReplayMeasurement& a, const ReplayMeasurement& b) {
        const auto by_epoch = std::strong_order(a.measurement.t_j2000_s(), b.measurement.t_j2000_s());
        if (by_epoch != 0) return by_epoch < 0;
        if (a.sequence != b.sequence) return a.sequence < b.sequence;
        return !a.supplied && b.supplied;
    });
    InertialFilter copy = *this;
    if (auto ok = copy.restore_snapshot(checkpoint->snapshot); !ok) return std::unexpected(ok.error());
    // This must follow the restore, which also writes history_. The queues reference still points
    // at this filter's own history, so the full set of IMU samples stays available to the replay.
    copy.history_ = queues.rebase_through_checkpoint(tc);
    std::size_t segments = 0;
    std::optional<FusionUpdate> kept;
    for (const auto& entry : replay) {
        auto steps = copy.replay_imu_to_epoch(queues, entry.measurement.t_j2000_s());
        if (!steps) return std::unexpected(steps.error());
        segments += *steps;
        auto update = apply_core(copy, entry.measurement);
        if (!update) return std::unexpected(update.error());
        // Each replayed step stores a fresh checkpoint, because the old ones were computed without
        // the late measurement.
        copy.history_.push_stored_measurement_and_checkpoint(entry.measurement, copy.snapshot());
        if (entry.supplied) kept = std::move(*update);
    }
    // The last stretch brings the copy from the newest replayed measurement back to the epoch the
    // filter had before the call.
    auto steps = copy.replay_imu_to_epoch(queues, c);
    if (!steps) return std::unexpected(steps.error());
    segments += *steps;
    if (!kept) return fusion_invalid("gnss_measurements", "supplied measurement was not replayed");
    *this = std::move(copy);
    return TimeSyncUpdate{std::move(*kept), true, state_.nominal.t_j2000_s, segments, tc};
}

}  // namespace veldrian_core::fusion::loose
