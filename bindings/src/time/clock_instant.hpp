// The Python `ClockInstant` class (registered by the rinex_clock binding
// module): a scale-tagged core instant held exactly as the core stores it.
// Other binding modules hand instants to Python and take them back through
// these conversions.
#pragma once

#include <pybind11/pybind11.h>

#include <span>

#include "astro/time/model.hpp"

namespace veldrian::bind::rinex_clock {

namespace py = pybind11;

// The held value of a Python `ClockInstant`.
struct ClockInstant {
    veldrian_core::astro::time::model::Instant instant;
    friend bool operator==(const ClockInstant&, const ClockInstant&) = default;
};

// A new `ClockInstant` holding a copy of `instant`.
py::object clock_instant_to_py(const veldrian_core::astro::time::model::Instant& instant);

// A new list of new `ClockInstant` objects, in order.
py::list clock_instants_to_py(std::span<const veldrian_core::astro::time::model::Instant> instants);

// The core instant of a `ClockInstant` argument (copied); anything else
// raises the argument error naming `name`.
veldrian_core::astro::time::model::Instant clock_instant_arg(py::handle obj, const char* name);

}  // namespace veldrian::bind::rinex_clock
