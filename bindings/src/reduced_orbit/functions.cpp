// The `reduced_orbit` module functions: fits to samples (single and
// piecewise) and to an SP3 product's satellite, and the drift of an orbit
// against an SP3 product. Each converts its arguments, then fits without the
// interpreter lock (a day of sub-second samples takes seconds; Ctrl-C stops
// it).
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include <fmt/format.h>

#include "frames/frames.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "reduced_orbit/reduced_orbit.hpp"
#include "sp3/sp3.hpp"

namespace veldrian::bind::reduced_orbit {

namespace {

// The returned source holds a bare pointer into the product owned by the Python `sp3` object. It
// does not keep that object alive, so the caller must hold its reference until the core call is
// over, including the time without the lock.
ro::Sp3Source sp3_source_arg(py::handle sp3, py::handle satellite) {
    // The explicit reference return type matters. With a deduced type the lambda would return a
    // copy, and the address stored below would point at a temporary that dies with this function.
    const auto& product = arg_convert("sp3", [&]() -> const veldrian_core::sp3::Sp3& {
        return value_from_py<veldrian_core::sp3::Sp3>(sp3, "Sp3");
    });
    const std::string token = arg_str(satellite, "satellite");
    const auto id = veldrian_core::id::GnssSatelliteId::parse(token);
    // The parse result must be checked before it is dereferenced below. The message quotes the
    // token through debug_text and adds the parser's own reason.
    if (!id) throw py::value_error(fmt::format("invalid satellite token {}: {}", debug_text(token), id.error().display()));
    return ro::Sp3Source{&product, *id};
}

// Conversion goes in the order t0, t1, cadence_s, so the first bad one is reported. Only the
// conversion is done here; how the two epochs relate is not examined at this point.
ro::SourceWindow window_arg(py::handle t0, py::handle t1, py::handle cadence_s) {
    ro::SourceWindow w;
    w.start = epoch_arg(t0, "t0");
    w.end = epoch_arg(t1, "t1");
    w.cadence_s = arg_f64(cadence_s, "cadence_s");
    return w;
}

// Builds the error and returns it, leaving the throw to the caller. The bind:: qualifier selects
// the parent namespace's function, which a to_solve_err declared in this nested namespace would
// otherwise hide.
PendingError source_err(const ro::ReducedOrbitSourceError& error) { return bind::to_solve_err(error.display()); }

// Samples, scale and model all become C++ values while the lock is held, so the fit itself needs
// nothing from Python.
ReducedOrbitObject fit(py::object samples, py::object scale, py::object model) {
    const auto s = samples_arg(samples, "samples");
    const auto sc = arg_convert("scale", [&] { return frames::time_scale_from_py(scale); });
    const auto m = model_arg(model, "model");
    auto r = interruptible_without_gil([&] { return ro::fit_with_model(s, sc, m); });
    if (!r) throw to_solve_err(r.error());
    // The orbit is moved out of the result and stored with the scale its samples were read in, so
    // the two travel together.
    return {std::move(*r), sc};
}

// Takes no scale argument, unlike the sample-based fit: the scale comes back with the core's
// result. The `sp3` parameter keeps alive the product that `source` points to.
SourceFitObject fit_sp3_source(py::object sp3, py::object satellite, py::object t0, py::object t1,
                               py::object cadence_s, py::object model) {
    const auto source = sp3_source_arg(sp3, satellite);
    const auto window = window_arg(t0, t1, cadence_s);
    const auto m = model_arg(model, "model");
    auto r = interruptible_without_gil([&] { return ro::fit_reduced_orbit_source(source, window, m); });
    if (!r) throw source_err(r.error());
    // Only the orbit member is moved from, so scale and requested_samples can still be read
    // afterwards. The sample count is returned beside the orbit.
    return {ReducedOrbitObject{std::move(r->orbit), r->scale}, r->requested_samples};
}

ro::ReducedOrbitSourceDrift drift_sp3_source(py::object orbit, py::object sp3, py::object satellite, py::object t0,
                                             py::object t1, py::object cadence_s, py::object threshold_m) {
    // Refers to the object inside the Python `orbit` without copying it; the by-value parameter
    // holds the reference that keeps it valid during the unlocked run.
    const auto& o = arg_convert("orbit", [&]() -> const ReducedOrbitObject& {
        return value_from_py<ReducedOrbitObject>(orbit, "ReducedOrbit");
    });
    const auto source = sp3_source_arg(sp3, satellite);
    const auto window = window_arg(t0, t1, cadence_s);
    const double threshold = arg_f64(threshold_m, "threshold_m");
    auto r = interruptible_without_gil(
        [&] { return ro::drift_reduced_orbit_source(o.orbit.elements, source, window, threshold); });
    if (!r) throw source_err(r.error());
    // `*r` is not a plain local name, so returning it without std::move would copy the drift
    // result.
    return std::move(*r);
}

// The piecewise counterpart of fit(), with a window and a segment length added. For instance, a
// window of 86400 s with segment_s = 7200 tiles into 12 segments.
PiecewiseOrbitObject fit_piecewise(py::object samples, py::object scale, py::object model, py::object t0,
                                   py::object t1, py::object segment_s) {
    const auto s = samples_arg(samples, "samples");
    const auto sc = arg_convert("scale", [&] { return frames::time_scale_from_py(scale); });
    const auto m = model_arg(model, "model");
    const auto a = epoch_arg(t0, "t0");
    const auto b = epoch_arg(t1, "t1");
    // The segment length is read as a whole number of seconds, whereas cadence_s in the SP3
    // functions is a double.
    const auto seg = arg_i64(segment_s, "segment_s");
    auto r = interruptible_without_gil([&] { return ro::fit_piecewise(s, sc, m, a, b, seg); });
    // Piecewise failures have their own converter, separate from the one fit() uses.
    if (!r) throw piecewise_err(r.error());
    return {std::move(*r), sc};
}

}  // namespace

// None of these functions declares a default, so every argument must be given. As the first
// docstring line is a handwritten signature, a renamed or reordered parameter has to be changed
// there, in the py::arg list and in the C++ function together.
void register_reduced_orbit_functions(py::module_& module) {
    add_function(module, "reduced_orbit_fit", &fit,
                 "reduced_orbit_fit(samples, scale, model)\n--\n\n"
                 "Fit a reduced-orbit model to ECEF samples.\n\n"
                 "`samples` is a list of `(CalendarEpoch, x_m, y_m, z_m)` in ITRF meters,\n"
                 "interpreted in `scale`.",
                 py::arg("samples"), py::arg("scale"), py::arg("model"));
    add_function(module, "reduced_orbit_fit_sp3_source", &fit_sp3_source,
                 "reduced_orbit_fit_sp3_source(sp3, satellite, t0, t1, cadence_s, model)\n--\n\n"
                 "Sample an SP3 product and fit a reduced-orbit model.",
                 py::arg("sp3"), py::arg("satellite"), py::arg("t0"), py::arg("t1"), py::arg("cadence_s"),
                 py::arg("model"));
    add_function(module, "reduced_orbit_drift_sp3_source", &drift_sp3_source,
                 "reduced_orbit_drift_sp3_source(orbit, sp3, satellite, t0, t1, cadence_s, threshold_m)\n--\n\n"
                 "Sample an SP3 product and evaluate a reduced orbit against it.",
                 py::arg("orbit"), py::arg("sp3"), py::arg("satellite"), py::arg("t0"), py::arg("t1"),
                 py::arg("cadence_s"), py::arg("threshold_m"));
    // py::arg names bind by position: the fourth to sixth must stay t0, t1, segment_s as in
    // fit_piecewise. All parameters are py::object, so a swap would still compile.
    add_function(module, "reduced_orbit_fit_piecewise", &fit_piecewise,
                 "reduced_orbit_fit_piecewise(samples, scale, model, t0, t1, segment_s)\n--\n\n"
                 "Fit a piecewise reduced-orbit model over `[t0, t1]` tiled into `segment_s`\n"
                 "segments.\n\n"
                 "`samples` is a list of `(CalendarEpoch, x_m, y_m, z_m)` in ITRF meters,\n"
                 "interpreted in `scale`. Each segment is fitted independently from the samples\n"
                 "that fall in it. Delegates to the core `fit_piecewise`.",
                 py::arg("samples"), py::arg("scale"), py::arg("model"), py::arg("t0"), py::arg("t1"),
                 py::arg("segment_s"));
}

}  // namespace veldrian::bind::reduced_orbit
