// The BLQ classes and functions of the tides module, and the BlqError
// raised by BLQ reading and writing.
#pragma once

#include <pybind11/pybind11.h>

#include "error_conversion.hpp"
#include "tides/tide_error.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// BlqErrorDetail, OceanLoadingBlqComment, OceanLoadingBlqBlock and the
// three BLQ functions.
void add_blq_bindings(py::module_& module);

// The single-block reader on a Python `str` argument named "text", as an
// OceanLoadingBlqBlock instance.
py::object blq_block_from_text(py::handle text);

// BlqError with `detail` for a BLQ refusal; any other tide error becomes
// TideEvaluationError.
PendingError to_blq_err(const veldrian_core::tides::TideError& error);

}  // namespace veldrian::bind
