// Pieces of the `bias` binding module that live in their own files: the
// lookup outcome class and the lookup methods of BiasSet.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "bias/model.hpp"

namespace veldrian::bind::bias_classes {

namespace py = pybind11;

// Mantissa with `digits` decimals (the shortest that reads back when
// negative), a lower-case e and a plain exponent: 1.234500e-9, 1.5e-9.
std::string scientific(double value, int digits);

// The four lookup methods of BiasSet.
void add_lookup_methods(py::class_<veldrian_core::bias::BiasSet>& cls);

// The BiasLookup class.
void add_bias_lookup(py::module_& module);

}  // namespace veldrian::bind::bias_classes
