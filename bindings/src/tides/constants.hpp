// The StationTideConstants class, shared by the tides module and the PPP
// correction functions that take a step-2 table.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind::tides {

namespace py = pybind11;

// The class object, made on first use and kept for the process.
py::object station_tide_constants_type();

}  // namespace veldrian::bind::tides
