// The OceanLoadingBlq class: a station's ocean-loading coefficients crossing
// the binding boundary. Registered by the PPP corrections module; the tides
// module's options and BLQ classes take and return it.
#pragma once

#include <pybind11/pybind11.h>

#include "tides/ocean.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// Adds the class to the module.
void add_ocean_loading_blq_class(py::module_& module);

// A new instance holding a copy of `value`.
py::object ocean_loading_blq_to_py(const veldrian_core::tides::ocean::OceanLoadingBlq& value);

// The held coefficients of an instance; anything else is the
// type-conversion error naming the class.
const veldrian_core::tides::ocean::OceanLoadingBlq& ocean_loading_blq_from_py(py::handle obj);

}  // namespace veldrian::bind
