// Helpers for pybind11 classes that wrap core values.
//
// Usage, after `auto cls = add_class<Foo>(module, "Foo", doc);` (add_class
// already sets __module__ "veldrian._veldrian"; value_class_module is for a
// class made some other way):
//
//     no_constructor(cls);              // Foo() -> TypeError "No constructor defined for Foo"
//     value_equality(cls);              // == / != on the held value, unhashable
//     value_equality(cls, [](const Foo& v) { return std::hash<...>{}(...); });  // with a hash
//
// and for a parameter of that class:
//
//     const Foo& foo = value_from_py<Foo>(obj, "Foo");   // else the type-conversion error
//
// Classes without a comparison (identity equality and hashing) simply skip
// value_equality.
//
// Properties are read-only and hand out a copy of the held value each time:
// use def_property_readonly with a lambda returning by value, not
// def_readonly/def_readwrite (which return references into the instance
// for class-typed members, or add setters).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "kit/module.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// The module name every value and enumeration class reports.
inline constexpr const char* kValueClassModule = kClassModule;

// The tp_new of a class Python may not instantiate: TypeError "No
// constructor defined for <Name>".
PyObject* refuse_construction(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// The binding layer's type-conversion error: a TypeError whose message is
// "'{type of obj}' object cannot be converted to '{target}'". Throw it; the
// argument-conversion layer prefixes the parameter name.
py::type_error type_conversion_error(py::handle obj, std::string_view target);

// The qualified name of the object's type ("int", "NoneType", "ndarray").
std::string type_qualname(py::handle obj);

// Makes calling the class from Python raise TypeError "No constructor
// defined for <name>". Instances made by the binding code are unaffected.
void no_constructor(py::handle cls);

// Sets the class's __module__ to "veldrian._veldrian".
void value_class_module(py::handle cls);

// Sets the class's __hash__ to None, so instances are unhashable.
void make_unhashable(py::handle cls);

// `==` and `!=` comparing the held values with T's operator==; any other
// type of operand and every ordering give NotImplemented. Unhashable.
template <typename T, typename... Options>
void value_equality(py::class_<T, Options...>& cls) {
    cls.def(
        "__eq__",
        [](const T& self, py::handle other) -> py::object {
            if (!py::isinstance<T>(other)) {
                return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            }
            return py::bool_(self == other.cast<const T&>());
        },
        py::is_operator());
    cls.def(
        "__ne__",
        [](const T& self, py::handle other) -> py::object {
            if (!py::isinstance<T>(other)) {
                return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            }
            return py::bool_(!(self == other.cast<const T&>()));
        },
        py::is_operator());
    make_unhashable(cls);
}

// As above, with a hash of the held value.
template <typename T, typename... Options, typename Hash>
void value_equality(py::class_<T, Options...>& cls, Hash&& hash) {
    value_equality(cls);
    cls.def("__hash__", [hash = std::forward<Hash>(hash)](const T& self) -> std::int64_t {
        return static_cast<std::int64_t>(hash(self));
    });
}

// The held value of an instance of T; anything else raises the
// type-conversion error naming `class_name`.
template <typename T>
const T& value_from_py(py::handle obj, std::string_view class_name) {
    if (!py::isinstance<T>(obj)) {
        throw type_conversion_error(obj, class_name);
    }
    return obj.cast<const T&>();
}

}  // namespace veldrian::bind
