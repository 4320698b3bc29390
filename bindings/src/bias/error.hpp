// Bias failures in Python: the BiasError exception with its `kind` and
// `details`, and the detail dictionaries of errors, departures and notices.
// The dictionaries are a stable interface: every binding that meets a bias
// failure (the PPP correction tables among them) reports it with these
// builders.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "bias/model.hpp"
#include "error_conversion.hpp"

namespace veldrian::bind::bias_detail {

namespace py = pybind11;

// The snake-case kind of a variant ("invalid_input", "unclosed_block").
std::string bias_error_kind(const veldrian_core::bias::BiasError& error);
std::string bias_departure_kind(const veldrian_core::bias::BiasDeparture& departure);
std::string bias_notice_kind(const veldrian_core::bias::BiasNotice& notice);

// The variant's fields in order (then "kind" for departures and notices).
// Throw py::error_already_set when a Python object cannot be made.
py::dict bias_error_details(const veldrian_core::bias::BiasError& error);
py::dict bias_departure_details(const veldrian_core::bias::BiasDeparture& departure);
py::dict bias_notice_details(const veldrian_core::bias::BiasNotice& notice);

// A BiasError instance with the core error's text, `kind` and `details`
// (left unset when the dictionary cannot be built). Lock held.
PendingError to_bias_err(const veldrian_core::bias::BiasError& error);

}  // namespace veldrian::bind::bias_detail
