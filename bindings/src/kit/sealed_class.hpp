// Value classes that are sealed: not subclassable (add `py::is_final()` when
// the class is made), without an attribute dictionary (pybind11's default)
// and without weak references, which pybind11 otherwise grants every
// instance. Call `no_weak_references` right after the class is created,
// before any instance exists.
#pragma once

#include <pybind11/pybind11.h>

namespace veldrian::bind {

namespace py = pybind11;

// `weakref.ref(instance)` then raises TypeError "cannot create weak
// reference to '<Name>' object".
void no_weak_references(py::handle cls);

}  // namespace veldrian::bind
