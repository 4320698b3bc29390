// Geodetic latitudes given in radians (and, below, in degrees). One rule
// judges every call and every value class that takes one: a latitude beyond a pole, |lat| > pi/2 (most often degrees
// handed to a radian argument), is refused with ValueError
// "{name} must be in [-pi/2, pi/2]: {value}", the reason the frame checks
// give. Finiteness is left to each call, several of which answer NaN for a
// NaN latitude.
#pragma once

#include <pybind11/pybind11.h>

#include <cmath>

namespace veldrian::bind {

namespace py = pybind11;

// The double nearest pi/2: the bound itself, the pole, is accepted.
inline constexpr double kPoleLatitudeRad = 1.5707963267948966;

// Whether a latitude in degrees lies beyond a pole (NaN does not).
inline bool beyond_pole_deg(double value) { return std::fabs(value) > 90.0; }

// Whether a latitude in radians lies beyond a pole (NaN does not).
inline bool beyond_pole_rad(double value) { return std::fabs(value) > kPoleLatitudeRad; }

// The argument converted as a float, then judged.
double arg_latitude_rad(py::handle obj, const char* name);

// The rule alone. `row`, when not negative, names the row of an array
// argument ("points_rad[3] latitude must be in ...").
void require_latitude_rad(double value, const char* name, long long row = -1);

// The same rule for a latitude in degrees, which the value classes that
// hold one apply when built: "{name} must be in [-90, 90]: {value}".
void require_latitude_deg(double value, const char* name);
double arg_latitude_deg(py::handle obj, const char* name);

}  // namespace veldrian::bind
