// The `error_metrics` binding module: CEP, percentile radii, the one-sigma
// ellipse and the other standard accuracy figures of a position covariance.
// Every figure is computed by the core; this converts arguments and results.
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <expected>
#include <limits>
#include <string>

#include "error_conversion.hpp"
#include "error_metrics/error_metrics.hpp"
#include "integrity/integrity.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "registry.hpp"
#include "geometry/wgs84_geodetic.hpp"

namespace veldrian::bind {

namespace {

namespace em = veldrian_core::error_metrics;
using em::Mat3;
using em::PercentileRadius;
using em::PositionCovariance;
using em::PositionErrorMetrics;
using veldrian_core::integrity::ErrorEllipse;
using veldrian_core::precise_positioning::KinematicEpochSolution;

// The Python `KinematicSolution`: the kinematic epoch record with only its
// position and position covariance filled.
struct PyKinematicSolution {
    // Kept as the core's own record so that metrics_from_kinematic can pass it on without a
    // conversion.
    KinematicEpochSolution value;
};

// Makes a lazy ValueError from the core's text; the Python object is created only when the error
// is raised.
PendingError to_metrics_err(const em::ErrorMetricsError& error) {
    return PendingError(&value_error_class, error.display());
}

// The common exit for core results: a failure leaves as a thrown PendingError, so callers can use
// the returned value directly.
template <typename T>
T value_or_raise(std::expected<T, em::ErrorMetricsError> result) {
    if (!result) throw to_metrics_err(result.error());
    return *result;
}

// The core accepts a probability of 0 (radius 0) for its own callers; the
// Python functions take only the open interval. The core's own checks come
// first, so a refused covariance is reported as such.
template <typename T>
T open_interval_or_raise(std::expected<T, em::ErrorMetricsError> result, double probability) {
    // Unwrapping comes first so that the core's refusal wins. With a bad covariance and
    // probability 0 the covariance is reported; with a good covariance the next line refuses the
    // 0.
    T value = value_or_raise(std::move(result));
    // An exact comparison is enough because 0 is the one value outside the open interval that the
    // core lets through. -0.0 compares equal to 0.0 and is refused as well.
    if (probability == 0.0) throw to_metrics_err(em::ErrorMetricsError::of(em::ErrorMetricsError::Kind::InvalidProbability));
    return value;
}

// The last argument is false here but true in kinematic_new, so the two paths read their matrices
// under different settings; do not merge them without checking matrix3_from_array.
Mat3 covariance_arg(const F64View2& view, const char* name) { return marshal::matrix3_from_array(view, name, false); }

// Fills the array row by row: m[1][2] lands at index 1 * 3 + 2 = 5. The array is newly made on
// each call, so writing to it from Python does not reach the stored covariance.
py::object matrix_array(const Mat3& m) {
    NewF64Array out = new_f64_array({3, 3});
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out.data[i * 3 + j] = m[i][j];
    }
    return out.array;
}

// Converts the core's ellipse to the integrity type that Python receives. The initialiser is
// positional, so it depends on the field order of ErrorEllipse. HorizontalEllipse supplies only
// the last three values; the first is NaN, which compares unequal even to itself.
ErrorEllipse ellipse_value(const em::HorizontalEllipse& e) {
    return ErrorEllipse{std::numeric_limits<double>::quiet_NaN(), 1.0, e.semi_major_m, e.semi_minor_m,
                        e.orientation_rad};
}

// Both arguments are opened as arrays before either one's contents are read, so a covariance of
// the wrong kind is reported ahead of a problem inside the position.
PyKinematicSolution kinematic_new(py::handle position_m, py::handle position_covariance_m2) {
    const F64View1 position = f64_view1(position_m, "position_m");
    const F64View2 covariance = f64_view2(position_covariance_m2, "position_covariance_m2");
    PyKinematicSolution out;
    out.value.position_m = marshal::fixed_array<3>("position_m", position, true);
    out.value.position_covariance_m2 = marshal::matrix3_from_array(covariance, "position_covariance_m2", true);
    return out;
}

// Stores the two matrices as given and derives neither from the other, so it is up to the caller
// that they describe the same covariance. The braces evaluate left to right, so a bad ecef_m2 is
// reported before a bad enu_m2.
PositionCovariance position_covariance_new(py::handle ecef_m2, py::handle enu_m2) {
    const F64View2 ecef = f64_view2(ecef_m2, "ecef_m2");
    const F64View2 enu = f64_view2(enu_m2, "enu_m2");
    return PositionCovariance{covariance_arg(ecef, "ecef_m2"), covariance_arg(enu, "enu_m2")};
}

// Shows the position only; the covariance has to be read from its property.
std::string kinematic_repr(const PyKinematicSolution& s) {
    const auto& p = s.value.position_m;
    return Repr("KinematicSolution")
        .field("position_m", "[" + plain(p[0]) + ", " + plain(p[1]) + ", " + plain(p[2]) + "]")
        .str();
}

// Prints just the first element of each matrix, enough to tell values apart at a glance but not to
// rebuild them.
std::string position_covariance_repr(const PositionCovariance& c) {
    return Repr("PositionCovariance")
        .field("ecef_m2", "[" + plain(c.ecef_m2[0][0]) + ", ...]")
        .field("enu_m2", "[" + plain(c.enu_m2[0][0]) + ", ...]")
        .str();
}

// Leaves out approx_m and shows only whether the approximation is valid.
std::string radius_repr(const PercentileRadius& r) {
    return Repr("PercentileRadius")
        .field("probability", plain(r.probability))
        .field("radius_m", plain(r.radius_m))
        .field("approx_valid", plain(r.approx_valid))
        .str();
}

// cep and r95 are PercentileRadius records, so their radius is picked out here, while mrse_m is
// already a plain number.
std::string metrics_repr(const PositionErrorMetrics& m) {
    return Repr("PositionErrorMetrics")
        .field("cep_m", plain(m.cep.radius_m))
        .field("r95_m", plain(m.r95.radius_m))
        .field("mrse_m", plain(m.mrse_m))
        .str();
}

// The pattern for the covariance functions: open the array under the argument's name, copy it into
// a Mat3, call the core, and unwrap the result. Argument errors are therefore raised before the
// core runs.
PositionErrorMetrics metrics_from_enu(py::handle covariance_enu_m2) {
    const F64View2 view = f64_view2(covariance_enu_m2, "covariance_enu_m2");
    return value_or_raise(em::metrics_from_enu_covariance_m2(covariance_arg(view, "covariance_enu_m2")));
}

// The receiver is converted between opening the array and reading its elements, so a wrong
// receiver type is reported before bad matrix contents. The core needs that position because the
// rotation from ECEF to local ENU depends on where the receiver is.
PositionErrorMetrics metrics_from_ecef(py::handle covariance_ecef_m2, py::handle receiver) {
    const F64View2 view = f64_view2(covariance_ecef_m2, "covariance_ecef_m2");
    const PyWgs84Geodetic& rx =
        arg_convert("receiver", [&]() -> const PyWgs84Geodetic& { return value_from_py<PyWgs84Geodetic>(receiver, "Wgs84Geodetic"); });
    const Mat3 covariance = covariance_arg(view, "covariance_ecef_m2");
    return value_or_raise(em::metrics_from_ecef_covariance_m2(covariance, core_geodetic(rx)));
}

// The lambda names a reference return type so that the stored covariance is used in place; the
// handle's owner keeps it alive during the call.
PositionErrorMetrics metrics_from_position(py::handle covariance) {
    const PositionCovariance& c =
        arg_convert("covariance", [&]() -> const PositionCovariance& { return value_from_py<PositionCovariance>(covariance, "PositionCovariance"); });
    return value_or_raise(em::metrics_from_position_covariance(c));
}

// Passes the whole core record, though kinematic_new fills only its position and covariance; a
// core function that read other fields would find them unset by Python.
PositionErrorMetrics metrics_from_kinematic(py::handle solution) {
    const PyKinematicSolution& s =
        arg_convert("solution", [&]() -> const PyKinematicSolution& { return value_from_py<PyKinematicSolution>(solution, "KinematicSolution"); });
    return value_or_raise(em::metrics_from_kinematic_solution(s.value));
}

ErrorEllipse ellipse_from_enu(py::handle covariance_enu_m2) {
    const F64View2 view = f64_view2(covariance_enu_m2, "covariance_enu_m2");
    return ellipse_value(value_or_raise(em::error_ellipse_from_enu_m2(covariance_arg(view, "covariance_enu_m2"))));
}

// The probability is converted before the matrix contents are read, but its range is judged last.
// It goes in twice: once to the core, and once to open_interval_or_raise for the check against 0.
PercentileRadius horizontal_at(py::handle covariance_enu_m2, py::handle probability) {
    const F64View2 view = f64_view2(covariance_enu_m2, "covariance_enu_m2");
    const double p = arg_f64(probability, "probability");
    return open_interval_or_raise(em::horizontal_radius_at(covariance_arg(view, "covariance_enu_m2"), p), p);
}

// Same order of checks as horizontal_at, with the core's three-dimensional radius in place of the
// circle.
PercentileRadius spherical_at(py::handle covariance_enu_m2, py::handle probability) {
    const F64View2 view = f64_view2(covariance_enu_m2, "covariance_enu_m2");
    const double p = arg_f64(probability, "probability");
    return open_interval_or_raise(em::spherical_radius_at(covariance_arg(view, "covariance_enu_m2"), p), p);
}

// Takes a variance despite the name: a standard deviation of 2 m is passed as 4.0. It does not use
// open_interval_or_raise, which tests for 0 only after the core has answered and would report a
// bad variance first.
double vertical_at(py::handle sigma_u_m2, py::handle probability) {
    const double v = arg_f64(sigma_u_m2, "sigma_u_m2");
    const double p = arg_f64(probability, "probability");
    // The probability is checked before the variance, here as in the core.
    if (p == 0.0) throw to_metrics_err(em::ErrorMetricsError::of(em::ErrorMetricsError::Kind::InvalidProbability));
    return value_or_raise(em::vertical_radius_at(v, p));
}

// Python code cannot create a PercentileRadius; it gets one from the radius functions or from the
// circle and sphere properties of PositionErrorMetrics.
void add_radius_class(py::module_& module) {
    auto cls = add_class<PercentileRadius>(module, "PercentileRadius", "Percentile circle or sphere radius.");
    no_constructor(cls);
    cls.def_property_readonly(
        "probability", [](const PercentileRadius& r) { return r.probability; }, "Probability mass inside the radius.");
    cls.def_property_readonly(
        "radius_m", [](const PercentileRadius& r) { return r.radius_m; }, "Exact radius, metres.");
    // Read this together with approx_valid; radius_m is the figure that does not depend on an
    // approximation.
    cls.def_property_readonly(
        "approx_m", [](const PercentileRadius& r) { return r.approx_m; },
        "Approximate radius, metres, when a named approximation applies.");
    cls.def_property_readonly(
        "approx_valid", [](const PercentileRadius& r) { return r.approx_valid; },
        "Whether `approx_m` is inside the approximation's stated ratio range.");
    cls.def("__repr__", &radius_repr);
}

// Read-only view of the core's metrics. The properties come in two kinds, whole PercentileRadius
// objects and plain floats, and the names do not show which is which.
void add_metrics_class(py::module_& module) {
    auto cls = add_class<PositionErrorMetrics>(module, "PositionErrorMetrics",
                                               "Standard position error metrics from a covariance matrix.");
    no_constructor(cls);
    // Returns the record and not a number, so Python reads metrics.cep_m.radius_m; r95_m, r99_m
    // and sep_m work the same way.
    cls.def_property_readonly(
        "cep_m", [](const PositionErrorMetrics& m) { return m.cep; }, "Horizontal 50 percent circle radius.");
    cls.def_property_readonly(
        "r95_m", [](const PositionErrorMetrics& m) { return m.r95; }, "Horizontal 95 percent circle radius.");
    cls.def_property_readonly(
        "r99_m", [](const PositionErrorMetrics& m) { return m.r99; }, "Horizontal 99 percent circle radius.");
    cls.def_property_readonly(
        "sep_m", [](const PositionErrorMetrics& m) { return m.sep; }, "Three-dimensional 50 percent sphere radius.");
    // From here to sigma_u_m the values are plain floats, unlike the four radius records above.
    cls.def_property_readonly(
        "vep_m", [](const PositionErrorMetrics& m) { return m.vep_m; },
        "Vertical 50 percent one-dimensional radius, metres.");
    cls.def_property_readonly(
        "drms_m", [](const PositionErrorMetrics& m) { return m.drms_m; }, "Distance root mean square, metres.");
    cls.def_property_readonly(
        "two_drms_m", [](const PositionErrorMetrics& m) { return m.two_drms_m; },
        "Twice the distance root mean square, metres.");
    cls.def_property_readonly(
        "mrse_m", [](const PositionErrorMetrics& m) { return m.mrse_m; }, "Mean radial spherical error, metres.");
    cls.def_property_readonly(
        "sigma_e_m", [](const PositionErrorMetrics& m) { return m.sigma_e_m; }, "East standard deviation, metres.");
    cls.def_property_readonly(
        "sigma_n_m", [](const PositionErrorMetrics& m) { return m.sigma_n_m; }, "North standard deviation, metres.");
    cls.def_property_readonly(
        "sigma_u_m", [](const PositionErrorMetrics& m) { return m.sigma_u_m; }, "Up standard deviation, metres.");
    // Converted on each read. register_error_metrics does not register ErrorEllipse itself, so its
    // Python class has to exist by the time this property or error_ellipse_from_enu_m2 returns
    // one.
    cls.def_property_readonly(
        "ellipse", [](const PositionErrorMetrics& m) { return ellipse_value(m.ellipse); },
        "Horizontal one-sigma error ellipse, metres.");
    cls.def("__repr__", &metrics_repr);
}

void add_position_covariance_class(py::module_& module) {
    auto cls = add_class<PositionCovariance>(module, "PositionCovariance",
                                             "PositionCovariance(ecef_m2, enu_m2)\n--\n\n"
                                             "Position covariance in both ECEF and local ENU coordinates.");
    // The factory returns the value and pybind11 moves it into the new object; if it throws, no
    // object is created.
    cls.def(py::init(&position_covariance_new), "__init__(self, ecef_m2, enu_m2)\n--\n\n", py::arg("ecef_m2"),
            py::arg("enu_m2"));
    cls.def_property_readonly(
        "ecef_m2", [](const PositionCovariance& c) { return matrix_array(c.ecef_m2); },
        "Position covariance in ECEF coordinates, square metres.");
    cls.def_property_readonly(
        "enu_m2", [](const PositionCovariance& c) { return matrix_array(c.enu_m2); },
        "Position covariance in local ENU coordinates, square metres.");
    cls.def("__repr__", &position_covariance_repr);
}

// Gives Python a constructor for the two fields the metrics need. Both properties return fresh
// arrays, so an instance cannot be changed after construction.
void add_kinematic_class(py::module_& module) {
    auto cls = add_class<PyKinematicSolution>(
        module, "KinematicSolution",
        "KinematicSolution(position_m, position_covariance_m2)\n--\n\n"
        "Kinematic position solution value accepted by `metrics_from_kinematic_solution`.");
    cls.def(py::init(&kinematic_new), "__init__(self, position_m, position_covariance_m2)\n--\n\n",
            py::arg("position_m"), py::arg("position_covariance_m2"));
    cls.def_property_readonly(
        "position_m",
        [](const PyKinematicSolution& s) {
            NewF64Array out = new_f64_array({3});
            // Copies element by element into the new array, so no memory is shared with the stored
            // position.
            for (std::size_t i = 0; i < 3; ++i) out.data[i] = s.value.position_m[i];
            return out.array;
        },
        "Receiver ECEF position, metres.");
    cls.def_property_readonly(
        "position_covariance_m2",
        [](const PyKinematicSolution& s) { return matrix_array(s.value.position_covariance_m2); },
        "ECEF position covariance, square metres.");
    cls.def("__repr__", &kinematic_repr);
}

}  // namespace

