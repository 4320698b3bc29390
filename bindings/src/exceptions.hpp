// The module's exception classes: one process-wide class object each,
// created by its accessor on first use and never released.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

namespace py = pybind11;

// Start-up body steps: exception classes 1 to 51, then 52 to 58, each
// obtained, its start-up presets set to None, and added under its short name.
void add_exception_classes_first(py::module_& module);
void add_exception_classes_second(py::module_& module);

// Accessors (new references). Those of the classes built with `type` can
// fail with the Python error raised while building them (thrown as
// py::error_already_set).
py::object terrain_error_type();
py::object bias_error_type();

}  // namespace veldrian::bind
