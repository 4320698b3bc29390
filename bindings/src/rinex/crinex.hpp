// The Compact RINEX functions of the `rinex` binding module.
#pragma once

#include <pybind11/pybind11.h>

#include "error_conversion.hpp"
#include "error/error.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// CrinexParseError with the core error's display text as its one argument.
PendingError to_crinex_err(const veldrian_core::error::Error& error);

// decode_crinex, decode_crinex_lines, encode_crinex and load_crinex, in this
// order; the `rinex` registration adds them last.
void add_crinex_functions(py::module_& module);

}  // namespace veldrian::bind
