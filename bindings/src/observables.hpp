// The `observables` binding module, registered from several files: the
// prediction functions and classes here, the velocity solve beside them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "error_conversion.hpp"
#include "id/id.hpp"
#include "observables/error.hpp"

namespace veldrian::bind::observables {

namespace py = pybind11;

// ValueError "invalid satellite token {:?}: {}".
veldrian_core::id::GnssSatelliteId parse_satellite(const std::string& token);

// SolveError for NoEphemeris and Ephemeris, ValueError otherwise, with the
// observables `detail`.
PendingError observables_error(const veldrian_core::observables::ObservablesError& error);

void register_velocity(py::module_& module);
void register_prediction(py::module_& module);

}  // namespace veldrian::bind::observables
