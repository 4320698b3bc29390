// The `anomaly` binding module: Kepler's equation, the anomaly conversions
// of every conic band and the two-body step of classical elements.
#include <pybind11/pybind11.h>

#include <string>

#include "astro/anomaly/anomaly.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "astro/orbit_args.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace an = veldrian_core::astro::anomaly;
using veldrian_core::astro::elements::ClassicalElements;

// Returns the exception instead of throwing it, so that callers write `throw` themselves and
// control visibly ends there, before the result is dereferenced.
PendingError to_anomaly_err(const an::AnomalyError& error) { return PendingError(&value_error_class, error.display()); }

std::string solution_repr(const an::KeplerSolution& s) {
    return "KeplerSolution(anomaly=" + exponent(s.anomaly, 16) + ", iterations=" + std::to_string(s.iterations) +
           ")";
}

// Returns a Python object, not a double, because the caller gets the iteration count along with
// the anomaly. `py::cast` needs `KeplerSolution` to be registered, which `register_anomaly` does.
// The cast copies from the local result, so the Python object does not depend on this stack frame.
py::object solve_kepler_fn(py::handle mean_anomaly_rad, py::handle eccentricity) {
    const double mean = orbit_args::f64(mean_anomaly_rad, "mean_anomaly_rad");
    const double ecc = orbit_args::f64(eccentricity, "eccentricity");
    auto out = an::solve_kepler(mean, ecc);
    if (!out) throw to_anomaly_err(out.error());
    return py::cast(*out);
}

// One wrapper per conversion: the argument names differ, the shape does not.
template <std::expected<double, an::AnomalyError> (*Convert)(double, double) noexcept>
double convert(py::handle anomaly, py::handle eccentricity, const char* anomaly_name) {
    // Only the anomaly's name varies between conversions; the second argument is reported as
    // "eccentricity" throughout. The anomaly is converted first, so its failure is raised before
    // the eccentricity is looked at.
    const double x = orbit_args::f64(anomaly, anomaly_name);
    const double ecc = orbit_args::f64(eccentricity, "eccentricity");
    // No range check on the eccentricity happens at this level. Whatever the core conversion
    // refuses arrives as `out.error()` and becomes the same kind of PendingError that
    // `solve_kepler_fn` throws.
    auto out = Convert(x, ecc);
    if (!out) throw to_anomaly_err(out.error());
    return *out;
}

// The string names the input anomaly, not the result. A call `mean_to_eccentric(0.5, 0.1)` reaches
// `convert` with "mean_anomaly_rad", which unpacks 0.5 and 0.1, calls `an::mean_to_eccentric(0.5,
// 0.1)` and hands back the bare double.
double mean_to_eccentric_fn(py::handle m, py::handle e) {
    return convert<&an::mean_to_eccentric>(m, e, "mean_anomaly_rad");
}
double eccentric_to_mean_fn(py::handle x, py::handle e) {
    return convert<&an::eccentric_to_mean>(x, e, "eccentric_anomaly_rad");
}
double eccentric_to_true_fn(py::handle x, py::handle e) {
    return convert<&an::eccentric_to_true>(x, e, "eccentric_anomaly_rad");
}
// `nu` is the true anomaly in radians. The inverse direction, `eccentric_to_true_fn`, differs only
// in the core function and the reported name.
double true_to_eccentric_fn(py::handle nu, py::handle e) {
    return convert<&an::true_to_eccentric>(nu, e, "true_anomaly_rad");
}
double mean_to_true_fn(py::handle m, py::handle e) { return convert<&an::mean_to_true>(m, e, "mean_anomaly_rad"); }
double true_to_mean_fn(py::handle nu, py::handle e) { return convert<&an::true_to_mean>(nu, e, "true_anomaly_rad"); }

py::object propagate_kepler_fn(py::handle elements, py::handle mu_km3_s2, py::handle dt_s) {
    // An omitted argument arrives as the default object set at registration, so it is checked for
    // before the attempt to read it as a `ClassicalElements`.
    require_argument(elements, "elements");
    // The explicit return type matters: with a deduced one the lambda would return a copy of the
    // elements instead of a reference. Treat `c` as valid only during this call, while the caller
    // keeps `elements` alive.
    const ClassicalElements& c = arg_convert("elements", [&]() -> const ClassicalElements& {
        return value_from_py<ClassicalElements>(elements, "ClassicalElements");
    });
    const double mu = orbit_args::f64(mu_km3_s2, "mu_km3_s2");
    const double dt = orbit_args::f64(dt_s, "dt_s");
    // `c` is const, so the caller's elements are not altered by the step; the outcome is returned
    // as a separate Python object.
    auto out = an::propagate_kepler(c, mu, dt);
    if (!out) throw to_anomaly_err(out.error());
    return py::cast(*out);
}

