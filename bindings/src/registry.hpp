// What every binding file shares with start-up: the register function type.
// Start-up calls the register functions in the fixed order of the table in
// lib.cpp.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

namespace py = pybind11;

using RegisterFn = void (*)(py::module_&);

// The register functions themselves are declared only where start-up calls
// them (lib.cpp): every binding file includes this header, so a list here
// would rebuild them all whenever a module is added.

}  // namespace veldrian::bind
