// What the `frames` binding module offers other binding modules: the Python
// `TimeScale` class and its conversions, and the epoch/position length check
// shared by the frame functions.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

#include "astro/time/time_scale.hpp"
#include "astro/time/utc_instant.hpp"

namespace veldrian::bind::frames {

namespace py = pybind11;

// The `TimeScale` enumeration class (created once).
py::object time_scale_type();

// The core scale of a `TimeScale` member; anything else raises the
// type-conversion error (wrap in arg_convert to label it).
veldrian_core::astro::time::TimeScale time_scale_from_py(py::handle obj);

// The member for a core scale.
py::object time_scale_to_py(veldrian_core::astro::time::TimeScale scale);

// The UTC instant of an `Instant` argument; anything else is the argument
// error naming `name`.
veldrian_core::astro::passes::UtcInstant instant_arg(py::handle obj, const char* name);

// ValueError "positions ({}) and epochs ({}) must have the same length"
// unless the counts are equal.
void check_lengths(std::size_t positions, std::size_t epochs);

}  // namespace veldrian::bind::frames
