#include "kit/module.hpp"

#include "kit/internal_failure.hpp"

namespace veldrian::bind {

void append_all(py::module_& module, const char* name) {
    PyObject* dict = PyModule_GetDict(module.ptr());
    PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
    if (all == nullptr) {
        py::list fresh;
        if (PyDict_SetItemString(dict, "__all__", fresh.ptr()) != 0) {
            throw py::error_already_set();
        }
        all = fresh.ptr();
    } else if (!PyList_Check(all)) {
        throw py::type_error("'" + std::string(Py_TYPE(all)->tp_name) + "' object cannot be converted to 'PyList'");
    }
    py::str item(name);
    if (PyList_Append(all, item.ptr()) != 0) {
        PyErr_Clear();
        throw InternalFailure("could not append __name__ to __all__");
    }
}

void add_object(py::module_& module, const char* name, py::handle object) {
    append_all(module, name);
    if (PyObject_SetAttrString(module.ptr(), name, object.ptr()) != 0) {
        throw py::error_already_set();
    }
}

}  // namespace veldrian::bind
