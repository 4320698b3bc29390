// Filter checkpoints and the time-synchronisation reports of the fusion
// module: read-only copies, made only by the filter and the smoother.
#include "fusion/fusion.hpp"
#include "fusion/timesync.hpp"
#include "kit/module.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace ts = veldrian_core::fusion::timesync;
namespace tight = veldrian_core::fusion::tight;

py::object optional_f64(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

}  // namespace

// The scalars are returned as plain numbers and the covariance as an array converted at each read.
// A caller that needs several elements should keep the array.
void add_tight_filter_snapshot(py::module_& module) {
    using T = tight::TightFilterSnapshot;
    auto cls = add_class<T>(module, "TightFilterSnapshot",
                            "Snapshot of tight receiver-clock augmentation and augmented covariance.", py::is_final());
    no_constructor(cls);
    // The clock error is expressed as a distance, that is, time multiplied by the speed of light:
    // an error of one microsecond is about 299.8 m.
    cls.def_property_readonly("clock_bias_m", [](const T& t) { return t.clock_bias_m; },
                              "Receiver-clock range bias in metres.");
    cls.def_property_readonly("clock_drift_m_s", [](const T& t) { return t.clock_drift_m_s; },
                              "Receiver-clock drift in metres per second.");
    cls.def_property_readonly("augmented_covariance", [](const T& t) { return matrix_to_array(t.augmented_covariance); },
                              "Full covariance over INS error-state and tight clock states.");
}

// `state` and `tight` are returned by value, so Python can keep either of them after the
// checkpoint is gone. pybind11 looks up their Python classes when the property is read, so both
// must be registered by then, or the read raises TypeError.
void add_inertial_filter_snapshot(py::module_& module) {
    using S = ts::InertialFilterSnapshot;
    auto cls = add_class<S>(module, "InertialFilterSnapshot",
                            "Closed-loop inertial filter checkpoint used by replay and RTS smoothing.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("state", [](const S& s) { return s.state; }, "Closed-loop INS state and covariance.");
    // Returned as a list built for this read, unlike the covariances, which become arrays.
    // Changing the list leaves the checkpoint as it was.
    cls.def_property_readonly("last_body_rate_wrt_ecef_rps",
                              [](const S& s) { return vec3_to_list(s.last_body_rate_wrt_ecef_rps); },
                              "Most recent body angular rate relative to ECEF in body axes.");
    cls.def_property_readonly("tight", [](const S& s) { return s.tight; }, "Tight receiver-clock checkpoint.");
}

// Capacity and length belong together: a capacity of 200 with a length of 50 means 50 retained
// entries and room for 150 more. The IMU samples and the checkpoints are counted separately.
void add_time_sync_history_status(py::module_& module) {
    using H = ts::TimeSyncHistoryStatus;
    auto cls = add_class<H>(module, "TimeSyncHistoryStatus",
                            "Current retained-history occupancy for time synchronization.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("imu_capacity", [](const H& h) { return h.imu_capacity; }, "Configured IMU sample capacity.");
    cls.def_property_readonly("imu_len", [](const H& h) { return h.imu_len; }, "Number of retained IMU samples.");
    cls.def_property_readonly("checkpoint_capacity", [](const H& h) { return h.checkpoint_capacity; },
                              "Configured checkpoint capacity.");
    cls.def_property_readonly("checkpoint_len", [](const H& h) { return h.checkpoint_len; },
                              "Number of retained filter checkpoints.");
    // None stands for an empty history, so callers must test for it before doing arithmetic. The
    // value is the end of the sample's interval, so the motion covered by the oldest sample begins
    // before it.
    cls.def_property_readonly("oldest_imu_epoch_j2000_s", [](const H& h) { return optional_f64(h.oldest_imu_epoch_j2000_s); },
                              "Oldest retained IMU sample end epoch, if any.");
    cls.def_property_readonly("newest_imu_epoch_j2000_s", [](const H& h) { return optional_f64(h.newest_imu_epoch_j2000_s); },
                              "Newest retained IMU sample end epoch, if any.");
    // With a single retained checkpoint, the oldest and the newest epoch are the same number; with
    // none, both are None.
    cls.def_property_readonly("oldest_checkpoint_epoch_j2000_s",
                              [](const H& h) { return optional_f64(h.oldest_checkpoint_epoch_j2000_s); },
                              "Oldest retained checkpoint epoch, if any.");
    cls.def_property_readonly("newest_checkpoint_epoch_j2000_s",
                              [](const H& h) { return optional_f64(h.newest_checkpoint_epoch_j2000_s); },
                              "Newest retained checkpoint epoch, if any.");
}

// The report joins two things: `update` is about the newly supplied measurement, and the other
// fields say how the filter was brought to its current epoch.
void add_time_sync_update(py::module_& module) {
    using U = ts::TimeSyncUpdate;
    auto cls = add_class<U>(module, "TimeSyncUpdate", "Result of a time-synchronized GNSS update.", py::is_final());
    no_constructor(cls);
    cls.def_property_readonly("update", [](const U& u) { return u.update; },
                              "Update report for the newly supplied measurement.");
    cls.def_property_readonly("late_measurement", [](const U& u) { return u.late_measurement; },
                              "Whether the measurement epoch was older than the current propagated epoch.");
    cls.def_property_readonly("replayed_imu_segments", [](const U& u) { return u.replayed_imu_segments; },
                              "Number of IMU segments replayed while applying the measurement.");
    // Together with `current_epoch_j2000_s` this bounds the replay. A restored epoch of 100.0 and
    // a current epoch of 100.5 mean that the replay covered half a second.
    cls.def_property_readonly("restored_checkpoint_epoch_j2000_s",
                              [](const U& u) { return u.restored_checkpoint_epoch_j2000_s; },
                              "Checkpoint epoch used as the replay start.");
    cls.def_property_readonly("current_epoch_j2000_s", [](const U& u) { return u.current_epoch_j2000_s; },
                              "Filter epoch after replay is complete.");
}

}  // namespace veldrian::bind::fusion
