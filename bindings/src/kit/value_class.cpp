/*
 * Changes to a Python class's type slots and attributes, and the TypeErrors that go with them.
 * no_constructor installs refuse_construction as the class's tp_new, and type_conversion_error
 * builds its message from type_qualname.
 */
#include "kit/value_class.hpp"

#include <string>

namespace veldrian::bind {

PyObject* refuse_construction(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* name = PyType_GetName(type);
    if (name == nullptr) {
        return nullptr;
    }
    PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name);
    // Safe to release here: PyErr_Format has already put the name's text into the message.
    Py_DECREF(name);
    return nullptr;
}

std::string type_qualname(py::handle obj) {
    std::string type_name = "object";
    if (PyObject* qualname = PyType_GetQualName(Py_TYPE(obj.ptr())); qualname != nullptr) {
        if (const char* text = PyUnicode_AsUTF8(qualname); text != nullptr) {
            type_name = text;
        }
        Py_DECREF(qualname);
    }
    // A failed name lookup leaves a Python error set; dropping it lets the caller raise its own,
    // with "object" as the name.
    PyErr_Clear();
    return type_name;
}

py::type_error type_conversion_error(py::handle obj, std::string_view target) {
    return py::type_error("'" + type_qualname(obj) + "' object cannot be converted to '" + std::string(target) +
                          "'");
}

void no_constructor(py::handle cls) {
    // The slot rather than an __init__: the refusal comes before anything
    // is allocated, and instances made by the binding code never pass here.
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    type->tp_new = &refuse_construction;
    PyType_Modified(type);
}

void value_class_module(py::handle cls) { set_class_module(cls); }

void make_unhashable(py::handle cls) {
    if (PyObject_SetAttrString(cls.ptr(), "__hash__", Py_None) != 0) {
        throw py::error_already_set();
    }
}

}  // namespace veldrian::bind
