/*
 * Builds the exceptions that binding functions throw and passes them to the interpreter. Plain
 * conversions store a class accessor and a string, while those that set an attribute go through
 * instance_with_attribute, which creates the object at once. Both end in a PendingError, where a
 * non-null instance_ takes precedence over class_ and message_. A Python failure met on the way
 * becomes the exception that is raised.
 */
#include "error_conversion.hpp"
#include "error.hpp"

#include <utility>

#include "exceptions.hpp"
#include "kit/gil.hpp"
#include "kit/internal_failure.hpp"

namespace veldrian::bind {

// The base class is initialised first and copies the text for what(); only then is the string
// moved into message_.
PendingError::PendingError(ClassAccessor exception_class, std::string message)
    : py::builtin_exception(message), class_(exception_class), message_(std::move(message)) {}

// The null accessor is never called as long as `instance` is non-null, because set_error and
// instance() both test instance_ first.
PendingError PendingError::from_instance(py::object instance) {
    PendingError pending(nullptr, std::string());
    pending.instance_ = std::move(instance);
    return pending;
}

PendingError PendingError::from_python_error(py::error_already_set& error) {
    return from_instance(error.value());
}

py::object PendingError::instance() const {
    if (instance_) {
        return instance_;
    }
    py::object cls = class_();
    // The new object is not stored, so two calls on a lazy error give two distinct instances.
    return cls(utf8_str(message_));
}

void PendingError::set_error() const {
    if (instance_) {
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance_.ptr())), instance_.ptr());
        return;
    }
    try {
        py::object cls = class_();
        py::str message = utf8_str(message_);
        PyErr_SetObject(cls.ptr(), message.ptr());
    } catch (py::error_already_set& e) {
        // error_already_set took the error out of the interpreter when it was created. Without
        // restore(), this function would return with no error set.
        e.restore();
    } catch (const InternalFailure& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
    }
}

py::object value_error_class() { return py::reinterpret_borrow<py::object>(PyExc_ValueError); }

py::str utf8_str(std::string_view text) {
    // With "replace", malformed bytes do not cause a failure, so a null result means another error
    // such as lack of memory.
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (s == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(s);
}

PendingError to_sp3_err(veldrian::Error error) { return PendingError(&sp3_parse_error_type, error.display()); }

PendingError to_solve_err(std::string text) { return PendingError(&solve_error_type, std::move(text)); }

PendingError to_solve_err(veldrian_core::error::Error error) {
    return PendingError(&solve_error_type, error.display());
}

PendingError to_solve_err(veldrian_core::observables::ObservablesError error) {
    return PendingError(&solve_error_type, error.display());
}

PendingError to_tle_err(std::string text) { return PendingError(&tle_parse_error_type, std::move(text)); }

namespace {

// Creates the instance of `cls` with `message` and sets one text attribute;
// any failure on the way replaces the exception.
PendingError instance_with_attribute(PendingError::ClassAccessor cls, const std::string& message,
                                     const char* attribute, std::string_view value) {
    // Declared before any Python object so that it is destroyed after them.
    const LockHeld gil;
    try {
        py::object type = cls();
        py::object instance = type(utf8_str(message));
        if (PyObject_SetAttrString(instance.ptr(), attribute, utf8_str(value).ptr()) != 0) {
            throw py::error_already_set();
        }
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

}  // namespace

PendingError quality_err(veldrian_core::quality::QualityError error) {
    return instance_with_attribute(&quality_error_type, std::string(veldrian_core::quality::quality_error_text(error)),
                                   "kind", veldrian_core::quality::quality_error_kind(error));
}

PendingError ut1_outside_coverage_err(std::string_view context, veldrian_core::astro::time::DegradeReason reason) {
    std::string message = "UT1 outside coverage: " + std::string(veldrian_core::astro::time::degrade_reason_text(reason));
    if (!context.empty()) {
        message = std::string(context) + ": " + message;
    }
    return instance_with_attribute(&ut1_outside_coverage_error_type, message, "reason",
                                   veldrian_core::astro::time::degrade_reason_label(reason));
}

std::expected<std::uint64_t, PendingError> parse_claimed_checksum64(py::handle object) {
    PyObject* index = PyNumber_Index(object.ptr());
    if (index != nullptr) {
        const unsigned long long value = PyLong_AsUnsignedLongLong(index);
        Py_DECREF(index);
        // All bits set is both the error return and the valid input 2**64 - 1, so only
        // PyErr_Occurred tells them apart.
        if (!(value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
            return static_cast<std::uint64_t>(value);
        }
    }
    // The extraction's own TypeError or OverflowError is not what callers see.
    PyErr_Clear();
    return std::unexpected(PendingError(&value_error_class,
                                        "claimed_checksum64 must be an integer in range 0 <= value < 2**64"));
}

}  // namespace veldrian::bind
