// The slant-delay surface of the `ionex` binding module: the policy and
// request classes, the six methods of `Ionex` and their module twins.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "ionex/grid.hpp"

namespace veldrian::bind::ionex_slant {

namespace py = pybind11;

void register_slant_policy(py::module_& module);
void register_slant_request(py::module_& module);
void register_instant_slant_request(py::module_& module);

// The six slant methods of the `Ionex` class.
void add_slant_methods(py::class_<veldrian_core::ionex::grid::Ionex, std::shared_ptr<veldrian_core::ionex::grid::Ionex>>& cls);

// The six module functions, in the module's order.
void add_slant_functions(py::module_& module);

}  // namespace veldrian::bind::ionex_slant
