#include "kit/module.hpp"

#include "kit/internal_failure.hpp"
#include "kit/value_class.hpp"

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
        throw type_conversion_error(all, "PyList");
    }
    py::str item(name);
    if (PyList_Append(all, item.ptr()) != 0) {
        PyErr_Clear();
        throw InternalFailure("could not append __name__ to __all__");
    }
}

void set_class_module(py::handle cls) {
    if (PyObject_SetAttrString(cls.ptr(), "__module__", py::str(kClassModule).ptr()) != 0) {
        throw py::error_already_set();
    }
}

void add_object(py::module_& module, const char* name, py::handle object) {
    append_all(module, name);
    if (PyObject_SetAttrString(module.ptr(), name, object.ptr()) != 0) {
        throw py::error_already_set();
    }
}

}  // namespace veldrian::bind

namespace veldrian::bind {

void set_internal_failure(const char* message) { PyErr_SetString(PyExc_SystemError, message); }

void register_internal_failure_translator() {
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) {
                std::rethrow_exception(failure);
            }
        } catch (const InternalFailure& e) {
            set_internal_failure(e.what());
        }
    });
}

}  // namespace veldrian::bind
