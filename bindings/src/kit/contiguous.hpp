// A one-dimensional float64 array argument copied into a vector, refusing a
// strided (non-contiguous) view with ValueError "{name} must be contiguous:
// The given array is not contiguous". Wrong types are the argument error of
// f64_view1.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace veldrian::bind {

std::vector<double> contiguous_f64_copy(pybind11::handle obj, const char* name);

}  // namespace veldrian::bind
