#include "fusion/timesync.hpp"

namespace veldrian_core::fusion::timesync {

namespace {

template <typename T>
void push_bounded(std::deque<T>& queue, T value, std::size_t capacity) {
    if (capacity > 0 && queue.size() >= capacity) queue.pop_front();
    queue.push_back(std::move(value));
}

template <typename T>
void trim_front(std::deque<T>& queue, std::size_t capacity) {
    while (queue.size() > capacity) queue.pop_front();
}

}  // namespace

void TimeSyncHistory::push_imu_sample(const inertial::imu::ImuSample& sample, double previous_t_j2000_s) {
    std::optional<PreviousRate> previous_rate;
    if (!imu_samples.empty()) {
        if (const auto* rate = imu_samples.back().sample.as_rate()) {
            previous_rate = PreviousRate{rate->t_j2000_s, rate->specific_force_mps2, rate->angular_rate_rps};
        }
    }
    push_bounded(imu_samples, StoredImuSample{sample, previous_t_j2000_s, previous_rate}, config.imu_capacity);
}

void TimeSyncHistory::push_checkpoint(const InertialFilterSnapshot& snapshot) {
    const double t = snapshot.t_j2000_s();
    if (!checkpoints.empty() && checkpoints.back().t_j2000_s == t) {
        checkpoints.back().snapshot = snapshot;
        return;
    }
    push_bounded(checkpoints, StoredCheckpoint{t, snapshot}, config.checkpoint_capacity);
}

void TimeSyncHistory::push_stored_measurement_and_checkpoint(StoredGnssMeasurement measurement,
                                                             const InertialFilterSnapshot& snapshot) {
    push_bounded(measurements, std::move(measurement), config.checkpoint_capacity);
    push_checkpoint(snapshot);
}

void TimeSyncHistory::restore_to_snapshot(const InertialFilterSnapshot& snapshot) {
    const double t = snapshot.t_j2000_s();
    while (!imu_samples.empty() && imu_samples.back().sample.t_j2000_s() > t) imu_samples.pop_back();
    while (!checkpoints.empty() && checkpoints.back().t_j2000_s > t) checkpoints.pop_back();
    while (!measurements.empty() && measurements.back().t_j2000_s() > t) measurements.pop_back();
    push_checkpoint(snapshot);
}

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

std::vector<ReplayMeasurement> TimeSyncHistory::measurements_after(double t) const {
    std::vector<ReplayMeasurement> out;
    for (std::size_t i = 0; i < measurements.size(); ++i) {
        if (measurements[i].t_j2000_s() > t) out.push_back(ReplayMeasurement{measurements[i], i, false});
    }
    return out;
}

FusionResult<void> TimeSyncHistory::configure(std::size_t imu_capacity, std::size_t checkpoint_capacity) {
    if (imu_capacity == 0) return state::fusion_invalid("imu_capacity", "must be positive");
    if (checkpoint_capacity == 0) return state::fusion_invalid("checkpoint_capacity", "must be positive");
    config = TimeSyncHistoryConfig{imu_capacity, checkpoint_capacity};
    trim_front(imu_samples, imu_capacity);
    trim_front(checkpoints, checkpoint_capacity);
    trim_front(measurements, checkpoint_capacity);
    return {};
}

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
