// The enumeration classes of the RTK surface, shared by its binding files.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind::rtk {

namespace py = pybind11;

// IntegerStatus: FIXED 0, NOT_FIXED 1 (the core status values).
py::object integer_status_type();
// RtkStochasticModel: SIMPLE 0, RTKLIB 1, with `label`.
py::object stochastic_model_type();

}  // namespace veldrian::bind::rtk
