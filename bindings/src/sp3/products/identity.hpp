// The merge-input identity function of the `products` module.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind::products {

void register_merge_input_identity(pybind11::module_& module);  // sp3_merge_input_identity

}  // namespace veldrian::bind::products
