// TEMPORARY scaffolding, replaced by the full exception tree.
#include "exceptions.hpp"
#include "kit/module.hpp"
namespace veldrian::bind {
void add_exception_classes_first(py::module_&) {}
void add_exception_classes_second(py::module_&) {}
py::object terrain_error_type() { return py::reinterpret_borrow<py::object>(PyExc_ValueError); }
py::object bias_error_type() { return py::reinterpret_borrow<py::object>(PyExc_ValueError); }
void add_validity_mode(py::module_&) {}
}
