// The plain dictionaries that carry pass-search and look-angle failures as
// data: {"kind": ..., "fields": {...}}, without the message text. The
// fleet methods of the propagation module and the coverage grid's
// `cell_error` return them. Builders need the interpreter lock.
#pragma once

#include <pybind11/pybind11.h>

#include "astro/frames/errors.hpp"
#include "astro/passes/look_angles.hpp"
#include "astro/sgp4/satellite.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// "invalid_input" {"field", "reason"} or "ut1_outside_coverage" {"reason":
// "before_coverage" / "after_coverage"}.
py::dict pass_error_detail(const veldrian_core::astro::passes::PassError& error);

// "invalid_input" {"field", "reason"}, "init" / "propagate" {"cause": SGP4
// error value}, "frame_transform" {"cause": frame error value}.
py::dict look_angle_error_detail(const veldrian_core::astro::passes::LookAngleError& error);

// The SGP4 error value: "invalid_input" {"field", "kind"},
// "non_finite_output" {"field"}, "invalid_tle" {"message"}, "sgp4"
// {"code"}, "resonance_step_budget" {"budget"}.
py::dict sgp4_error_value(const veldrian_core::astro::sgp4::Error& error);

// The frame error value: "invalid_input" {"field", "reason"} or
// "ut1_outside_coverage" {"reason"}.
py::dict frame_error_value(const veldrian_core::astro::frames::FrameTransformError& error);

}  // namespace veldrian::bind
