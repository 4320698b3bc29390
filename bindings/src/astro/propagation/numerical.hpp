// The numerical-propagation part of the `propagation` binding module: the
// force and integrator selectors (astro/propagation/forces.cpp) and state
// propagation with its Ephemeris (astro/propagation/state.cpp).
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "astro/forces/force_model.hpp"
#include "astro/propagator/state_propagator.hpp"

namespace veldrian::bind {
struct PySpaceWeatherTable;
}

namespace veldrian::bind::propagation {

namespace py = pybind11;

py::object force_model_type();
py::object integrator_type();
py::object tide_system_type();

// An `integrator` argument: an `Integrator` member or the exact text "dp54"
// or "rk4"; another text is a ValueError, anything else the text
// conversion's TypeError.
veldrian_core::astro::propagator::IntegratorKind extract_integrator(py::handle value);
// A `force_model` argument: a `ForceModel` member or "two_body" or
// "two_body_j2"; 0 is two-body, 1 two-body plus J2.
std::int64_t extract_force_model(py::handle value);

// The propagator arguments that the numerical-propagation functions share,
// converted in their signature order: integrator, the five step options,
// max_steps, mu_km3_s2, drag and space_weather_table (each naming itself on
// failure). The drag and table objects are borrowed from the call's
// arguments.
struct NumericalArgs {
    veldrian_core::astro::propagator::IntegratorKind integrator;
    veldrian_core::astro::integrators::IntegratorOptions options;
    std::optional<double> mu_km3_s2;
    const veldrian_core::astro::forces::DragParameters* drag = nullptr;
    const PySpaceWeatherTable* table = nullptr;
};
NumericalArgs numerical_args(py::handle integrator, py::handle abs_tol, py::handle rel_tol, py::handle initial_step,
                             py::handle min_step, py::handle max_step, py::handle max_steps, py::handle mu,
                             py::handle drag, py::handle table);
// The five step options and the step budget, in that order, each naming
// itself on failure.
veldrian_core::astro::integrators::IntegratorOptions integrator_options_args(py::handle abs_tol, py::handle rel_tol,
                                                                             py::handle initial_step,
                                                                             py::handle min_step, py::handle max_step,
                                                                             py::handle max_steps);
// The gravity of a `ForceModel` member (0 two-body, 1 two-body plus J2) with
// mu or the Earth's.
veldrian_core::astro::propagator::ForceModelKind force_of_member(std::int64_t member, std::optional<double> mu_km3_s2);
// The propagator as every numerical-propagation function fills it: drag,
// force, the options as given, the initial state and, with a table, its
// space-weather source under the table's drag policy.
veldrian_core::astro::propagator::StatePropagator numerical_propagator(
    const NumericalArgs& args, veldrian_core::astro::propagator::ForceModelKind force,
    const veldrian_core::astro::state::CartesianState& initial);

// Three finite doubles from values already read from Python: ValueError
// "{name} must have length 3" or "{name} must contain only finite values".
std::array<double, 3> vec3_from_vec(const std::string& name, const std::vector<double>& values);

void add_tide_system(py::module_& module);
void add_force_model(py::module_& module);
void add_solar_radiation_pressure(py::module_& module);
void add_force_model_components(py::module_& module);
void add_force_model_kind(py::module_& module);
void add_integrator(py::module_& module);
void add_ephemeris(py::module_& module);
void add_propagate_state(py::module_& module);

}  // namespace veldrian::bind::propagation