// Classes come before functions because pybind11 composes generated signatures at definition time,
// and a type not yet registered would appear there under its C++ name. PercentileRadius precedes
// PositionErrorMetrics for the same reason.
void register_error_metrics(py::module_& module) {
    add_radius_class(module);
    add_metrics_class(module);
    add_position_covariance_class(module);
    add_kinematic_class(module);

    // The bound functions take plain handles, so pybind11 accepts any object and the conversions
    // above word the errors. The arguments have no default, so leaving one out is pybind11's own
    // TypeError.
    add_function(module, "metrics_from_enu_covariance_m2", &metrics_from_enu,
                 "metrics_from_enu_covariance_m2(covariance_enu_m2)\n--\n\n"
                 "Compute position error metrics from an ENU covariance in square metres.",
                 py::arg("covariance_enu_m2"));
    add_function(module, "metrics_from_ecef_covariance_m2", &metrics_from_ecef,
                 "metrics_from_ecef_covariance_m2(covariance_ecef_m2, receiver)\n--\n\n"
                 "Rotate an ECEF covariance to ENU and compute position error metrics.",
                 py::arg("covariance_ecef_m2"), py::arg("receiver"));
    add_function(module, "metrics_from_position_covariance", &metrics_from_position,
                 "metrics_from_position_covariance(covariance)\n--\n\n"
                 "Compute position error metrics from a position covariance value.",
                 py::arg("covariance"));
    add_function(module, "metrics_from_kinematic_solution", &metrics_from_kinematic,
                 "metrics_from_kinematic_solution(solution)\n--\n\n"
                 "Compute position error metrics from a kinematic position solution.",
                 py::arg("solution"));
    add_function(module, "error_ellipse_from_enu_m2", &ellipse_from_enu,
                 "error_ellipse_from_enu_m2(covariance_enu_m2)\n--\n\n"
                 "Horizontal one-sigma ellipse from an ENU covariance in square metres.",
                 py::arg("covariance_enu_m2"));
    add_function(module, "horizontal_radius_at", &horizontal_at,
                 "horizontal_radius_at(covariance_enu_m2, probability)\n--\n\n"
                 "Horizontal percentile circle radius from an ENU covariance.",
                 py::arg("covariance_enu_m2"), py::arg("probability"));
    add_function(module, "spherical_radius_at", &spherical_at,
                 "spherical_radius_at(covariance_enu_m2, probability)\n--\n\n"
                 "Three-dimensional percentile sphere radius from an ENU covariance.",
                 py::arg("covariance_enu_m2"), py::arg("probability"));
    // The keyword sigma_u_m2 is part of the Python interface and must stay equal to the name
    // vertical_at uses in its error text.
    add_function(module, "vertical_radius_at", &vertical_at,
                 "vertical_radius_at(sigma_u_m2, probability)\n--\n\n"
                 "Vertical one-dimensional percentile radius from an up variance.",
                 py::arg("sigma_u_m2"), py::arg("probability"));
}

}  // namespace veldrian::bind
