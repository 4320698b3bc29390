#include "kit/uninitialised.hpp"

#include <cstddef>
#include <cstring>

#include "kit/module.hpp"

namespace veldrian::bind {

namespace {

// pybind11 calls a class's own allocator when a value is read from an
// instance that holds none; only an instance whose constructor never ran
// holds none (the bindings build values with py::init or by casting, never
// in place), so the allocation is the place to refuse.
void* refuse_uninitialised(std::size_t) { throw py::type_error("the object has not been initialised"); }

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
            for (py::detail::type_info* info : infos) {
                info->operator_new = &refuse_uninitialised;
            }
        }
    });
}

}  // namespace veldrian::bind
