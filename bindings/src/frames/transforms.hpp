// The frame-transform half of the `frames` binding module: the result class
// `FrameStates`, the batch transforms and geodetic conversions, and the
// Earth-orientation readings of an instant that the `Instant` class exposes.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

namespace veldrian::bind {

namespace py = pybind11;

// Adds the class `FrameStates` (after `Ut1Coverage` in the registration order).
void register_frames_classes(py::module_& module);

// Adds `teme_to_gcrs`, `gcrs_to_itrs`, `itrs_to_gcrs`, `geodetic_to_ecef`
// and `ecef_to_geodetic`, in that order (after `timescale_offset_at`).
void register_frames_functions(py::module_& module);

// Earth-orientation readings of a UTC instant given as Unix microseconds, for
// the members of the Python `Instant` class. Each resolves the time scales
// first; every failure raises ValueError with the core text.
double instant_gmst_radians(std::int64_t unix_us);                // gmst_radians()
double instant_gast_radians(std::int64_t unix_us);                // gast_radians()
py::tuple instant_nutation_angles(std::int64_t unix_us);          // nutation_angles() -> (dpsi, deps)
py::object instant_nutation_matrix(std::int64_t unix_us);         // nutation_matrix() -> (3, 3)
py::object instant_precession_matrix(std::int64_t unix_us);       // precession_matrix() -> (3, 3)
double instant_mean_obliquity_radians(std::int64_t unix_us);      // mean_obliquity_radians property

}  // namespace veldrian::bind
