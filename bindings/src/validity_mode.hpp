#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

namespace py = pybind11;

// Adds the ValidityMode class to the module (start-up, after class 51).
void add_validity_mode(py::module_& module);

}  // namespace veldrian::bind
