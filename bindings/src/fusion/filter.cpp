// The stateful inertial filter of the fusion module: construction,
// propagation and the loose, stationary and non-holonomic updates. Reading
// members hold the filter shared, changing members exclusively.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sp3/ephemeris_queries.hpp"
#include "fusion/fusion.hpp"
#include "fusion/objects.hpp"
#include "fusion/filter.hpp"
#include "fusion/serial.hpp"
#include "kit/borrow.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace fs = veldrian_core::fusion::state;
namespace loose = veldrian_core::fusion::loose;
namespace tight = veldrian_core::fusion::tight;
namespace timesync = veldrian_core::fusion::timesync;
namespace serial = veldrian_core::fusion::serial;
using loose::FusionUpdate;
using loose::InertialFilter;
using veldrian_core::inertial::config::ImuSpec;
using veldrian_core::inertial::imu::ImuSample;

constexpr const char kFilterDoc[] =
    "InertialFilter(state, imu_spec)\n--\n\nStateful closed-loop INS filter with loose and tight GNSS update methods.";

const fs::InsFilterState& state_arg(py::handle state) {
    return object_arg<fs::InsFilterState>(state, "state", "InsFilterState");
}

py::object optional_update(std::optional<FusionUpdate>&& update) {
    return update ? py::cast(std::move(*update)) : py::none();
}

// The recorder a recorded method appends to.
BuilderObject& builder_arg(py::handle history) {
    return const_cast<BuilderObject&>(object_arg<BuilderObject>(history, "history", "FusionRtsHistoryBuilder"));
}

// The core source behind one of the five ephemeris classes.
ephemeris_queries::BorrowedObservableSource source_arg(py::handle source) {
    auto borrowed = ephemeris_queries::try_borrow_observable_source(source);
    if (!borrowed) throw py::type_error(ephemeris_queries::kSourceClassesMessage);
    return std::move(*borrowed);
}

