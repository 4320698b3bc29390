// Turning core and facade errors into the Python exception a binding
// function raises.
//
// Every conversion returns a `PendingError`: exactly one exception, ready to
// raise. A binding function simply throws it,
//
//     auto parsed = veldrian::load_sp3(bytes);
//     if (!parsed) throw to_sp3_err(std::move(parsed.error()));
//
// and pybind11 raises exactly that exception (PendingError is a
// py::builtin_exception, whose set_error() pybind11's own translator calls;
// no translator needs registering). Start-up code that catches
// py::builtin_exception raises it the same way.
//
// A PendingError has two forms:
//  - lazy: the accessor of the exception class plus the message. No Python
//    object exists yet, so it may be built, moved and dropped without the
//    interpreter lock (the plain conversions run on worker threads too); the
//    class is obtained and the instance created when Python raises it.
//  - instance: an exception object built already (the conversions that set
//    attributes, the detail attachers, or a failure that replaced the
//    exception being built). It holds a Python reference: copy and drop it
//    only with the interpreter lock held (as the dispatcher does when it
//    catches the throw).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "astro/time/degrade_reason.hpp"
#include "error/error.hpp"
#include "observables/error.hpp"
#include "quality/error.hpp"

// The facade error by declaration only: most binding files never touch it,
// and including it would rebuild all of them whenever a facade case is added.
namespace veldrian {
struct Error;
}

namespace veldrian::bind {

namespace py = pybind11;

class __attribute__((visibility("hidden"))) PendingError : public py::builtin_exception {
public:
    using ClassAccessor = py::object (*)();

    // Lazy form: the class accessor (one of exceptions.hpp, or
    // `value_error_class`) and the single constructor argument.
    PendingError(ClassAccessor exception_class, std::string message);

    // Instance form (lock held).
    static PendingError from_instance(py::object instance);
    // The Python error an operation raised, in place of the exception that
    // was being built (lock held).
    static PendingError from_python_error(py::error_already_set& error);

    // Sets the interpreter's error indicator to this exception (lock held).
    // A failure to obtain the class sets that failure instead.
    void set_error() const override;

    // The exception instance, created now for the lazy form (lock held).
    // Throws py::error_already_set when the class cannot be obtained or the
    // instance cannot be created.
    py::object instance() const;

    bool is_lazy() const { return !instance_; }
    // The message of the lazy form.
    const std::string& message() const { return message_; }

private:
    ClassAccessor class_ = nullptr;
    std::string message_;
    py::object instance_;
};

// The built-in ValueError, as a class accessor for the lazy form.
py::object value_error_class();

// A Python str from UTF-8 text; bytes that are not UTF-8 become U+FFFD.
py::str utf8_str(std::string_view text);

// Sp3ParseError with the facade error's display text.
PendingError to_sp3_err(veldrian::Error error);

// SolveError with the text itself, or with the error's display text. No
// detail is attached (the class preset None stays) unless the caller
// attaches one afterwards.
PendingError to_solve_err(std::string text);
PendingError to_solve_err(veldrian_core::error::Error error);
PendingError to_solve_err(veldrian_core::observables::ObservablesError error);

// QualityError with the error's text and its attribute `kind` set to the
// snake-case kind. Acquires the interpreter lock itself.
PendingError quality_err(veldrian_core::quality::QualityError error);

// Ut1OutsideCoverageError with the message "{context}: UT1 outside coverage:
// {reason}" (or without the context and its colon when `context` is empty)
// and its attribute `reason` set to "before_coverage" or "after_coverage".
// Acquires the interpreter lock itself.
PendingError ut1_outside_coverage_err(std::string_view context, veldrian_core::astro::time::DegradeReason reason);

// An unsigned 64-bit integer from a Python int (or an object with
// __index__); anything else, a negative value or 2**64 and above gives the
// ValueError "claimed_checksum64 must be an integer in range 0 <= value <
// 2**64". Lock held.
std::expected<std::uint64_t, PendingError> parse_claimed_checksum64(py::handle object);

}  // namespace veldrian::bind
