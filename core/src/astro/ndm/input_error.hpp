// The kind of a failed field as every CCSDS navigation data message error
// reports it: the FieldError kinds in the messages' own order, with their
// display texts and names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "validate/field_error.hpp"

namespace veldrian_core::astro::ndm {

enum class InputErrorKind : std::uint8_t {
    Missing,
    NonFinite,
    FloatParse,
    IntParse,
    NotPositive,
    Negative,
    OutOfRange,
    InvalidCivilDate,
    InvalidCivilTime,
};

// The kind of the same name.
InputErrorKind input_error_kind(validate::FieldErrorKind kind);
// "missing", "not finite", "invalid float", ...
std::string_view input_error_kind_text(InputErrorKind kind);
// "Missing", "NonFinite", ...
std::string_view input_error_kind_name(InputErrorKind kind);

// A message error's display text with the line it was placed at (none for
// 0): a missing keyword is placed at the block it belongs in, any other
// fault at the element that holds it.
std::string placed_display(std::string display, std::size_t line, bool missing);

}  // namespace veldrian_core::astro::ndm
