// The read-only result classes of a precise-orbit fit. Every property
// builds new objects from copies, so nothing handed out aliases a report.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "frames/frames.hpp"
#include "geometry/geometry_quality.hpp"
#include "id/gnss_system.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/numpy.hpp"
#include "orbit_determination/orbit_determination.hpp"

namespace veldrian::bind::orbit_determination {

namespace {

namespace od = veldrian_core::orbit_determination;

// Registers the six classes through which Python reads a finished fit, and wraps a core report as
// the outermost of them. A report leads to its solutions and its ledger, and those lead on to
// covariance, statistics and arc span. Nested records pass through `py::cast` on an lvalue, which
// copies, so a part stays usable after the report is gone, but each access repeats the copy. The
// covariance matrix is the one array: its 36 stored values are row-major, so row 2, column 3 is
// entry 6 * 2 + 3 = 15, and an absent matrix becomes None.
py::object covariance_matrix(const od::OrbitFitCovariance& c) {
    if (!c.matrix) return py::none();
    NewF64Array out = new_f64_array({6, 6});
    for (std::size_t i = 0; i < 36; ++i) out.data[i] = (*c.matrix)[i];
    return out.array;
}

void add_covariance(py::module_& module) {
    auto cls = add_class<od::OrbitFitCovariance>(module, "OrbitFitCovariance",
                                                 "State covariance result for a fitted initial state.");
    // Called for each class in turn, because instances are meant to come from a fit and not from
    // Python code.
    no_constructor(cls);
    cls.def_property_readonly(
        "kind", [](const od::OrbitFitCovariance& c) { return std::string(c.kind()); },
        "Stable covariance kind: `estimated` or `unbounded`.");
    cls.def_property_readonly(
        "is_unbounded", [](const od::OrbitFitCovariance& c) { return c.is_unbounded(); },
        "Whether the arc has no finite residual-scaled covariance bound.");
    cls.def_property_readonly("matrix", &covariance_matrix,
                              "Estimated row-major state covariance, or `None` when unbounded.");
    cls.def("__repr__", [](const od::OrbitFitCovariance& c) {
        return std::string("OrbitFitCovariance(kind=") + c.kind() + ")";
    });
}

void add_solution(py::module_& module) {
    auto cls = add_class<od::OrbitFitSolution>(module, "OrbitFitSolution", "Initial-state fit result for one satellite.");
    no_constructor(cls);
    // Hands out the token text, the same form the fitting functions accept, so it can be passed
    // straight back as a `satellite` argument.
    cls.def_property_readonly(
        "satellite", [](const od::OrbitFitSolution& s) { return s.satellite.token(); },
        "Satellite fitted by this solution.");
    // The Python class is looked up when the property is read, not when it is defined. The state's
    // type must therefore be registered by then, or the read raises.
    cls.def_property_readonly(
        "initial_state", [](const od::OrbitFitSolution& s) { return py::cast(s.initial_state); },
        "Estimated inertial initial state.");
    cls.def_property_readonly(
        "covariance", [](const od::OrbitFitSolution& s) { return py::cast(s.covariance); },
        "Fitted state covariance, or an unbounded marker for short arcs.");
    // Goes through a converter function instead of py::cast, as do the time scale and
    // constellation values further down.
    cls.def_property_readonly(
        "geometry_quality", [](const od::OrbitFitSolution& s) { return geometry_quality_to_py(s.geometry_quality); },
        "Singular-value geometry diagnostics for the final design matrix.");
    cls.def_property_readonly(
        "seed_rms_3d_m", [](const od::OrbitFitSolution& s) { return s.seed_rms_3d_m; },
        "Three-dimensional RMS residual of the automatically seeded state, metres.");
    cls.def_property_readonly(
        "fit_rms_3d_m", [](const od::OrbitFitSolution& s) { return s.fit_rms_3d_m; },
        "Three-dimensional RMS residual of the fitted state, metres.");
    cls.def_property_readonly(
        "iterations", [](const od::OrbitFitSolution& s) { return s.iterations; },
        "Accepted nonlinear least-squares iterations.");
}

void add_arc_span(py::module_& module) {
    auto cls = add_class<od::OrbitArcSpan>(module, "OrbitArcSpan", "Arc span covered by a residual ledger.");
    no_constructor(cls);
    cls.def_property_readonly(
        "time_scale", [](const od::OrbitArcSpan& s) { return frames::time_scale_to_py(s.time_scale); },
        "Time scale shared by all residual epochs.");
    cls.def_property_readonly(
        "start_j2000_s", [](const od::OrbitArcSpan& s) { return s.start_j2000_s; },
        "First residual epoch, seconds since J2000 in `time_scale`.");
    cls.def_property_readonly(
        "end_j2000_s", [](const od::OrbitArcSpan& s) { return s.end_j2000_s; },
        "Last residual epoch, seconds since J2000 in `time_scale`.");
    // Reads the stored field; it is not recomputed here from the start and end epochs.
    cls.def_property_readonly(
        "duration_s", [](const od::OrbitArcSpan& s) { return s.duration_s; }, "Arc duration, seconds.");
}

void add_stats(py::module_& module) {
    auto cls = add_class<od::OrbitResidualStats>(module, "OrbitResidualStats", "RTN residual RMS summary.");
    no_constructor(cls);
    cls.def_property_readonly(
        "radial_rms_m", [](const od::OrbitResidualStats& s) { return s.radial_rms_m; }, "Radial RMS residual, metres.");
    cls.def_property_readonly(
        "along_rms_m", [](const od::OrbitResidualStats& s) { return s.along_rms_m; },
        "Along-track RMS residual, metres.");
    cls.def_property_readonly(
        "cross_rms_m", [](const od::OrbitResidualStats& s) { return s.cross_rms_m; },
        "Cross-track RMS residual, metres.");
    cls.def_property_readonly(
        "rms_3d_m", [](const od::OrbitResidualStats& s) { return s.rms_3d_m; },
        "Three-dimensional RMS residual, metres.");
    cls.def_property_readonly(
        "n", [](const od::OrbitResidualStats& s) { return s.n; }, "Number of residual epochs.");
    // The flag is stored with the entry and not derived from `n` on access. By the documented
    // threshold rule, with min_ledger_samples at 3 an entry of 2 epochs is flagged and one of 3 is
    // not.
    cls.def_property_readonly(
        "low_sample_count", [](const od::OrbitResidualStats& s) { return s.low_sample_count; },
        "Whether this entry has fewer samples than the configured ledger threshold.");
}

void add_ledger(py::module_& module) {
    auto cls = add_class<od::OrbitResidualLedger>(module, "OrbitResidualLedger",
                                                  "Residual RMS ledger grouped by satellite and constellation.");
    no_constructor(cls);
    cls.def_property_readonly(
        "per_sat",
        [](const od::OrbitResidualLedger& l) {
            py::list out;
            // Yields (token, stats) pairs in the order of the core's container. A list of pairs
            // keeps that order explicit, and `dict(ledger.per_sat)` gives lookup by token. With no
            // entries the list is empty.
            for (const auto& [sat, stats] : l.per_sat) out.append(py::make_tuple(sat.token(), py::cast(stats)));
            return out;
        },
        "Per-satellite RTN residual RMS values.");
    cls.def_property_readonly(
        "per_constellation",
        [](const od::OrbitResidualLedger& l) {
            py::list out;
            // Same layout as `per_sat`, except that the first item of each pair is a converted
            // constellation value, not text.
            for (const auto& [sys, stats] : l.per_constellation)
                out.append(py::make_tuple(gnss_system_to_py(sys), py::cast(stats)));
            return out;
        },
        "Per-constellation RTN residual RMS values.");
    cls.def_property_readonly(
        "arc_span", [](const od::OrbitResidualLedger& l) { return py::cast(l.arc_span); },
        "Time span covered by all residuals.");
}

void add_report(py::module_& module) {
    auto cls = add_class<od::OrbitFitReport>(module, "OrbitFitReport", "Batch orbit-fit report.");
    no_constructor(cls);
    cls.def_property_readonly(
        "fits",
        [](const od::OrbitFitReport& r) {
            py::list out;
            // The satellite key is dropped because every solution carries its own `satellite`.
            // Each read builds the list again and copies every solution, so a loop should keep the
            // list in a variable instead of indexing `report.fits[i]` each time.
            for (const auto& [sat, fit] : r.fits) out.append(py::cast(fit));
            return out;
        },
        "Fitted solutions in satellite order.");
    cls.def_property_readonly(
        "ledger", [](const od::OrbitFitReport& r) { return py::cast(r.ledger); }, "RTN residual RMS ledger.");
    // Asks the core for the count, which avoids building and copying the whole `fits` list just to
    // take its length.
    cls.def_property_readonly(
        "fit_count", [](const od::OrbitFitReport& r) { return r.fit_count(); }, "Number of fitted satellites.");
}

}  // namespace

// Parts come before the classes that return them: covariance before solution, arc span and
// statistics before the ledger, the report last. As the getters cast only when read, the firm
// requirement is that all six are registered before the first report reaches Python.
void add_result_classes(py::module_& module) {
    add_covariance(module);
    add_solution(module);
    add_arc_span(module);
    add_stats(module);
    add_ledger(module);
    add_report(module);
}

// Takes the report by value and moves it into the new Python object, which then owns it; a caller
// that passes an rvalue pays for no copy.
py::object report_to_py(od::OrbitFitReport report) { return py::cast(std::move(report)); }

}  // namespace veldrian::bind::orbit_determination
