// The `SolveError` of a failed element-set fit and its `detail`
// dictionaries: the fit error, then the SGP4, solver, numeric-backend or
// TLE error nested in it under "cause".
#pragma once

#include <pybind11/pybind11.h>

#include "astro/sgp4/satellite.hpp"
#include "error_conversion.hpp"
#include "sgp4_fit/fit.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// A SolveError with the error's text and `detail` set; a Python error met
// while building the dictionary is returned in its place (lock held).
PendingError tle_fit_error(veldrian_core::astro::sgp4::fit::TleFitError error);

// Each throws py::error_already_set with the first failed insertion.
py::dict tle_fit_detail(veldrian_core::astro::sgp4::fit::TleFitError error);
py::dict sgp4_detail(const veldrian_core::astro::sgp4::Error& error);
// A new dictionary holding "family", "kind" and "message" in that order.
py::dict detail(const char* family, const char* kind, const std::string& message);
// `value` under `key` and its bit pattern under `key` + "_bits".
void float_field(py::dict& dictionary, const char* key, double value);

}  // namespace veldrian::bind
