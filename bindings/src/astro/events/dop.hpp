// The Python `Dop` class of the `events` module: the five DOP scalars and
// the per-clock time DOPs, handed out by every solution carrying a DOP.
#pragma once

#include <pybind11/pybind11.h>

#include "dop/dop.hpp"

namespace veldrian::bind {

namespace py = pybind11;

void add_dop_class(py::module_& module);

// A new `Dop` from a core DOP value (its per-system list in the same order).
py::object dop_to_py(const veldrian_core::dop::Dop& dop);

}  // namespace veldrian::bind
