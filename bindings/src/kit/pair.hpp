// Two numbers given as a tuple: a two-part value such as a Julian date
// (whole, fraction).
#pragma once

#include <pybind11/pybind11.h>

#include <array>

namespace veldrian::bind {

namespace py = pybind11;

// A tuple of exactly two numbers; anything else (a list included) is the
// TypeError naming the argument.
std::array<double, 2> arg_f64_pair_tuple(py::handle obj, const char* name);

}  // namespace veldrian::bind
