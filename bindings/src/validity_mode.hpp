// The ValidityMode class: the Python face of the UT1 coverage policy.
#pragma once

#include <pybind11/pybind11.h>

#include "astro/time/eop/validity_mode.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// The class object, made on first use and kept for the process.
py::object validity_mode_type();

// Adds the ValidityMode class to the module (start-up, after class 51).
void add_validity_mode(py::module_& module);

// Reads a policy argument: only a ValidityMode member is accepted; anything
// else (None and plain integers included) throws py::type_error
// "'<type>' object cannot be converted to 'ValidityMode'", which the
// argument kit reports against the parameter's name. A function whose
// policy parameter is omitted uses Strict itself.
veldrian_core::astro::time::eop::ValidityMode validity_mode_from_py(py::handle obj);

// The member for a core policy.
py::object validity_mode_to_py(veldrian_core::astro::time::eop::ValidityMode mode);

}  // namespace veldrian::bind
