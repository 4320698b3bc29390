// The module-private exact-SP3 functions: build and test a request for one
// exact SP3 product, and validate a product (loaded or as bytes) against it.
#pragma once

#include <pybind11/pybind11.h>

#include "error_conversion.hpp"
#include "sp3/exact_request.hpp"

namespace veldrian::bind::exact_sp3 {

namespace py = pybind11;

// Adds `_exact_sp3_request_from_identity`, `_validate_exact_sp3_request`,
// `_parse_exact_sp3` and `_validate_exact_sp3`, in that order.
void register_exact_sp3_functions(py::module_& module);

// A refused request: a plain ValueError with the error's message.
PendingError exact_sp3_error(const veldrian_core::sp3::exact::ExactSp3ValidationError& error);

// A refused product: a ValueError with the error's message, its `detail`
// dictionary (the variant's fields, then "kind") and its `kind` text
// (lock held).
PendingError exact_validation_error(const veldrian_core::sp3::exact::ExactSp3ValidationError& error);

}  // namespace veldrian::bind::exact_sp3
