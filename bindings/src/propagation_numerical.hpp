// The numerical-propagation part of the `propagation` binding module: the
// force and integrator selectors (propagation_forces.cpp) and state
// propagation with its Ephemeris (propagation_state.cpp).
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <string>
#include <vector>

#include "astro/forces/force_model.hpp"
#include "astro/propagator/state_propagator.hpp"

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
