#include "kit/module.hpp"

#include <new>
#include <stdexcept>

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
        } catch (const py::cast_error& e) {
            PyErr_SetString(PyExc_TypeError, e.what());
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (const std::length_error&) {
            PyErr_NoMemory();
        }
    });
}

void set_error_from_current_exception() noexcept {
    try {
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const InternalFailure& e) {
        set_internal_failure(e.what());
    } catch (const py::cast_error& e) {
        PyErr_SetString(PyExc_TypeError, e.what());
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        PyErr_NoMemory();
    } catch (const std::invalid_argument& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::domain_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::out_of_range& e) {
        PyErr_SetString(PyExc_IndexError, e.what());
    } catch (const std::range_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::overflow_error& e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::runtime_error& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (const std::exception& e) {
        set_internal_failure(e.what());
    } catch (...) {
        set_internal_failure("unknown C++ exception");
    }
}

}  // namespace veldrian::bind
