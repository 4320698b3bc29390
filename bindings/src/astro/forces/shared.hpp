// Pieces of the forces module shared between its binding files.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <expected>

#include "astro/forces/drag.hpp"
#include "astro/propagation_error.hpp"

namespace veldrian::bind {

namespace py = pybind11;

void add_drag_classes(py::module_& module);
void add_force_functions(py::module_& module);
void add_decay_estimate_class(py::module_& module);
void add_estimate_decay(py::module_& module);

struct PySpaceWeatherTable;
// The drag source of a Python table: the shared core table, with its drag
// policy unless that is the default one.
veldrian_core::astro::forces::SpaceWeatherSource table_source(const PySpaceWeatherTable& table);

// A (3,) float64 array of an acceleration, or ValueError with the error's
// display text.
py::object acceleration_to_py(
    const std::expected<std::array<double, 3>, veldrian_core::astro::error::PropagationError>& result);

}  // namespace veldrian::bind
