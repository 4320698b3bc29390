#include "kit/uninitialised.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "kit/memory_errors.hpp"
#include "kit/module.hpp"

namespace veldrian::bind {

namespace {

// pybind11 calls a class's own allocator when a value is read from an
// instance that holds none; only an instance whose constructor never ran
// holds none (the bindings build values with py::init or by casting, never
// in place), so the allocation is the place to refuse.
void* refuse_uninitialised(std::size_t) { throw py::type_error("the object has not been initialised"); }

// pybind11 makes the instance of every value it hands to Python through
// the type's tp_alloc and uses the result unchecked: out of memory, that
// is a null read. From C++ the failure is thrown instead, and reaches
// Python as the call's MemoryError naming the class.
PyObject* alloc_or_throw(PyTypeObject* type, Py_ssize_t items) {
    PyObject* made = PyType_GenericAlloc(type, items);
    if (made == nullptr) {
        PyErr_Clear();
        note_shortage("a new %s does not fit in memory", short_type_name(type));
        throw std::bad_alloc();
    }
    return made;
}

// The MemoryError of `Cls(...)` whose instance could not be made: no
// guarded call is in progress yet, the class is the call.
PyObject* no_memory_for_instance(PyTypeObject* type) {
    char text[256];
    std::snprintf(text, sizeof text, "%s: a new %s does not fit in memory", short_type_name(type), short_type_name(type));
    PyErr_SetString(PyExc_MemoryError, text);
    return nullptr;
}

// The class's tp_new, called from C where nothing may be thrown: the same
// empty instance as pybind11's, with a failed allocation reported.
PyObject* new_instance(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = PyType_GenericAlloc(type, 0);
    if (self == nullptr) {
        PyErr_Clear();
        return no_memory_for_instance(type);
    }
    auto* inst = reinterpret_cast<py::detail::instance*>(self);
    try {
        inst->allocate_layout();
    } catch (const std::bad_alloc&) {
        // An empty simple layout, so that releasing the instance frees nothing.
        inst->simple_layout = true;
        inst->simple_value_holder[0] = nullptr;
        inst->simple_holder_constructed = false;
        inst->simple_instance_registered = false;
        Py_DECREF(self);
        return no_memory_for_instance(type);
    }
    return self;
}

// `Cls.__new__`, for a class whose tp_new is new_instance: the
// interpreter's own wrapper of a tp_new (the one `object.__new__` uses),
// bound to the class. Without it the lookup reaches pybind11's base class,
// whose wrapper refuses a class with another tp_new as "not safe"; with it
// `Cls.__new__(Cls)` makes the empty instance that every use refuses.
void bind_new_wrapper(PyTypeObject* type) {
    PyObject* object_new = PyDict_GetItemString(PyBaseObject_Type.tp_dict, "__new__");  // borrowed
    if (object_new == nullptr || !PyCFunction_Check(object_new)) return;
    PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(object_new)->m_ml;
    PyObject* wrapper = PyCFunction_NewEx(def, reinterpret_cast<PyObject*>(type), nullptr);
    if (wrapper == nullptr || PyDict_SetItemString(type->tp_dict, "__new__", wrapper) != 0) PyErr_Clear();
    Py_XDECREF(wrapper);
}

bool in_this_module(PyTypeObject* type) {
    PyObject* name = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__");
    if (name == nullptr) {
        PyErr_Clear();
        return false;
    }
    const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8(name) : nullptr;
    const bool ours = text != nullptr && std::strcmp(text, kClassModule) == 0;
    if (text == nullptr) PyErr_Clear();
    Py_DECREF(name);
    return ours;
}

}  // namespace

void guard_uninitialised_instances() {
    py::detail::with_internals([](py::detail::internals& internals) {
        for (auto& [type, infos] : internals.registered_types_py) {
            if (!in_this_module(type)) continue;
            for (py::detail::type_info* info : infos) info->operator_new = &refuse_uninitialised;
            if (type->tp_alloc == &PyType_GenericAlloc) type->tp_alloc = &alloc_or_throw;
            if (type->tp_new == &py::detail::pybind11_object_new) {
                type->tp_new = &new_instance;
                bind_new_wrapper(type);
            }
            PyType_Modified(type);
        }
    });
}

}  // namespace veldrian::bind
