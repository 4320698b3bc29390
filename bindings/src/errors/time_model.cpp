/*
 * Builds the ValueError for a refused time-model input by calling its Python class, attaching the
 * detail dictionary to the instance and returning that instance, or the Python failure met on the
 * way.
 */
#include "errors/time_model.hpp"

#include <utility>

#include "kit/gil.hpp"

namespace veldrian::bind::time_model_error {

PendingError py_error(const veldrian_core::astro::time::TimeModelError& error, std::string message) {
    // Declared outside the try block so that the lock also covers the catch below.
    const LockHeld gil;
    try {
        py::object instance = value_error_class()(utf8_str(message));
        py::dict detail;
        detail["family"] = "TimeModelError";
        detail["kind"] = "invalid_input";
        detail["message"] = utf8_str(error.display());
        detail["field"] = utf8_str(error.field);
        detail["reason"] = utf8_str(error.reason);
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) {
            throw py::error_already_set();
        }
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

}  // namespace veldrian::bind::time_model_error
