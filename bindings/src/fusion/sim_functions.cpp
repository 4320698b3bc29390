// IMU simulation and Gauss-Markov functions of the fusion module.
#include <vector>

#include "fusion/fusion.hpp"
#include "fusion/nav.hpp"
#include "fusion/sim.hpp"
#include "inertial/config.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace sim = veldrian_core::inertial::sim;
namespace cfg = veldrian_core::inertial::config;
using veldrian_core::inertial::imu::CorrectedImuIncrement;

// Text is refused before the list conversion because a Python string is itself iterable: "abc"
// would otherwise be taken as a list of three items. The result is a vector of C++ values, which
// the simulation can read without the Python lock.
template <typename T>
std::vector<T> object_list(py::handle obj, const char* name, const char* class_name) {
    require_argument(obj, name);
    refuse_text_as_list(obj);
    return arg_list<T>(obj, name, [&](py::handle item) { return value_from_py<T>(item, class_name); });
}

// `start` is converted before `end`, so if both are wrong the error is about `start`.
CorrectedImuIncrement true_increment(py::object start, py::object end) {
    const NavState& a = object_arg<NavState>(start, "start", "NavState");
    const NavState& b = object_arg<NavState>(end, "end", "NavState");
    return inertial_value(sim::true_imu_increment_between(a, b));
}

// Hours of samples at 100 Hz take seconds to simulate: without the lock, and
// Ctrl-C stops them.
sim::SimulatedImuSequence simulate_from_increments(py::object increments, py::object spec, py::object seed,
                                                   py::object output, py::object options) {
    // The increments are converted into a local vector before the lock is released. Another thread
    // that changes the Python list during the simulation doesn't affect the run.
    const auto truth = object_list<CorrectedImuIncrement>(increments, "increments", "CorrectedImuIncrement");
    // A reference into the Python object, not a copy. The `spec` parameter keeps that object alive
    // until the function returns, which covers the time without the lock.
    const cfg::ImuSpec& s = object_arg<cfg::ImuSpec>(spec, "spec", "ImuSpec");
    const auto o = effective_simulation_options(seed, output, options);
    // The lambda touches C++ data alone, as it runs without the lock. The result is unwrapped
    // outside it, where raising a Python exception is allowed again.
    return inertial_value(
        interruptible_without_gil([&] { return sim::simulate_imu_samples_from_increments(truth, s, o); }));
}

// Follows the same steps as `simulate_from_increments`, starting from navigation states. The whole
// trajectory is converted before `spec` is looked at, so with a long list a wrong `spec` is
// reported late.
sim::SimulatedImuSequence simulate(py::object trajectory, py::object spec, py::object seed, py::object output,
                                   py::object options) {
    const auto states = object_list<NavState>(trajectory, "trajectory", "NavState");
    const cfg::ImuSpec& s = object_arg<cfg::ImuSpec>(spec, "spec", "ImuSpec");
    const auto o = effective_simulation_options(seed, output, options);
    return inertial_value(interruptible_without_gil([&] { return sim::simulate_imu_samples(states, s, o); }));
}

double bias_decay(py::object dt_s, py::object tau_s) {
    // Converted in its own statement because C++ leaves the evaluation order of function arguments
    // open. With both conversions inside the call, it would be unspecified whether a bad `dt_s` or
    // a bad `tau_s` is reported first.
    const double dt = f64_arg(dt_s, "dt_s");
    return inertial_value(cfg::gauss_markov_bias_decay(dt, f64_arg(tau_s, "tau_s")));
}

// By the documented formula, an instability of 2 with `dt_s` 1 and `tau_s` 2 gives 4 * (1 -
// exp(-1)), about 2.53. An infinite `tau_s` is a case of its own: the factor would shrink to 0
// there, while the documented result is 4 * 1 = 4.
double bias_variance_increment(py::object instability, py::object dt_s, py::object tau_s) {
    // The first two arguments get their own statements to fix the order of errors; the last can
    // stay inside the call, as nothing is left to compete with it.
    const double sigma = f64_arg(instability, "instability");
    const double dt = f64_arg(dt_s, "dt_s");
    return inertial_value(cfg::gauss_markov_bias_variance_increment(sigma, dt, f64_arg(tau_s, "tau_s")));
}

}  // namespace

void add_gauss_markov_bias_decay(py::module_& module) {
    add_function(module, "gauss_markov_bias_decay", &bias_decay, "gauss_markov_bias_decay(dt_s, tau_s)\n--\n\n",
                 py::arg("dt_s") = required_argument(), py::arg("tau_s") = required_argument());
}

void add_gauss_markov_bias_variance_increment(py::module_& module) {
    add_function(module, "gauss_markov_bias_variance_increment", &bias_variance_increment,
                 "gauss_markov_bias_variance_increment(instability, dt_s, tau_s)\n--\n\n"
                 "The variance a Gauss-Markov bias gains over `dt_s`: instability**2 * (1 - exp(-2 dt_s / tau_s)),\n"
                 "or instability**2 * dt_s for an infinite `tau_s`. An instability above about 1.3e154 has no\n"
                 "finite square: the result is then inf, or nan where the factor is 0 (`dt_s` 0).",
                 py::arg("instability") = required_argument(), py::arg("dt_s") = required_argument(),
                 py::arg("tau_s") = required_argument());
}

void add_true_imu_increment_between(py::module_& module) {
    add_function(module, "true_imu_increment_between", &true_increment,
                 "true_imu_increment_between(start, end)\n--\n\n", py::arg("start") = required_argument(),
                 py::arg("end") = required_argument());
}

void add_simulate_imu_samples_from_increments(py::module_& module) {
    // The default output must stay the form that `effective_simulation_options` treats as not
    // given. With another default, a call that passes `options` alone would be refused as a
    // conflict.
    add_function(module, "simulate_imu_samples_from_increments", &simulate_from_increments,
                 "simulate_imu_samples_from_increments(increments, spec, seed=None, output=..., options=None)\n--\n\n",
                 py::arg("increments") = required_argument(), py::arg("spec") = required_argument(),
                 py::arg("seed") = py::none(), py::arg("output") = default_simulation_output(),
                 py::arg("options") = py::none());
}

void add_simulate_imu_samples(py::module_& module) {
    // The default is built once, at registration, and the same Python object serves later calls
    // that leave `output` out.
    add_function(module, "simulate_imu_samples", &simulate,
                 "simulate_imu_samples(trajectory, spec, seed=None, output=..., options=None)\n--\n\n",
                 py::arg("trajectory") = required_argument(), py::arg("spec") = required_argument(),
                 py::arg("seed") = py::none(), py::arg("output") = default_simulation_output(),
                 py::arg("options") = py::none());
}

}  // namespace veldrian::bind::fusion
