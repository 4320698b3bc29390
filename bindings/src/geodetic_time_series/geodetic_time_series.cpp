// The `geodetic_time_series` binding module: its classes (added by the
// three class files in the module's order) and its four functions. The
// functions run on the calling thread without the interpreter lock (the
// series and stations are immutable values held by their objects, or
// copies), and Ctrl-C stops them; results are made with the lock.
#include "geodetic_time_series/parts.hpp"

#include <pybind11/pybind11.h>

#include <vector>

#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"

namespace veldrian::bind {

namespace {

namespace gs = geodetic_series;
namespace gts = veldrian_core::geodetic_time_series;

// Lets a Python caller leave out an options object. None gives a value-initialised T, so the
// defaults are those of the C++ type; anything else must be an instance of the named class.
template <typename T>
T options_or_default(py::handle obj, const char* name, const char* class_name) {
    if (obj.is_none()) return T{};
    // The conversion runs inside arg_convert so that a failure can be tied to the argument name.
    // The result is returned by value and no longer depends on the Python object.
    return arg_convert(name, [&] { return value_from_py<T>(obj, class_name); });
}

}  // namespace

// Adds the classes first and then the functions that take and return them. The functions share one
// sequence: convert with the lock, compute without it, raise or build the result with it again.
void register_geodetic_time_series(py::module_& module) {
    gs::add_series_classes(module);
    gs::add_trajectory_classes(module);
    gs::add_step_network_classes(module);

    add_function(
        module, "velocity_midas",
        [](py::object series, py::object options) {
            // A reference into the Python object, not a copy. The series parameter holds that
            // object until the function returns, which keeps the reference valid while the lock is
            // released.
            const gts::PositionSeries& s = gs::series_arg(series, "series");
            const auto o = options_or_default<gts::MidasOptions>(options, "options", "MidasOptions");
            // The inner lambda captures only C++ values by reference and must not touch a Python
            // object, because it runs without the interpreter lock. Errors come back as a result,
            // and or_raise raises them after the lock is held again.
            return gs::or_raise(interruptible_without_gil([&] { return gts::velocity_midas(s, o); }));
        },
        "velocity_midas(series, options=None)\n--\n\nEstimate robust station velocity with MIDAS.", py::arg("series"),
        py::arg("options") = py::none());
    add_function(
        module, "fit_trajectory",
        [](py::object series, py::object model, py::object options) {
            const gts::PositionSeries& s = gs::series_arg(series, "series");
            // The model and the options are independent: leaving out either one gives a
            // default-constructed value for that one alone.
            const auto m = options_or_default<gts::TrajectoryModel>(model, "model", "TrajectoryModel");
            const auto o = options_or_default<gts::TrajectoryFitOptions>(options, "options", "TrajectoryFitOptions");
            return gs::or_raise(interruptible_without_gil([&] { return gts::fit_trajectory(s, m, o); }));
        },
        "fit_trajectory(series, model=None, options=None)\n--\n\nFit a linear geodetic trajectory model.",
        py::arg("series"), py::arg("model") = py::none(), py::arg("options") = py::none());
    add_function(
        module, "detect_steps",
        [](py::object series, py::object options) {
            const gts::PositionSeries& s = gs::series_arg(series, "series");
            const auto o = options_or_default<gts::StepDetectionOptions>(options, "options", "StepDetectionOptions");
            // The steps are kept as a C++ result first. The list below creates Python objects, so
            // it can only be filled after the call without the lock has ended.
            const auto steps = gs::or_raise(interruptible_without_gil([&] { return gts::detect_steps(s, o); }));
            py::list out;
            for (const gts::StepCandidate& c : steps) out.append(py::cast(c));
            return out;
        },
        "detect_steps(series, options=None)\n--\n\nDetect candidate displacement steps.", py::arg("series"),
        py::arg("options") = py::none());
    add_function(
        module, "network_field",
        [](py::object stations, py::object frame) {
            // The stations are gathered into a vector of values while the lock is held. Another
            // thread may then change the caller's list during the computation without affecting
            // it.
            const std::vector<gts::NetworkStation> list =
                arg_list<gts::NetworkStation>(stations, "stations", [](py::handle item) {
                    return value_from_py<gts::NetworkStation>(item, "NetworkStation");
                });
            // The explicit return type makes the lambda pass on a reference; a plain lambda would
            // deduce a value type and copy the frame. The frame parameter keeps the object alive
            // for the call.
            const gts::NetworkFrame& f =
                arg_convert("frame", [&]() -> const gts::NetworkFrame& {
                    return value_from_py<gts::NetworkFrame>(frame, "NetworkFrame");
                });
            // Uses the copied station list and the referenced frame, both of which outlive this
            // call.
            return gs::or_raise(interruptible_without_gil([&] { return gts::network_field(list, f); }));
        },
        "network_field(stations, frame)\n--\n\nEstimate a network motion field.", py::arg("stations"),
        py::arg("frame"));
}

}  // namespace veldrian::bind
