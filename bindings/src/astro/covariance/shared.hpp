// What the covariance, relative-motion and conjunction binding modules (and
// the later covariance-propagation ones) share: their error conversions, the
// frame argument reader, the Python `CartesianState` argument and small
// matrix outputs.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>

#include "astro/covariance/checks.hpp"
#include "astro/covariance/covariance6.hpp"
#include "astro/covariance/rtn.hpp"
#include "astro/math/least_squares.hpp"
#include "astro/propagator/covariance_transport.hpp"
#include "astro/state.hpp"
#include "error_conversion.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// ValueError: "zero position vector", "position and velocity are parallel"
// or "invalid input for {field}: {reason}".
PendingError to_rtn_err(const veldrian_core::astro::covariance::RtnFrameError& error);

// A least-squares covariance error: rank deficiency as SolveError, invalid
// input as ValueError, each with the error's text.
PendingError to_covariance_err(const veldrian_core::astro::math::least_squares::SolveError& error);

// ValueError with the variant identifier ("NotPositiveSemidefinite").
PendingError to_covariance6_variant_err(veldrian_core::astro::covariance::Covariance6Error error);

// The `CovarianceFrame` enumeration class.
py::object covariance_frame_type();

// A `CovarianceFrame` member, or exactly "inertial" / "rtn"; another text is
// a ValueError, anything else the TypeError of a text argument named `name`.
veldrian_core::astro::covariance::CovarianceFrame extract_covariance_frame(py::handle obj, const char* name);

// The state held by a Python `CartesianState` (argument `name`).
const veldrian_core::astro::state::CartesianState& cartesian_state_arg(py::handle obj, const char* name);

// New (3, 3) and (6, 6) float64 arrays, row by row.
py::object matrix3_to_array(const std::array<std::array<double, 3>, 3>& m);
py::object matrix6_to_array(const veldrian_core::astro::covariance::Matrix6& m);

// The module's functions, in their registration order (covariance module).
void add_covariance_functions(py::module_& module);

// `ProcessNoise`, `CovarianceNode` and `CovarianceEphemeris`, then the
// function `propagate_covariance` (astro/covariance/propagation.cpp).
void add_covariance_propagation_classes(py::module_& module);
void add_propagate_covariance(py::module_& module);

// A `ProcessNoise` argument, `None` meaning none; another type is the
// TypeError naming `name`.
std::optional<veldrian_core::astro::propagator::ProcessNoise> process_noise_arg(py::handle obj, const char* name);

}  // namespace veldrian::bind
