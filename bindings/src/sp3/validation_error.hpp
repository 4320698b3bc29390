// The ValueError of a refused option value: the message, and four string
// attributes a caller can act on (`kind`, `field`, `value`, `reason`).
#pragma once

#include <string>
#include <string_view>

#include "error_conversion.hpp"

namespace veldrian::bind {

// `value` is shown in its debug form ("-1.0", "NaN", "inf"). A failure to
// set an attribute leaves it unset; the exception is raised all the same.
PendingError validation_error(std::string_view kind, std::string_view field, std::string_view reason,
                              const std::string& message, double value);

}  // namespace veldrian::bind
