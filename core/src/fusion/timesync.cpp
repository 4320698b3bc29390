/*
 * Keeps bounded queues of inertial samples, filter checkpoints and GNSS measurements, so that a
 * filter can go back to an earlier epoch and replay what followed. New entries go in at the back
 * and the oldest leave at the front. Rewinding pops from the back, which is right only while
 * epochs increase along each queue. Measurements share the checkpoint capacity. A separate
 * validator checks a stored history for the same bounds and ordering.
 */
#include "fusion/timesync.hpp"
#include <cmath>

namespace veldrian_core::fusion::timesync {

namespace {

// Evicts before inserting: with capacity 3, pushing 4 onto 1, 2, 3 leaves 2, 3, 4. A capacity of
// zero means no bound. At most one entry leaves per push, so a queue that is already too long does
// not shrink here; configure trims it.
template <typename T>
void push_bounded(std::deque<T>& queue, T value, std::size_t capacity) {
    if (capacity > 0 && queue.size() >= capacity) queue.pop_front();
    queue.push_back(std::move(value));
}

// Drops as many of the oldest entries as needed. Unlike push_bounded, a capacity of zero would
// empty the queue.
template <typename T>
void trim_front(std::deque<T>& queue, std::size_t capacity) {
    while (queue.size() > capacity) queue.pop_front();
}

}  // namespace

void TimeSyncHistory::push_imu_sample(const inertial::imu::ImuSample& sample, double previous_t_j2000_s) {
    std::optional<PreviousRate> previous_rate;
    // The preceding rate sample is copied into the new entry, so the new entry stays usable after
    // its predecessor is evicted. With a capacity of 1 the push below removes that predecessor, so
    // the copy must come first. It stays empty when there is no predecessor or when that one is
    // not a rate sample.
    if (!imu_samples.empty()) {
        if (const auto* rate = imu_samples.back().sample.as_rate()) {
            previous_rate = PreviousRate{rate->t_j2000_s, rate->specific_force_mps2, rate->angular_rate_rps};
        }
    }
    push_bounded(imu_samples, StoredImuSample{sample, previous_t_j2000_s, previous_rate}, config.imu_capacity);
}

// Keeps one checkpoint per epoch. A second snapshot at the newest epoch replaces the first without
// using capacity or evicting anything. Only the last entry is compared, so callers must push in
// time order.
void TimeSyncHistory::push_checkpoint(const InertialFilterSnapshot& snapshot) {
    const double t = snapshot.t_j2000_s();
    if (!checkpoints.empty() && checkpoints.back().t_j2000_s == t) {
        checkpoints.back().snapshot = snapshot;
        return;
    }
    push_bounded(checkpoints, StoredCheckpoint{t, snapshot}, config.checkpoint_capacity);
}

// The checkpoint overwrites one already stored for the same epoch, so that epoch ends up with the
// snapshot passed here. Measurements are appended without such a merge.
void TimeSyncHistory::push_stored_measurement_and_checkpoint(StoredGnssMeasurement measurement,
                                                             const InertialFilterSnapshot& snapshot) {
    push_bounded(measurements, std::move(measurement), config.checkpoint_capacity);
    push_checkpoint(snapshot);
}

// Discards everything later than the snapshot and keeps entries at exactly its epoch. With
// checkpoints at 1, 2 and 3, restoring to 2 drops 3 and replaces the one at 2. Each loop stops at
// the first entry that is not later, so it relies on ordered queues.
void TimeSyncHistory::restore_to_snapshot(const InertialFilterSnapshot& snapshot) {
    const double t = snapshot.t_j2000_s();
    while (!imu_samples.empty() && imu_samples.back().sample.t_j2000_s() > t) imu_samples.pop_back();
    while (!checkpoints.empty() && checkpoints.back().t_j2000_s > t) checkpoints.pop_back();
    while (!measurements.empty() && measurements.back().t_j2000_s() > t) measurements.pop_back();
    push_checkpoint(snapshot);
}

// Builds a new history and leaves this one untouched. Checkpoints and measurements later than t
// are left out, but all inertial samples are kept, including those after t.
TimeSyncHistory TimeSyncHistory::rebase_through_checkpoint(double t) const {
    TimeSyncHistory out;
    out.config = config;
    out.imu_samples = imu_samples;
    for (const auto& c : checkpoints) {
        if (!(c.t_j2000_s > t)) out.checkpoints.push_back(c);
    }
    for (const auto& m : measurements) {
        if (!(m.t_j2000_s() > t)) out.measurements.push_back(m);
    }
    return out;
}

// The complement of the measurements kept by rebase_through_checkpoint: one at exactly t is not
// returned. The index is the position in the stored queue, not in the result, so epochs 1, 2, 3
// with t = 1 give indices 1 and 2.
std::vector<ReplayMeasurement> TimeSyncHistory::measurements_after(double t) const {
    std::vector<ReplayMeasurement> out;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        if (measurements[i].t_j2000_s() > t) out.push_back(ReplayMeasurement{measurements[i], i, false});
    }
    return out;
}

