// The `PcMethod` enumeration class of the conjunction module, shared by the
// modules whose functions take a probability method.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

pybind11::object pc_method_type();

}  // namespace veldrian::bind
