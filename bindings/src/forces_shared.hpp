// Pieces of the forces module shared between its binding files.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <expected>

#include "astro/propagation_error.hpp"

namespace veldrian::bind {

namespace py = pybind11;

void add_drag_classes(py::module_& module);
void add_force_functions(py::module_& module);

// A (3,) float64 array of an acceleration, or ValueError with the error's
// display text.
py::object acceleration_to_py(
    const std::expected<std::array<double, 3>, veldrian_core::astro::error::PropagationError>& result);

}  // namespace veldrian::bind
