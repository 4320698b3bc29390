// Reader diagnostics and field errors as read-only Python objects.
//
// Products hand their diagnostics out through `py::cast(diagnostics)` (a
// const reference copies the log into a new FormatDiagnostics); a field
// error becomes a FieldError object the same way. The classes exist once
// register_format_diagnostics has run at start-up.
#pragma once

#include <pybind11/pybind11.h>

#include "format/diagnostics.hpp"
#include "validate/field_error.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// The three kind classes (created on first use, kept for the process).
py::object format_skip_reason_kind_type();
py::object format_warning_kind_type();
py::object field_error_kind_type();

// A new FormatDiagnostics holding a deep copy of `diagnostics`.
py::object format_diagnostics_to_py(const veldrian_core::format::Diagnostics& diagnostics);

// A new FieldError object holding a copy of `error`.
py::object field_error_to_py(const veldrian_core::validate::FieldError& error);

}  // namespace veldrian::bind
