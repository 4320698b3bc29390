// The detail dictionary of a product-selection refusal, shared by the
// selection functions and the precise-to-broadcast fallback.
#pragma once

#include <pybind11/pybind11.h>

#include "staleness/selection.hpp"

namespace veldrian::bind::fallback {

namespace py = pybind11;

// A new dictionary: "family", "message", "kind", then the variant's fields
// (an IONEX epoch refusal as a nested "cause"). Lock held; a failed
// insertion propagates as py::error_already_set.
py::dict selection_error_detail(const veldrian_core::staleness::SelectionError& error);

}  // namespace veldrian::bind::fallback
