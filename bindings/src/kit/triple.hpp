// Three numbers from any Python sequence (list, tuple, one-dimensional
// array): a position or velocity argument.
#pragma once

#include <pybind11/pybind11.h>

#include <array>

namespace veldrian::bind {

namespace py = pybind11;

// TypeError naming the argument for a non-sequence or a non-number item;
// ValueError "expected a sequence of length 3 (got N)" for another length.
std::array<double, 3> arg_f64_triple(py::handle obj, const char* name);

}  // namespace veldrian::bind