// Both capacities are checked before anything changes, so a rejected call leaves the configuration
// and the queues as they were. Shrinking drops the oldest entries at once.
FusionResult<void> TimeSyncHistory::configure(std::size_t imu_capacity, std::size_t checkpoint_capacity) {
    if (imu_capacity == 0) return state::fusion_invalid("imu_capacity", "must be positive");
    if (checkpoint_capacity == 0) return state::fusion_invalid("checkpoint_capacity", "must be positive");
    config = TimeSyncHistoryConfig{imu_capacity, checkpoint_capacity};
    trim_front(imu_samples, imu_capacity);
    trim_front(checkpoints, checkpoint_capacity);
    trim_front(measurements, checkpoint_capacity);
    return {};
}

// Oldest and newest epochs are simply the queue ends, which again assumes time order. They keep
// their initial values when a queue is empty, and measurements are not reported.
TimeSyncHistoryStatus TimeSyncHistory::status() const {
    TimeSyncHistoryStatus s{imu_samples.size(), config.imu_capacity, checkpoints.size(), config.checkpoint_capacity,
                            {}, {}, {}, {}};
    if (!imu_samples.empty()) {
        s.oldest_imu_epoch_j2000_s = imu_samples.front().sample.t_j2000_s();
        s.newest_imu_epoch_j2000_s = imu_samples.back().sample.t_j2000_s();
    }
    if (!checkpoints.empty()) {
        s.oldest_checkpoint_epoch_j2000_s = checkpoints.front().t_j2000_s;
        s.newest_checkpoint_epoch_j2000_s = checkpoints.back().t_j2000_s;
    }
    return s;
}

}  // namespace veldrian_core::fusion::timesync

