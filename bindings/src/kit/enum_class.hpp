// Enumeration classes: small immutable Python classes whose members are
// class attributes, built from a type specification rather than Python's
// `enum`.
//
// What every class made here has:
//   - `__module__` "veldrian._veldrian", `__qualname__` the short name;
//   - one instance per member, created with the class and kept in the class
//     dictionary, so `Cls.MEMBER is Cls.MEMBER`;
//   - repr (and, through the default, str) "Cls.MEMBER"; `int(member)` is
//     its value;
//   - `==`/`!=` against members of the same class and against any object
//     that converts to a signed 64-bit integer (int, bool, __index__);
//     everything else, and every ordering, is NotImplemented;
//   - unhashable unless `hash` is given; not subclassable; calling the
//     class raises TypeError "No constructor defined for <Name>".
//
// Usage, once per class (the cell keeps the class for the process):
//
//   constexpr EnumMember kMembers[] = {{"STRICT", 0}, {"PERMISSIVE", 1}};
//   py::object validity_mode_type() {
//       static EnumClassCell cell;
//       return cell.get({.name = "ValidityMode", .doc = "...", .members = kMembers});
//   }
//   add_object(module, "ValidityMode", validity_mode_type());
//
//   // Python -> core: only an instance of the class is accepted.
//   auto v = enum_value_from_py(validity_mode_type(), arg);
//   // core -> Python: the member object of a value.
//   py::object m = enum_member(validity_mode_type(), 1);
//
// Extra methods and properties take static, null-terminated PyMethodDef /
// PyGetSetDef arrays; inside them `enum_value(self)` reads the value.
#pragma once

#include "kit/internal_failure.hpp"
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <span>
#include <string_view>

namespace veldrian::bind {

namespace py = pybind11;

struct EnumMember {
    const char* name;  // upper-case member name, e.g. "STRICT"
    std::int64_t value;
};

struct EnumClassSpec {
    const char* name = nullptr;          // short class name
    const char* doc = nullptr;           // __doc__; nullptr leaves it None
    std::span<const EnumMember> members; // class attributes, in this order
    // Hash of a member from its value; nullptr makes the class unhashable.
    Py_hash_t (*hash)(std::int64_t value) = nullptr;
    PyMethodDef* methods = nullptr;      // static storage, null-terminated
    PyGetSetDef* getset = nullptr;       // static storage, null-terminated
};

// Builds a new enumeration class. Throws py::error_already_set.
py::object make_enum_class(const EnumClassSpec& spec);

// A process-wide one-time cell for one enumeration class: the first class
// stored wins and is never released.
class EnumClassCell {
public:
    py::object get(const EnumClassSpec& spec);

private:
    PyObject* type_ = nullptr;
};

// True when `obj` is a member of the enumeration class `cls`.
bool enum_is_instance(py::handle cls, py::handle obj);

// The value of an enumeration instance (any class made here).
std::int64_t enum_value(py::handle obj);

// The value of `obj` if it is a member of `cls`; anything else (None and
// plain integers included) throws py::type_error with the type-conversion
// message "'<type>' object cannot be converted to '<Name>'".
std::int64_t enum_value_from_py(py::handle cls, py::handle obj);

// The member object of `cls` with `value` (a new reference). A value
// without a member is a fault of the caller and throws InternalFailure.
py::object enum_member(py::handle cls, std::int64_t value);

// A new instance of `cls` holding the member's value: equal to the member
// but not the same object (what a property that reads a stored value
// returns). A value without a member throws InternalFailure.
py::object enum_new_instance(py::handle cls, std::int64_t value);

// A getter for a PyGetSetDef entry: the text `Label` gives for the
// member's value, as a str. It runs inside the interpreter's attribute
// machinery, so nothing escapes as a C++ exception: a Python error is
// restored, any other becomes the error the kit maps it to.
template <std::string_view (*Label)(std::int64_t)>
PyObject* enum_label_getter(PyObject* self, void*) {
    try {
        const std::string_view text = Label(enum_value(self));
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

}  // namespace veldrian::bind
