// The input classes of source localisation. Constructors only convert
// types; every value rule is the core's, applied when a function uses them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_list.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "least_squares/loss_class.hpp"
#include "source_localization/classes.hpp"

namespace veldrian::bind {

namespace {

namespace sl = veldrian_core::source_localization;

// Writes the mode as the factory call that builds it, so a TDOA mode with reference sensor 2 reads
// `SourceSolveMode.tdoa(reference_sensor=2)`. The repr of the options reuses this text for its
// `mode` field.
std::string mode_repr(const sl::SourceSolveMode& mode) {
    if (mode.kind == sl::SourceSolveMode::Kind::Toa) return "SourceSolveMode.toa()";
    return "SourceSolveMode.tdoa(reference_sensor=" + plain(mode.reference_sensor) + ")";
}

// `arg_optional` calls its converter with the handle alone, so the lambda carries the argument
// name along for `arg_f64`. An absent value stays an empty optional, which is how the options tell
// "not given" from a number.
std::optional<double> opt_f64(py::handle obj, const char* name) {
    return arg_optional(obj, [name](py::handle h) { return arg_f64(h, name); });
}

// Takes plain Python objects so that the `arg_` helpers do the conversion, each told the
// argument's name, instead of pybind11's own casters. The number of coordinates is not looked at
// here.
sl::Sensor sensor_new(py::object position_m, py::object propagation_speed_m_s) {
    // The signature gives `position_m` a marker as its default, so a call without it still reaches
    // this function. The check has to come before the conversion, which would otherwise be handed
    // the marker as if it were a position.
    require_argument(position_m, "position_m");
    sl::Sensor sensor;
    sensor.position_m = arg_f64_list(position_m, "position_m");
    sensor.propagation_speed_m_s = opt_f64(propagation_speed_m_s, "propagation_speed_m_s");
    return sensor;
}

// Converts the arguments in signature order, so when several are bad the first one in that order
// is the one that raises. The Python defaults stand in `add_options`, and the parameter order here
// must match the `py::arg` list there.
sl::SourceLocateOptions options_new(py::object mode, py::object timing_sigma_s, py::object loss, py::object f_scale_s,
                                    py::object ftol, py::object xtol, py::object gtol, py::object max_nfev,
                                    py::object include_influence) {
    sl::SourceLocateOptions o;
    // With None the field keeps the value that the core's default-constructed options give it; no
    // mode is chosen here.
    if (!mode.is_none()) {
        // The conversion is passed as a lambda so that it runs inside `arg_convert`, which knows
        // the argument as "mode".
        o.mode = arg_convert("mode", [&] { return value_from_py<sl::SourceSolveMode>(mode, "SourceSolveMode"); });
    }
    o.timing_sigma_s = arg_f64(timing_sigma_s, "timing_sigma_s");
    o.loss = loss_from_py(loss, "loss");
    o.f_scale_s = arg_f64(f_scale_s, "f_scale_s");
    o.ftol = opt_f64(ftol, "ftol");
    o.xtol = opt_f64(xtol, "xtol");
    o.gtol = opt_f64(gtol, "gtol");
    // An evaluation count is an integer, so it goes through `arg_u64` and cannot share `opt_f64`
    // with the three tolerances above.
    o.max_nfev = arg_optional(max_nfev, [](py::handle h) { return arg_u64(h, "max_nfev"); });
    o.include_influence = arg_bool(include_influence, "include_influence");
    return o;
}

void add_sensor(py::module_& module) {
    using S = sl::Sensor;
    // The first docstring line followed by `--` is the form from which CPython takes
    // `__text_signature__`. It is written by hand, so it must be changed together with the
    // `py::arg` defaults.
    auto cls = add_class<S>(module, "Sensor",
                            "Sensor(position_m, propagation_speed_m_s=None)\n--\n\n"
                            "A known sensor position for source localization.");
    // `init_doc` takes the class object, so the class has to be created first. The string it
    // returns lives until the end of this statement, which is enough because pybind11 copies
    // docstrings during `def`.
    cls.def(py::init(&sensor_new), py::arg("position_m") = required_argument(),
            py::arg("propagation_speed_m_s") = py::none(), init_doc(cls).c_str());
    cls.def_property_readonly("position_m", [](const S& s) { return source_vector_to_array(s.position_m); },
                              "Sensor position in caller-chosen Cartesian metres.");
    // The optional is converted by `pybind11/stl.h`: an empty one reads as None in Python.
    cls.def_property_readonly("propagation_speed_m_s", [](const S& s) { return s.propagation_speed_m_s; },
                              "Optional per-sensor propagation speed, metres per second.");
    cls.def("__repr__", [](const S& s) {
        return Repr("Sensor")
            .field("position_m", debug_float_list(s.position_m))
            .field("propagation_speed_m_s", debug_optional(s.propagation_speed_m_s, debug_float))
            .str();
    });
}

void add_mode(py::module_& module) {
    using M = sl::SourceSolveMode;
    auto cls = add_class<M>(module, "SourceSolveMode", "SourceSolveMode()\n--\n\nSource-localization residual mode.");
    // Calling the class without arguments gives the same mode as `toa()`; a TDOA mode can be made
    // only through `tdoa`, since it needs an index.
    cls.def(py::init([] { return M::toa(); }), init_doc(cls).c_str());
    cls.def_static("toa", [] { return M::toa(); }, "toa()\n--\n\nAbsolute time-of-arrival mode.");
    cls.def_static(
        "tdoa",
        [](py::object reference_sensor) {
            require_argument(reference_sensor, "reference_sensor");
            // No sensor list is known at this point, so the index is not compared with a sensor
            // count.
            return M::tdoa(static_cast<std::size_t>(arg_u64(reference_sensor, "reference_sensor")));
        },
        "tdoa(reference_sensor)\n--\n\nTime-difference-of-arrival mode using a reference sensor index.",
        py::arg("reference_sensor") = required_argument());
    cls.def_property_readonly("kind", [](const M& m) { return std::string(m.kind_text()); },
                              "Stable mode label, either `\"toa\"` or `\"tdoa\"`.");
    cls.def_property_readonly(
        "reference_sensor",
        [](const M& m) -> std::optional<std::size_t> {
            // The kind decides, not the stored number: a ToA mode reads as None whatever its
            // `reference_sensor` field holds.
            if (m.kind == M::Kind::Toa) return std::nullopt;
            return m.reference_sensor;
        },
        "Reference sensor index for TDOA, or `None` for ToA.");
    cls.def("__repr__", &mode_repr);
}

void add_options(py::module_& module) {
    using O = sl::SourceLocateOptions;
    auto cls = add_class<O>(module, "SourceLocateOptions",
                            "SourceLocateOptions(mode=None, timing_sigma_s=1.0, loss=..., f_scale_s=1.0, ftol=None, "
                            "xtol=None, gtol=None, max_nfev=None, include_influence=True)\n--\n\n"
                            "Options for source localization.");
    // pybind11 keeps these defaults as Python objects made once, at registration, and reuses them
    // for later calls. `loss_to_py` therefore has to work by the time this function runs.
    cls.def(py::init(&options_new), py::arg("mode") = py::none(), py::arg("timing_sigma_s") = py::float_(1.0),
            py::arg("loss") = loss_to_py(kestrum::trf::LossKind::Linear), py::arg("f_scale_s") = py::float_(1.0),
            py::arg("ftol") = py::none(), py::arg("xtol") = py::none(), py::arg("gtol") = py::none(),
            py::arg("max_nfev") = py::none(), py::arg("include_influence") = py::bool_(true), init_doc(cls).c_str());
    cls.def_property_readonly("mode", [](const O& o) { return o.mode; }, "ToA or TDOA residual mode.");
    cls.def_property_readonly("timing_sigma_s", [](const O& o) { return o.timing_sigma_s; },
                              "Timing standard deviation used for covariance and influence scores.");
    cls.def_property_readonly("loss", [](const O& o) { return loss_to_py(o.loss); },
                              "Robust loss function for the trust-region solver.");
    cls.def_property_readonly("f_scale_s", [](const O& o) { return o.f_scale_s; }, "Robust residual scale, seconds.");
    cls.def_property_readonly("ftol", [](const O& o) { return o.ftol; }, "Optional function tolerance.");
    cls.def_property_readonly("xtol", [](const O& o) { return o.xtol; }, "Optional step tolerance.");
    cls.def_property_readonly("gtol", [](const O& o) { return o.gtol; }, "Optional gradient tolerance.");
    cls.def_property_readonly("max_nfev", [](const O& o) { return o.max_nfev; }, "Optional maximum residual evaluations.");
    cls.def_property_readonly("include_influence", [](const O& o) { return o.include_influence; },
                              "Whether per-sensor leave-one-out influence diagnostics are computed.");
    // Shows four of the nine settings. Options that differ only in the tolerances, `max_nfev` or
    // `include_influence` print the same text, so the repr is no test of equality.
    cls.def("__repr__", [](const O& o) {
        return Repr("SourceLocateOptions")
            .field("mode", mode_repr(o.mode))
            .field("timing_sigma_s", plain(o.timing_sigma_s))
            .field("loss", loss_label(o.loss))
            .field("f_scale_s", plain(o.f_scale_s))
            .str();
    });
}

}  // namespace

// `SourceSolveMode` is registered before the options, whose `mode` getter returns it.
void add_source_input_classes(py::module_& module) {
    add_sensor(module);
    add_mode(module);
    add_options(module);
}

}  // namespace veldrian::bind