namespace veldrian_core::fusion::timesync {

namespace {

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Finiteness is tested before the comparisons, so a NaN is reported as such and not as an ordering
// error.
FusionResult<void> validate_imu_sample(const StoredImuSample& s) {
    using state::fusion_invalid;
    if (!std::isfinite(s.previous_t_j2000_s)) return fusion_invalid("previous_t_j2000_s", "must be finite");
    const double t = s.sample.t_j2000_s();
    if (!std::isfinite(t)) return fusion_invalid("imu_sample_t_j2000_s", "must be finite");
    // An interval of zero length is rejected too, so the sample must end strictly after the
    // previous epoch.
    if (!(t > s.previous_t_j2000_s)) return fusion_invalid("imu_samples", "sample interval must be positive");
    if (const auto* rate = std::get_if<inertial::imu::ImuRateSample>(&s.sample.value)) {
        if (!finite3(rate->specific_force_mps2)) return fusion_invalid("specific_force_mps2", "must be finite");
        if (!finite3(rate->angular_rate_rps)) return fusion_invalid("angular_rate_rps", "must be finite");
    } else {
        const auto& inc = std::get<inertial::imu::ImuIncrementSample>(s.sample.value);
        if (!finite3(inc.delta_velocity_mps)) return fusion_invalid("delta_velocity_mps", "must be finite");
        if (!finite3(inc.delta_theta_rad)) return fusion_invalid("delta_theta_rad", "must be finite");
        // A non-finite increment duration gives the nominal state error, whereas the other
        // failures here name a field.
        if (!std::isfinite(inc.dt_s)) return std::unexpected(state::FusionError::nominal_state());
        if (!(inc.dt_s > 0.0)) return fusion_invalid("dt_s", "must be positive");
    }
    if (s.previous_rate) {
        const PreviousRate& prev = *s.previous_rate;
        if (!std::isfinite(prev.rate_endpoint_t_j2000_s)) {
            return fusion_invalid("rate_endpoint_t_j2000_s", "must be finite");
        }
        if (!finite3(prev.specific_force_mps2)) return fusion_invalid("specific_force_mps2", "must be finite");
        if (!finite3(prev.angular_rate_rps)) return fusion_invalid("angular_rate_rps", "must be finite");
        // The stored rate must end strictly before this sample does. It is compared with the
        // sample's own epoch, not with previous_t_j2000_s.
        if (!(prev.rate_endpoint_t_j2000_s < t)) {
            return fusion_invalid("previous_rate", "must be older than the sample endpoint");
        }
    }
    return {};
}

FusionResult<void> validate_checkpoint(const StoredCheckpoint& c) {
    using state::fusion_invalid;
    if (!std::isfinite(c.t_j2000_s)) return fusion_invalid("checkpoint_t_j2000_s", "must be finite");
    const InertialFilterSnapshot& s = c.snapshot;
    // The filter state goes through its own validation. The checks after it cover the values a
    // snapshot carries beside that state.
    if (auto ok = s.state.validate(); !ok) return ok;
    if (!finite3(s.last_body_rate_wrt_ecef_rps)) return fusion_invalid("last_body_rate_wrt_ecef_rps", "must be finite");
    for (const auto& w : s.stationarity_window) {
        if (!std::isfinite(w.specific_force_norm_error_mps2)) {
            return fusion_invalid("specific_force_norm_error_mps2", "must be finite");
        }
        if (!std::isfinite(w.body_rate_wrt_ecef_norm_rps)) {
            return fusion_invalid("body_rate_wrt_ecef_norm_rps", "must be finite");
        }
    }
    // An absent time is accepted; only one that is present has to be finite.
    if (s.last_stationary_update_t_j2000_s && !std::isfinite(*s.last_stationary_update_t_j2000_s)) {
        return fusion_invalid("last_stationary_update_t_j2000_s", "must be finite");
    }
    if (s.last_non_holonomic_update_t_j2000_s && !std::isfinite(*s.last_non_holonomic_update_t_j2000_s)) {
        return fusion_invalid("last_non_holonomic_update_t_j2000_s", "must be finite");
    }
    // The epoch is held both in the entry and in its snapshot. They must match exactly, because
    // the rewind loop trims by the entry's epoch while push_checkpoint takes its epoch from the
    // snapshot.
    if (c.t_j2000_s != s.t_j2000_s()) return fusion_invalid("checkpoints", "epoch must match snapshot");
    return {};
}

}  // namespace

// Checks the capacities first, then the sizes against them, then each entry and its order. At
// least one checkpoint is required, while the sample and measurement lists may be empty. The first
// failure is returned and nothing is modified.
FusionResult<void> validate_history_snapshot(const TimeSyncHistorySnapshot& h) {
    using state::fusion_invalid;
    if (h.imu_capacity == 0) return fusion_invalid("imu_capacity", "must be positive");
    if (h.checkpoint_capacity == 0) return fusion_invalid("checkpoint_capacity", "must be positive");
    if (h.imu_samples.size() > h.imu_capacity) return fusion_invalid("imu_samples", "exceeds retained capacity");
    if (h.checkpoints.empty()) return fusion_invalid("checkpoints", "must not be empty");
    if (h.checkpoints.size() > h.checkpoint_capacity) return fusion_invalid("checkpoints", "exceeds retained capacity");
    if (h.gnss_measurements.size() > h.checkpoint_capacity) {
        return fusion_invalid("gnss_measurements", "exceeds retained capacity");
    }
    for (std::size_t i = 0; i < h.imu_samples.size(); ++i) {
        if (auto ok = validate_imu_sample(h.imu_samples[i]); !ok) return ok;
        // Each sample passed its own check before this comparison, so both epochs are finite.
        // Equal epochs are rejected.
        if (i > 0 && !(h.imu_samples[i].sample.t_j2000_s() > h.imu_samples[i - 1].sample.t_j2000_s())) {
            return fusion_invalid("imu_samples", "must be strictly ordered by epoch");
        }
    }
    for (std::size_t i = 0; i < h.checkpoints.size(); ++i) {
        if (auto ok = validate_checkpoint(h.checkpoints[i]); !ok) return ok;
        if (i > 0 && !(h.checkpoints[i].t_j2000_s > h.checkpoints[i - 1].t_j2000_s)) {
            return fusion_invalid("checkpoints", "must be strictly ordered by epoch");
        }
    }
    for (std::size_t i = 0; i < h.gnss_measurements.size(); ++i) {
        const StoredGnssMeasurement& m = h.gnss_measurements[i];
        // A measurement is either tight or loose, so when it is not tight the loose form is
        // dereferenced without a further test.
        auto ok = m.as_tight() ? m.as_tight()->validate() : m.as_loose()->validate();
        if (!ok) return ok;
        if (i > 0 && !(m.t_j2000_s() > h.gnss_measurements[i - 1].t_j2000_s())) {
            return fusion_invalid("gnss_measurements", "must be strictly ordered by epoch");
        }
    }
    return {};
}

}  // namespace veldrian_core::fusion::timesync
