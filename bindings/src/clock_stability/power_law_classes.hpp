// The power-law noise part of the `clock_stability` binding module, added
// by its registration in its places among the Allan-family names.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind::clock_stability {

void register_power_law_classes(pybind11::module_& module);
void register_power_law_functions(pybind11::module_& module);

}  // namespace veldrian::bind::clock_stability
