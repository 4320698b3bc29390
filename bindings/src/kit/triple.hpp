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

// As arg_f64_triple, but another length is the same TypeError naming the
// argument ("argument '<name>': expected a sequence of length 3 (got N)"),
// for constructors whose other wrong values of the argument already say so.
std::array<double, 3> arg_f64_triple_named(py::handle obj, const char* name);

}  // namespace veldrian::bind
