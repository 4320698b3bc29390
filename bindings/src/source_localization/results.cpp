// The result classes of source localisation. Only the module creates them;
// every property read builds new Python objects from the stored record.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "error_conversion.hpp"
#include "astro/events/dop.hpp"
#include "exceptions.hpp"
#include "geometry/geometry_quality.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/repr_list.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "source_localization/classes.hpp"

namespace veldrian::bind {

namespace {

namespace sl = veldrian_core::source_localization;

// Binds the seed of the solve as a read-only record. Python code meets it through
// `SourceSolution.initial_guess`, which returns this type.
void add_initial_guess(py::module_& module) {
    using G = sl::SourceInitialGuess;
    auto cls = add_class<G>(module, "SourceInitialGuess",
                            "Closed-form initial guess used by the source-localization solver.");
    // Without a constructor, Python cannot build a guess that no solve produced. The other classes
    // in this file are closed in the same way.
    no_constructor(cls);
    cls.def_property_readonly("position_m", [](const G& g) { return source_vector_to_array(g.position_m); },
                              "Initial source position in metres.");
    // This field is an optional: an empty one becomes None through `pybind11/stl.h`, and the repr
    // below needs `debug_optional` for the same reason.
    cls.def_property_readonly("origin_time_s", [](const G& g) { return g.origin_time_s; },
                              "Initial origin time in seconds, when estimated.");
    cls.def_property_readonly("residual_rms_s", [](const G& g) { return g.residual_rms_s; },
                              "Seed residual RMS in seconds.");
    cls.def("__repr__", [](const G& g) {
        return Repr("SourceInitialGuess")
            .field("position_m", debug_float_list(g.position_m))
            .field("origin_time_s", debug_optional(g.origin_time_s, debug_float))
            .field("residual_rms_s", plain(g.residual_rms_s))
            .str();
    });
}

// One row of `SourceSolution.residuals`. The reference index is an optional and separates the two
// modes: it is None for a ToA row and a sensor index for a TDOA row.
void add_residual(py::module_& module) {
    using R = sl::SourceResidual;
    auto cls = add_class<R>(module, "SourceResidual", "One source-localization timing residual.");
    no_constructor(cls);
    cls.def_property_readonly("sensor_index", [](const R& r) { return r.sensor_index; },
                              "Sensor index in the caller's input order.");
    cls.def_property_readonly("reference_sensor_index", [](const R& r) { return r.reference_sensor_index; },
                              "Reference sensor index for TDOA residuals, or `None` for ToA.");
    cls.def_property_readonly("residual_s", [](const R& r) { return r.residual_s; }, "Residual in seconds.");
    cls.def("__repr__", [](const R& r) {
        return Repr("SourceResidual")
            .field("sensor_index", plain(r.sensor_index))
            .field("reference_sensor_index",
                   debug_optional(r.reference_sensor_index, [](std::size_t v) { return plain(v); }))
            .field("residual_s", plain(r.residual_s))
            .str();
    });
}

// One entry of `SourceSolution.per_sensor_influence`. The getters return stored numbers and
// compute nothing, so the record stays as it was when the solver filled it.
void add_influence(py::module_& module) {
    using I = sl::SourceSensorInfluence;
    auto cls = add_class<I>(module, "SourceSensorInfluence", "Per-sensor leave-one-out influence diagnostic.");
    no_constructor(cls);
    cls.def_property_readonly("sensor_index", [](const I& i) { return i.sensor_index; },
                              "Sensor index in the caller's input order.");
    cls.def_property_readonly("residual_s", [](const I& i) { return i.residual_s; },
                              "ToA residual at the full solution, seconds.");
    cls.def_property_readonly("leave_one_out_residual_s", [](const I& i) { return i.leave_one_out_residual_s; },
                              "Held-out ToA residual after solving without this sensor, seconds.");
    cls.def_property_readonly("position_delta_m", [](const I& i) { return i.position_delta_m; },
                              "Source-position change after omitting this sensor, metres.");
    cls.def_property_readonly("origin_time_delta_s", [](const I& i) { return i.origin_time_delta_s; },
                              "Origin-time change after omitting this sensor, seconds.");
    cls.def_property_readonly("loss_weight", [](const I& i) { return i.loss_weight; },
                              "First-derivative robust-loss weight at the full solution.");
    // By the formula in the docstring, a residual of -2e-9 s, a held-out residual of 5e-9 s and a
    // timing sigma of 1e-9 s score 5. The sign of a residual has no effect, and the larger of the
    // two magnitudes decides.
    cls.def_property_readonly("score", [](const I& i) { return i.score; },
                              "`max(|residual_s|, |leave_one_out_residual_s|) / timing_sigma_s`.");
    // Prints three of the seven fields: the sensor, its residual and the score. The leave-one-out
    // values and the loss weight have to be read from their properties.
    cls.def("__repr__", [](const I& i) {
        return Repr("SourceSensorInfluence")
            .field("sensor_index", plain(i.sensor_index))
            .field("residual_s", plain(i.residual_s))
            .field("score", plain(i.score))
            .str();
    });
}

// This type serves both `SourceSolution` and `SourceCrlb`, which is why its docstring names two
// meanings. The two matrices are stored as rows and turned into arrays on each read.
void add_covariance(py::module_& module) {
    using C = sl::SourceCovariance;
    auto cls = add_class<C>(module, "SourceCovariance", "Source-localization state covariance or CRLB.");
    no_constructor(cls);
    // The row lengths are checked during this conversion, so a matrix with uneven rows raises when
    // the property is read, not when the record is made. The same holds for `position_m2`.
    cls.def_property_readonly("state", [](const C& c) { return source_rows_to_array(c.state); },
                              "Full state covariance in solver state order.");
    cls.def_property_readonly("position_m2", [](const C& c) { return source_rows_to_array(c.position_m2); },
                              "Position covariance block in square metres.");
    cls.def_property_readonly("origin_time_s2", [](const C& c) { return c.origin_time_s2; },
                              "Origin-time variance in square seconds, when origin time is in the state.");
    cls.def_property_readonly("timing_sigma_s", [](const C& c) { return c.timing_sigma_s; },
                              "Timing sigma used to scale this covariance, seconds.");
    // Gives sizes in place of the matrices. A state of three coordinates and an origin time shows
    // 4 for `state_rows` and 3 for `position_dim`; both count rows, so this never runs the
    // row-length check.
    cls.def("__repr__", [](const C& c) {
        return Repr("SourceCovariance")
            .field("state_rows", plain(c.state.size()))
            .field("position_dim", plain(c.position_m2.size()))
            .field("timing_sigma_s", plain(c.timing_sigma_s))
            .str();
    });
}

// Gathers the outcome of a solve. Nested records are handed out as copies or converted objects, so
// a value that Python keeps does not depend on the solution staying alive.
void add_solution(py::module_& module) {
    using S = sl::SourceSolution;
    auto cls = add_class<S>(module, "SourceSolution", "Source-location solution.");
    no_constructor(cls);
    cls.def_property_readonly("position_m", [](const S& s) { return source_vector_to_array(s.position_m); },
                              "Estimated source position in metres.");
    // The repr treats this field as optional, so callers must be ready for None here.
    cls.def_property_readonly("origin_time_s", [](const S& s) { return s.origin_time_s; },
                              "Estimated origin time in seconds.");
    cls.def_property_readonly("covariance", [](const S& s) { return s.covariance; },
                              "State covariance scaled by `SourceLocateOptions.timing_sigma_s`.");
    // Reads the same field as `covariance`, so the two properties cannot disagree. Each read makes
    // its own copy, so compare the contents and not the object identity.
    cls.def_property_readonly("crlb", [](const S& s) { return s.covariance; },
                              "Alias for the covariance interpreted as the timing CRLB.");
    // Goes through `owned_copies` instead of the automatic vector conversion of `pybind11/stl.h`,
    // as does `per_sensor_influence` below. Reading either inside a loop repeats the conversion
    // each time, so keep the result in a variable.
    cls.def_property_readonly("residuals", [](const S& s) { return owned_copies(s.residuals); },
                              "Solver residual rows in seconds.");
    cls.def_property_readonly("per_sensor_influence", [](const S& s) { return owned_copies(s.per_sensor_influence); },
                              "Per-sensor influence diagnostics.");
    // The quality type is not among the classes registered in this file; its conversion comes from
    // the geometry binding.
    cls.def_property_readonly("geometry_quality", [](const S& s) { return geometry_quality_to_py(s.geometry_quality); },
                              "Geometry observability and covariance-validation diagnostics.");
    cls.def_property_readonly("initial_guess", [](const S& s) { return s.initial_guess; },
                              "Closed-form seed used by the iterative solve.");
    cls.def_property_readonly("status", [](const S& s) { return s.status; }, "Trust-region termination status code.");
    cls.def_property_readonly("nfev", [](const S& s) { return s.nfev; }, "Residual evaluations used by the solver.");
    cls.def_property_readonly("njev", [](const S& s) { return s.njev; }, "Jacobian evaluations used by the solver.");
    cls.def_property_readonly("cost", [](const S& s) { return s.cost; }, "Final least-squares cost.");
    cls.def_property_readonly("optimality", [](const S& s) { return s.optimality; },
                              "Infinity norm of the final gradient.");
    // Reports where the source is and how the solve ended. Residuals, influence and covariance are
    // left out, which keeps the text short however many sensors took part.
    cls.def("__repr__", [](const S& s) {
        return Repr("SourceSolution")
            .field("position_m", debug_float_list(s.position_m))
            .field("origin_time_s", debug_optional(s.origin_time_s, debug_float))
            .field("status", plain(s.status))
            .field("cost", plain(s.cost))
            .str();
    });
}

// Pairs the DOP scalars with a covariance for a planned geometry. The covariance is the same class
// that a solution returns, so Python code can treat both alike.
void add_crlb(py::module_& module) {
    using C = sl::SourceCrlb;
    auto cls = add_class<C>(module, "SourceCrlb", "Source CRLB and timing DOP for a proposed sensor/source geometry.");
    no_constructor(cls);
    // As with the geometry quality, the DOP class belongs to another binding, and `dop_to_py`
    // makes the object.
    cls.def_property_readonly("dop", [](const C& c) { return dop_to_py(c.dop); },
                              "Timing DOP scalars for the proposed geometry.");
    cls.def_property_readonly("covariance", [](const C& c) { return c.covariance; },
                              "State covariance scaled by the requested timing sigma.");
    // The text is fixed and ignores the values, so two different bounds print alike.
    cls.def("__repr__", [](const C&) { return std::string("SourceCrlb()"); });
}

}  // namespace

// The values are copied, so the array stays valid after the record is gone, and writing to it from
// Python does not change the record. An empty vector gives an array of length 0, with the loop
// never entered.
py::object source_vector_to_array(const std::vector<double>& values) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(values.size())});
    for (std::size_t i = 0; i < values.size(); ++i) out.data[i] = values[i];
    return out.array;
}

