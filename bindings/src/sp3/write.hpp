// The Python face of the SP3 writer: `Sp3.to_sp3_string` and the
// `Sp3WriteErrorDetail` object that an `Sp3WriteError` carries on its
// `detail` attribute, so callers read a refusal's fields as native values
// instead of parsing its message.
#pragma once

#include <pybind11/pybind11.h>

#include "error_conversion.hpp"
#include "sp3/sp3.hpp"
#include "sp3/write_error.hpp"

namespace veldrian::bind::sp3_write {

namespace py = pybind11;

// Adds the `Sp3WriteErrorDetail` class to the module.
void register_write_error_detail(py::module_& module);

// An `Sp3WriteError` with the refusal's message, its `detail` set to a new
// `Sp3WriteErrorDetail` holding a copy of the refusal. A failure while the
// detail is made or attached replaces the exception (lock held).
PendingError write_error(const veldrian_core::sp3::write::Sp3WriteError& error);

// The product's canonical SP3 text; a refusal is thrown as write_error.
py::str to_sp3_string(const veldrian_core::sp3::Sp3& product);

// The text signature and documentation of `Sp3.to_sp3_string`.
extern const char* const kToSp3StringDoc;

}  // namespace veldrian::bind::sp3_write
