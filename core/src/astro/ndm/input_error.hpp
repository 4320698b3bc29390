// The kind of a failed field as every CCSDS navigation data message error
// reports it: the FieldError kinds in the messages' own order, with their
// display texts and names.
#pragma once

#include <cstdint>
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

}  // namespace veldrian_core::astro::ndm
