// Instances that Python made without their constructor.
//
// `Cls.__new__(Cls)` is plain Python: it gives an instance whose C++ value
// was never built. pybind11 would hand the first method, property or
// argument conversion that reads it a freshly allocated, unconstructed
// value, and the call would read garbage. The module body calls
// guard_uninitialised_instances once, after every class is registered:
// from then on such a use raises TypeError "the object has not been
// initialised" instead.
//
// The same walk makes an instance that cannot be allocated a MemoryError:
// pybind11 would read the null result.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

namespace py = pybind11;

// Guards every pybind11 class whose __module__ is "veldrian._veldrian".
void guard_uninitialised_instances();

}  // namespace veldrian::bind
