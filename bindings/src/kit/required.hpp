// Required parameters of functions bound with pybind11. A missing required
// argument must be the binding layer's argument error naming it, like any
// other refused argument, not pybind11's overload-resolution text; so a
// required parameter takes a private marker object as its default, and its
// conversion refuses the marker first:
//
//   add_function(module, "f", &f, doc, py::arg("x") = required_argument());
//   double f(py::object x) { require_argument(x, "x"); return arg_f64(x, "x"); }
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

namespace py = pybind11;

// The marker: one private object for the whole module.
py::object required_argument();

// Raises TypeError "argument '<name>': missing required argument" when
// `obj` is the marker.
void require_argument(py::handle obj, const char* name);

}  // namespace veldrian::bind
