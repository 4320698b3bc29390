// The value classes of the `geofence` binding module (uncertainties,
// estimates, options, hysteresis, events and the two enumerations) and the
// argument conversions that the `Geofence` class uses.
#pragma once

#include <pybind11/pybind11.h>

#include <span>
#include <vector>

#include "error_conversion.hpp"
#include "geofence/geofence.hpp"

namespace veldrian::bind::geofence_values {

namespace py = pybind11;
namespace gf = veldrian_core::geofence;

// Adds, in this order, GeofenceProbabilityMethod, GeofenceProbabilityOptions,
// GeofencePositionUncertainty, GeofencePositionEstimate,
// GeofenceProbabilityHysteresis, GeofenceCrossingKind and
// GeofenceCrossingEvent.
void add_value_classes(py::module_& module);

// GeofenceError with the core display text.
PendingError to_geofence_err(const gf::GeofenceError& error);

// The core position of a `Wgs84Geodetic` argument (TypeError naming
// `name`, ValueError for a position the core refuses).
gf::Wgs84Geodetic position_arg(py::handle obj, const char* name);

const gf::PositionUncertainty& uncertainty_arg(py::handle obj, const char* name);

// The method of a `GeofenceProbabilityOptions` argument; None gives
// BOUNDARY_NORMAL.
gf::ProbabilityMethod method_from_options(py::handle options);

// (enter_confidence, leave_confidence) of a `GeofenceProbabilityHysteresis`.
std::pair<double, double> hysteresis_arg(py::handle obj);

// The estimates of a sequence of `GeofencePositionEstimate` objects.
std::vector<gf::PositionEstimate> estimates_arg(py::handle obj, const char* name);


}  // namespace veldrian::bind::geofence_values
