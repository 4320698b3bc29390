// The stateful inertial filter of the fusion module: construction,
// propagation and the loose, stationary and non-holonomic updates. Reading
// members hold the filter shared, changing members exclusively.
#include <memory>
#include <optional>

#include "ephemeris_queries.hpp"
#include "fusion.hpp"
#include "fusion/filter.hpp"
#include "kit/borrow.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace fs = veldrian_core::fusion::state;
namespace loose = veldrian_core::fusion::loose;
namespace tight = veldrian_core::fusion::tight;
using loose::FusionUpdate;
using loose::InertialFilter;
using veldrian_core::inertial::config::ImuSpec;
using veldrian_core::inertial::imu::ImuSample;

// The object behind the Python class: a filter together with its own borrow flag. The flag is per
// object, so work on one filter does not block another.
struct FilterObject {
    // Takes the filter by value and moves it in, so the wrapper becomes the sole owner of the
    // instance that the factory made.
    explicit FilterObject(InertialFilter f) : filter(std::move(f)) {}
    BorrowFlag borrow;
    InertialFilter filter;
};

constexpr const char kFilterDoc[] =
    "InertialFilter(state, imu_spec)\n--\n\nStateful closed-loop INS filter with loose and tight GNSS update methods.";

// Returns a reference into the Python object. Both constructors copy from it before they hand a
// state to the filter.
const fs::InsFilterState& state_arg(py::handle state) {
    return object_arg<fs::InsFilterState>(state, "state", "InsFilterState");
}

// Separates two outcomes of a gated update: an empty optional becomes None, while a present update
// is moved into a new Python object. Errors do not come this way; fusion_value has raised them
// before.
py::object optional_update(std::optional<FusionUpdate>&& update) {
    return update ? py::cast(std::move(*update)) : py::none();
}

}  // namespace

// Registers the class and its members. They share one pattern: take the borrow, convert the
// arguments, call the core filter, and make the result while the borrow is still held.
void add_inertial_filter(py::module_& module) {
    using F = FilterObject;
    auto cls = add_class<F>(module, "InertialFilter", kFilterDoc, py::is_final());
    cls.def(py::init([](py::object state, py::object imu_spec) {
                // A copy on purpose: it is moved into the filter below, and the caller's state
                // object must keep its contents.
                fs::InsFilterState s = state_arg(state);
                const ImuSpec& spec = object_arg<ImuSpec>(imu_spec, "imu_spec", "ImuSpec");
                // The wrapper is built on the heap and passed to pybind11 by pointer, so a
                // FilterObject is not copied or moved on its way into the Python object.
                return std::make_unique<F>(fusion_value(InertialFilter::make(std::move(s), spec)));
            }),
            init_doc(cls).c_str(), py::arg("state") = required_argument(), py::arg("imu_spec") = required_argument());
    // The second way to build a filter, with a full configuration in place of the IMU spec. The
    // state is copied first, as in the constructor.
    cls.def_static(
        "with_config",
        [](py::object state, py::object config) {
            fs::InsFilterState s = state_arg(state);
            const auto& c = object_arg<loose::InertialFilterConfig>(config, "config", "InertialFilterConfig");
            return std::make_unique<F>(fusion_value(InertialFilter::with_config(std::move(s), c)));
        },
        "with_config(state, config)\n--\n\nBuild a filter with explicit configuration.",
        py::arg("state") = required_argument(), py::arg("config") = required_argument());
    cls.def_property_readonly(
        "config",
        [](F& f) {
            // The guard needs a name: an unnamed one would end with this statement. As a local it
            // lasts until the return value has been made, so the configuration is copied out while
            // the filter is held.
            auto held = f.borrow.shared();
            return f.filter.config();
        },
        "Immutable filter configuration.");
    cls.def_property_readonly(
        "state",
        [](F& f) {
            auto held = f.borrow.shared();
            // The lambda's deduced return type is a value, so Python gets a snapshot. Later
            // propagation does not change a state that was read earlier.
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
        // Even the text form reads the live state, so it takes the shared borrow like the other
        // readers.
        auto held = f.borrow.shared();
        return "InertialFilter(t_j2000_s=" + shortest_decimal(f.filter.state().nominal.t_j2000_s) + ")";
    });
    cls.def(
        "propagate",
        [](F& f, py::object sample) {
            // Taken before the sample is converted and kept until the returned state has been
            // copied, so no other borrower sees a half-finished step.
            auto held = f.borrow.exclusive();
            const ImuSample& s = object_arg<ImuSample>(sample, "sample", "ImuSample");
            // The core returns access to its own state, and the explicit construction copies it.
            // The returned object is thus a snapshot that the next propagate or update leaves
            // alone.
            return fs::InsFilterState(fusion_value(f.filter.propagate(s)).get());
        },
        "propagate($self, sample)\n--\n\nPropagate the nominal INS state and covariance with one IMU sample.",
        py::arg("sample") = required_argument());
    cls.def(
        "update_loose",
        [](F& f, py::object measurement) {
            auto held = f.borrow.exclusive();
            const auto& m = object_arg<loose::GnssFixMeasurement>(measurement, "measurement", "GnssFixMeasurement");
            // A failure is raised as an exception. Unlike the two gated updates below, this one
            // has no None outcome.
            return fusion_value(f.filter.update_loose(m));
        },
        "update_loose($self, measurement)\n--\n\nApply a loose GNSS PVT update at the current propagated epoch.",
        py::arg("measurement") = required_argument());
    cls.def(
        "update_stationary",
        [](F& f) {
            auto held = f.borrow.exclusive();
            // Two layers are unwrapped: fusion_value raises on an error, then optional_update maps
            // an update that was not applied to None. Callers must expect None as a normal result.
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
            // The local borrow keeps the ephemeris source held while the filter reads through its
            // pointer, so it has to outlive the update_tight call below. The epoch is converted
            // first, so a bad epoch is reported before a bad source.
            const auto borrowed = ephemeris_queries::try_borrow_observable_source(source);
            // An empty result means that the object is not one of the accepted source classes.
            // This becomes a TypeError before the pointer is dereferenced.
            if (!borrowed) throw py::type_error(ephemeris_queries::kSourceClassesMessage);
            return fusion_value(f.filter.update_tight(*borrowed->source, e));
        },
        "update_tight($self, source, epoch)\n--\n\nApply a tight raw GNSS update at the current propagated epoch.",
        py::arg("source") = required_argument(), py::arg("epoch") = required_argument());
    cls.def(
        "tight_clock_state",
        [](F& f) {
            auto held = f.borrow.shared();
            // Reading the clock state can itself fail, and the failure is raised. On success
            // Python receives a value, not a view into the filter.
            return fusion_value(f.filter.tight_clock_state());
        },
        "tight_clock_state($self)\n--\n\nBorrow the current receiver-clock state carried by tight coupling.");
}

}  // namespace veldrian::bind::fusion
