// The register functions of the binding modules, one per binding file.
// Start-up calls them in the fixed order of the table in lib.cpp.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

namespace py = pybind11;

using RegisterFn = void (*)(py::module_&);

// Binding modules that exist so far (each defined in bindings/src/<name>.cpp).

}  // namespace veldrian::bind
