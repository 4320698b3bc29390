// The ValueError of a refused time-model input, with its detail dictionary.
#pragma once

#include <string>

#include "astro/time/time_model_error.hpp"
#include "error_conversion.hpp"

namespace veldrian::bind::time_model_error {

// A ValueError whose argument is `message` and whose `detail` is {"family":
// "TimeModelError", "kind": "invalid_input", "message": the error's display
// text, "field", "reason"}. A failure while building it is returned in its
// place. Acquires the interpreter lock itself.
PendingError py_error(const veldrian_core::astro::time::TimeModelError& error, std::string message);

}  // namespace veldrian::bind::time_model_error
