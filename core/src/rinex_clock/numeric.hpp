// Clock record values in their 19-column Fortran E19.12 field. A value is
// spelled only when the text reads back to the same double, sign included;
// otherwise it is refused, never rounded to fit.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "rinex_clock/error.hpp"

namespace veldrian_core::rinex_clock::numeric {

// Exactly 19 characters, or InvalidInput naming `field` ("must be finite",
// or "value cannot be represented in Fortran E19.12 format without loss of
// precision"). `field` must be a static text.
std::expected<std::string, RinexClockError> format_e19_12(std::string_view field, double value);

// Writes the 19 characters into `out` (no terminator); the refusal as above.
std::expected<void, RinexClockError> format_e19_12_into(std::string_view field, double value, char* out);

inline constexpr std::string_view kLossReason =
    "value cannot be represented in Fortran E19.12 format without loss of precision";

}  // namespace veldrian_core::rinex_clock::numeric
