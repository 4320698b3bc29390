// Solver failures as Python exceptions with a `detail` dictionary.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

#include "error_conversion.hpp"
#include "sbas_pl/error_model.hpp"

namespace veldrian::bind {

namespace py = pybind11;

// A new dict {"family": family, "message": message}.
py::dict detail(std::string_view family, std::string_view message);

// ValueError with the kind's text, or Ut1OutsideCoverageError (context "SBAS
// protection-level satellite position") for the UT1 kind; `detail` holds
// "family" "SbasPlError", "message", "kind" and, for the UT1 kind, "reason".
PendingError sbas_pl_error(const veldrian_core::sbas_pl::SbasPlError& error);

}  // namespace veldrian::bind
