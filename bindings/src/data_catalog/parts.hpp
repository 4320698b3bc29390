// The parts of the `data_catalog` binding module kept in files of their
// own; register_data_catalog adds them at their places in the module order.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

namespace py = pybind11;

// Terrain tile and space-weather names, functions 19 to 32 of the module.
void add_data_catalog_terrain(py::module_& module);
// `data_predicted_day_offset`, function 13 of the module.
void add_data_catalog_schedule_head(py::module_& module);
// Ultra-rapid issues, schedules and listings, functions 33 to 43.
void add_data_catalog_schedules(py::module_& module);

}  // namespace veldrian::bind