// Works in two passes: the first compares each row with the first one, the second allocates and
// copies. No array is made for input that will be refused. No rows at all give shape (0, 0), and
// two empty rows give (2, 0).
py::object source_rows_to_array(const sl::Rows& rows) {
    const std::size_t cols = rows.empty() ? 0 : rows.front().size();
    for (const std::vector<double>& row : rows) {
        // The copy below reads exactly `cols` values from each row. Without this check a shorter
        // row would be read past its end and a longer one would lose its tail. For rows of 2 and 3
        // values, `cols` is 2 and the second row raises.
        if (row.size() != cols) {
            throw PendingError(&source_localization_error_type, "source covariance rows must have equal length");
        }
    }
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(rows.size()), static_cast<std::ptrdiff_t>(cols)});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row-major position: with 3 columns, row 1 and column 2 land at 1 * 3 + 2 = 5. The array
        // shape above must use the same `cols`, or values would shift between rows.
        for (std::size_t j = 0; j < cols; ++j) out.data[i * cols + j] = rows[i][j];
    }
    return out.array;
}

// The guess, residual, influence and covariance classes are registered before the solution and
// CRLB classes, whose getters return them. Keep a new nested type ahead of the class that exposes
// it.
void add_source_result_classes(py::module_& module) {
    add_initial_guess(module);
    add_residual(module);
    add_influence(module);
    add_covariance(module);
    add_solution(module);
    add_crlb(module);
}

}  // namespace veldrian::bind