template <typename T>
T codec_value(std::expected<T, FusionStateCodecError>&& result) {
    if (!result) throw fusion_err(result.error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

std::span<const std::uint8_t> as_bytes(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

void add_inertial_filter(py::module_& module) {
    using F = FilterObject;
    auto cls = add_class<F>(module, "InertialFilter", kFilterDoc, py::is_final());
    cls.def(py::init([](py::object state, py::object imu_spec) {
                fs::InsFilterState s = state_arg(state);
                const ImuSpec& spec = object_arg<ImuSpec>(imu_spec, "imu_spec", "ImuSpec");
                return std::make_unique<F>(fusion_value(InertialFilter::make(std::move(s), spec)));
            }),
            init_doc(cls).c_str(), py::arg("state") = required_argument(), py::arg("imu_spec") = required_argument());
    cls.def_static(
        "with_config",
        [](py::object state, py::object config) {
            fs::InsFilterState s = state_arg(state);
            const auto& c = object_arg<loose::InertialFilterConfig>(config, "config", "InertialFilterConfig");
            return std::make_unique<F>(fusion_value(InertialFilter::with_config(std::move(s), c)));
        },
        "with_config(state, config)\n--\n\nBuild a filter with explicit configuration.",
        py::arg("state") = required_argument(), py::arg("config") = required_argument());
    cls.def_static(
        "from_encoded_state",
        [](py::object payload, py::object config) {
            const auto& c = object_arg<loose::InertialFilterConfig>(config, "config", "InertialFilterConfig");
            const std::string bytes = bytes_from_source(payload, "from_encoded_state");
            const auto state = codec_value(serial::SerializableFusionState::decode_versioned(as_bytes(bytes)));
            auto snapshot = codec_value(state.to_snapshot());
            auto f = std::make_unique<F>(fusion_value(InertialFilter::with_config(std::move(snapshot.state), c)));
            codec_value(f->filter.restore_serializable_state(state));
            return f;
        },
        "from_encoded_state(payload, config)\n--\n\nBuild a filter from an encoded state record and a configuration.",
        py::arg("payload") = required_argument(), py::arg("config") = required_argument());
    cls.def_property_readonly(
        "config",
        [](F& f) {
            auto held = f.borrow.shared();
            return f.filter.config();
        },
        "Immutable filter configuration.");
    cls.def_property_readonly(
        "state",
        [](F& f) {
            auto held = f.borrow.shared();
            return f.filter.state();
        },
        "Current INS filter state.");
    cls.def_property_readonly(
        "last_body_rate_wrt_ecef_rps",
        [](F& f) {
            auto held = f.borrow.shared();
            return vec3_to_list(f.filter.last_body_rate_wrt_ecef_rps());
        },
        "Most recent body angular rate relative to ECEF in body axes.");
    cls.def("__repr__", [](F& f) {
        auto held = f.borrow.shared();
        return "InertialFilter(t_j2000_s=" + shortest_decimal(f.filter.state().nominal.t_j2000_s) + ")";
    });
    cls.def(
        "propagate",
        [](F& f, py::object sample) {
            auto held = f.borrow.exclusive();
            const ImuSample& s = object_arg<ImuSample>(sample, "sample", "ImuSample");
            return fs::InsFilterState(fusion_value(f.filter.propagate(s)).get());
        },
        "propagate($self, sample)\n--\n\nPropagate the nominal INS state and covariance with one IMU sample.",
        py::arg("sample") = required_argument());
    cls.def(
        "update_loose",
        [](F& f, py::object measurement) {
            auto held = f.borrow.exclusive();
            const auto& m = object_arg<loose::GnssFixMeasurement>(measurement, "measurement", "GnssFixMeasurement");
            return fusion_value(f.filter.update_loose(m));
        },
        "update_loose($self, measurement)\n--\n\nApply a loose GNSS PVT update at the current propagated epoch.",
        py::arg("measurement") = required_argument());
    cls.def(
        "update_stationary",
        [](F& f) {
            auto held = f.borrow.exclusive();
            return optional_update(fusion_value(f.filter.update_stationary()));
        },
        "update_stationary($self)\n--\n\nApply a gated zero-velocity and zero-angular-rate update.");
    cls.def(
        "update_non_holonomic",
        [](F& f) {
            auto held = f.borrow.exclusive();
            return optional_update(fusion_value(f.filter.update_non_holonomic()));
        },
        "update_non_holonomic($self)\n--\n\nApply a gated wheeled-vehicle non-holonomic constraint update.");
    cls.def(
        "update_tight",
        [](F& f, py::object source, py::object epoch) {
            auto held = f.borrow.exclusive();
            const auto& e = object_arg<tight::TightGnssEpoch>(epoch, "epoch", "TightGnssEpoch");
            const auto borrowed = source_arg(source);
            return fusion_value(f.filter.update_tight(*borrowed.source, e));
        },
        "update_tight($self, source, epoch)\n--\n\nApply a tight raw GNSS update at the current propagated epoch.",
        py::arg("source") = required_argument(), py::arg("epoch") = required_argument());
    cls.def(
        "snapshot",
        [](F& f) {
            auto held = f.borrow.shared();
            return f.filter.snapshot();
        },
        "snapshot($self)\n--\n\nCapture a closed-loop checkpoint for inspection or later restore.");
    cls.def(
        "restore_snapshot",
        [](F& f, py::object snapshot) {
            auto held = f.borrow.exclusive();
            const auto& s = object_arg<timesync::InertialFilterSnapshot>(snapshot, "snapshot", "InertialFilterSnapshot");
            fusion_value(f.filter.restore_snapshot(s));
        },
        "restore_snapshot($self, snapshot)\n--\n\nRestore the filter from a closed-loop checkpoint.",
        py::arg("snapshot") = required_argument());
    cls.def(
        "encode_state",
        [](F& f) {
            std::vector<std::uint8_t> bytes;
            {
                auto held = f.borrow.shared();
                bytes = codec_value(f.filter.encode_state());
            }
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        },
        "encode_state($self)\n--\n\nEncode the whole filter state as a checksummed version-4 record.");
    cls.def(
        "restore_encoded_state",
        [](F& f, py::object payload) {
            auto held = f.borrow.exclusive();
            const std::string bytes = bytes_from_source(payload, "restore_encoded_state");
            codec_value(f.filter.restore_encoded_state(as_bytes(bytes)));
        },
        "restore_encoded_state($self, payload)\n--\n\nRestore the whole filter state from an encoded state record.",
        py::arg("payload") = required_argument());
    cls.def(
        "propagate_recorded",
        [](F& f, py::object sample, py::object history) {
            auto held = f.borrow.exclusive();
            const ImuSample& s = object_arg<ImuSample>(sample, "sample", "ImuSample");
            BuilderObject& b = builder_arg(history);
            auto recording = b.borrow.exclusive();
            fusion_value(f.filter.propagate_recorded(s, b.builder));
            return f.filter.state();
        },
        "propagate_recorded($self, sample, history)\n--\n\nPropagate and record the transition for later RTS "
        "smoothing.",
        py::arg("sample") = required_argument(), py::arg("history") = required_argument());
    cls.def(
        "update_loose_recorded",
        [](F& f, py::object measurement, py::object history) {
            auto held = f.borrow.exclusive();
            const auto& m = object_arg<loose::GnssFixMeasurement>(measurement, "measurement", "GnssFixMeasurement");
            BuilderObject& b = builder_arg(history);
            auto recording = b.borrow.exclusive();
            return fusion_value(f.filter.update_loose_recorded(m, b.builder));
        },
        "update_loose_recorded($self, measurement, history)\n--\n\nApply a loose GNSS update and record checkpoints "
        "for RTS smoothing.",
        py::arg("measurement") = required_argument(), py::arg("history") = required_argument());
    cls.def(
        "update_loose_time_sync",
        [](F& f, py::object measurement) {
            auto held = f.borrow.exclusive();
            const auto& m = object_arg<loose::GnssFixMeasurement>(measurement, "measurement", "GnssFixMeasurement");
            return fusion_value(f.filter.update_loose_time_sync(m));
        },
        "update_loose_time_sync($self, measurement)\n--\n\nApply a loose GNSS update at the measurement epoch, "
        "replaying history if needed.",
        py::arg("measurement") = required_argument());
    cls.def(
        "update_stationary_recorded",
        [](F& f, py::object history) {
            auto held = f.borrow.exclusive();
            BuilderObject& b = builder_arg(history);
            auto recording = b.borrow.exclusive();
            return optional_update(fusion_value(f.filter.update_stationary_recorded(b.builder)));
        },
        "update_stationary_recorded($self, history)\n--\n\nApply a stationary update and record checkpoints when an "
        "update applies.",
        py::arg("history") = required_argument());
    cls.def(
        "update_non_holonomic_recorded",
        [](F& f, py::object history) {
            auto held = f.borrow.exclusive();
            BuilderObject& b = builder_arg(history);
            auto recording = b.borrow.exclusive();
            return optional_update(fusion_value(f.filter.update_non_holonomic_recorded(b.builder)));
        },
        "update_non_holonomic_recorded($self, history)\n--\n\nApply a non-holonomic constraint and record "
        "checkpoints when an update applies.",
        py::arg("history") = required_argument());
    cls.def(
        "update_tight_recorded",
        [](F& f, py::object source, py::object epoch, py::object history) {
            auto held = f.borrow.exclusive();
            const auto& e = object_arg<tight::TightGnssEpoch>(epoch, "epoch", "TightGnssEpoch");
            BuilderObject& b = builder_arg(history);
            const auto borrowed = source_arg(source);
            auto recording = b.borrow.exclusive();
            return fusion_value(f.filter.update_tight_recorded(*borrowed.source, e, b.builder));
        },
        "update_tight_recorded($self, source, epoch, history)\n--\n\nApply a tight raw GNSS update and record "
        "checkpoints for RTS smoothing.",
        py::arg("source") = required_argument(), py::arg("epoch") = required_argument(),
        py::arg("history") = required_argument());
    cls.def(
        "update_tight_time_sync",
        [](F& f, py::object source, py::object epoch) {
            auto held = f.borrow.exclusive();
            const auto& e = object_arg<tight::TightGnssEpoch>(epoch, "epoch", "TightGnssEpoch");
            const auto borrowed = source_arg(source);
            return fusion_value(f.filter.update_tight_time_sync(*borrowed.source, e));
        },
        "update_tight_time_sync($self, source, epoch)\n--\n\nApply a tight raw GNSS update at the measurement epoch, "
        "replaying history if needed.",
        py::arg("source") = required_argument(), py::arg("epoch") = required_argument());
    cls.def(
        "configure_time_sync_history",
        [](F& f, py::object config) {
            auto held = f.borrow.exclusive();
            const auto& c = object_arg<timesync::TimeSyncHistoryConfig>(config, "config", "TimeSyncHistoryConfig");
            fusion_value(f.filter.configure_time_sync_history(c.imu_capacity, c.checkpoint_capacity));
        },
        "configure_time_sync_history($self, config)\n--\n\nReplace retained-history capacities for later time-sync "
        "replay.",
        py::arg("config") = required_argument());
    cls.def(
        "time_sync_history_status",
        [](F& f) {
            auto held = f.borrow.shared();
            return f.filter.time_sync_history_status();
        },
        "time_sync_history_status($self)\n--\n\nReturn current retained-history capacity and occupancy.");
    cls.def(
        "tight_clock_state",
        [](F& f) {
            auto held = f.borrow.shared();
            return fusion_value(f.filter.tight_clock_state());
        },
        "tight_clock_state($self)\n--\n\nBorrow the current receiver-clock state carried by tight coupling.");
}

}  // namespace veldrian::bind::fusion