// Fixes the shape shared by the six conversions: anomaly first, eccentricity second, both with the
// required-argument default. That order must match the parameters of `fn`, since pybind11 binds
// names to positions. `anomaly_name` should equal the name the wrapper passes to `convert`, so
// that keyword and error message agree.
void add_anomaly_function(py::module_& module, const char* name, double (*fn)(py::handle, py::handle),
                          const char* doc, const char* anomaly_name) {
    add_function(module, name, fn, doc, py::arg(anomaly_name) = required_argument(),
                 py::arg("eccentricity") = required_argument());
}

}  // namespace

void register_anomaly(py::module_& module) {
    auto cls = add_class<an::KeplerSolution>(module, "KeplerSolution",
                                             "Result of an iterative Kepler equation solve.");
    no_constructor(cls);
    // Both properties are read-only, so Python code cannot change a solution after the solver has
    // produced it.
    cls.def_property_readonly("anomaly", [](const an::KeplerSolution& s) { return s.anomaly; },
                              "Generalised eccentric anomaly (rad).");
    cls.def_property_readonly("iterations", [](const an::KeplerSolution& s) { return s.iterations; },
                              "Number of residual evaluations.");
    // A free function serves as a method here because pybind11 passes the instance as its first
    // argument.
    cls.def("__repr__", &solution_repr);

    // Registered directly, not through `add_anomaly_function`, because that helper accepts only
    // wrappers returning double and this one returns an object.
    add_function(module, "solve_kepler", &solve_kepler_fn,
                 "solve_kepler(mean_anomaly_rad, eccentricity)\n--\n\n"
                 "Solve Kepler's equation for eccentric anomaly in radians.\n\n"
                 "The result includes the anomaly and iteration count.",
                 py::arg("mean_anomaly_rad") = required_argument(), py::arg("eccentricity") = required_argument());
    add_anomaly_function(module, "mean_to_eccentric", &mean_to_eccentric_fn,
                         "mean_to_eccentric(mean_anomaly_rad, eccentricity)\n--\n\n"
                         "Convert mean anomaly to eccentric anomaly, in radians.",
                         "mean_anomaly_rad");
    add_anomaly_function(module, "eccentric_to_mean", &eccentric_to_mean_fn,
                         "eccentric_to_mean(eccentric_anomaly_rad, eccentricity)\n--\n\n"
                         "Convert eccentric anomaly to mean anomaly, in radians.",
                         "eccentric_anomaly_rad");
    add_anomaly_function(module, "eccentric_to_true", &eccentric_to_true_fn,
                         "eccentric_to_true(eccentric_anomaly_rad, eccentricity)\n--\n\n"
                         "Convert eccentric anomaly to true anomaly, in radians.",
                         "eccentric_anomaly_rad");
    add_anomaly_function(module, "true_to_eccentric", &true_to_eccentric_fn,
                         "true_to_eccentric(true_anomaly_rad, eccentricity)\n--\n\n"
                         "Convert true anomaly to eccentric anomaly, in radians.",
                         "true_anomaly_rad");
    // Takes the mean anomaly straight to the true anomaly through its own core function, so Python
    // callers need not chain `mean_to_eccentric` and `eccentric_to_true`.
    add_anomaly_function(module, "mean_to_true", &mean_to_true_fn,
                         "mean_to_true(mean_anomaly_rad, eccentricity)\n--\n\n"
                         "Convert mean anomaly to true anomaly, in radians.",
                         "mean_anomaly_rad");
    add_anomaly_function(module, "true_to_mean", &true_to_mean_fn,
                         "true_to_mean(true_anomaly_rad, eccentricity)\n--\n\n"
                         "Convert true anomaly to mean anomaly, in radians.",
                         "true_anomaly_rad");
    // The three names here match the strings used inside `propagate_kepler_fn`. The time step is
    // in seconds and the gravitational parameter in km^3/s^2, so both must be given in those
    // units.
    add_function(module, "propagate_kepler", &propagate_kepler_fn,
                 "propagate_kepler(elements, mu_km3_s2, dt_s)\n--\n\n"
                 "Propagate classical elements through a two-body Kepler step.\n\n"
                 "`mu_km3_s2` is the gravitational parameter and `dt_s` is the time step.",
                 py::arg("elements") = required_argument(), py::arg("mu_km3_s2") = required_argument(),
                 py::arg("dt_s") = required_argument());
}

}  // namespace veldrian::bind
