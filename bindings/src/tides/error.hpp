// Tide errors in Python: the TideEvaluationError exception with `kind` and
// `details`, and the flat (key, value) text pairs that batch rows and
// correction tables carry instead.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error_conversion.hpp"
#include "tides/tide_error.hpp"

namespace veldrian::bind::tides {

namespace py = pybind11;

using DetailPairs = std::vector<std::pair<std::string, std::string>>;

// "invalid_input", "time_scale", "frame_transform", "sun_moon", "missing_input",
// "blq_parse", "blq_write".
std::string_view tide_error_kind(const veldrian_core::tides::TideError& error) noexcept;

// TideEvaluationError with the display text, `kind` and `details` set.
PendingError tide_err(const veldrian_core::tides::TideError& error);

DetailPairs tide_error_details(const veldrian_core::tides::TideError& error);

// The entries of a cause, into either form.
void set_coverage_details(py::dict& out, const veldrian_core::astro::time::eop::CoverageError& error);
void set_coverage_details(DetailPairs& out, const veldrian_core::astro::time::eop::CoverageError& error);
void set_frame_transform_details(py::dict& out, const veldrian_core::astro::frames::FrameTransformError& error);
void set_frame_transform_details(DetailPairs& out, const veldrian_core::astro::frames::FrameTransformError& error);
void set_sun_moon_details(py::dict& out, const veldrian_core::astro::bodies::sun_moon::SunMoonError& error);
void set_sun_moon_details(DetailPairs& out, const veldrian_core::astro::bodies::sun_moon::SunMoonError& error);

// A list of (str, str) tuples.
py::list detail_pairs_to_py(const DetailPairs& pairs);

}  // namespace veldrian::bind::tides
