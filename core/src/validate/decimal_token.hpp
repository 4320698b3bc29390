// One number token of a whitespace-separated text grid.
#pragma once

#include <optional>
#include <string_view>

namespace veldrian_core::validate {

// One number token, not trimmed: an optional sign, then inf, infinity or nan
// in any letter case, or the decimal grammar of strict_f64 without Fortran
// exponents. Correctly rounded; a value too large reads as the infinity of
// its sign, one too small as a zero. Nothing when the text is anything else.
std::optional<double> decimal_token(std::string_view text);

}  // namespace veldrian_core::validate
