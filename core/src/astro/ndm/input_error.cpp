/*
 * Maps the field validator's fault kinds onto the message errors' own kinds, gives each kind its
 * display text and its name, and appends a line position to a finished display text. The switches
 * have no default label, so a compiler that warns about unhandled enumerators can point at each
 * place a new kind must be added.
 */
#include "astro/ndm/input_error.hpp"

namespace veldrian_core::astro::ndm {

InputErrorKind input_error_kind(validate::FieldErrorKind kind) {
    using F = validate::FieldErrorKind;
    switch (kind) {
        case F::Missing: return InputErrorKind::Missing;
        case F::NonFinite: return InputErrorKind::NonFinite;
        case F::FloatParse: return InputErrorKind::FloatParse;
        case F::IntParse: return InputErrorKind::IntParse;
        case F::NotPositive: return InputErrorKind::NotPositive;
        case F::Negative: return InputErrorKind::Negative;
        case F::OutOfRange: return InputErrorKind::OutOfRange;
        case F::InvalidCivilDate: return InputErrorKind::InvalidCivilDate;
        case F::InvalidCivilTime: return InputErrorKind::InvalidCivilTime;
    }
    // A value that matches no case falls through to here and is reported as Missing.
    return InputErrorKind::Missing;
}

std::string_view input_error_kind_text(InputErrorKind kind) {
    switch (kind) {
        case InputErrorKind::Missing: return "missing";
        case InputErrorKind::NonFinite: return "not finite";
        case InputErrorKind::FloatParse: return "invalid float";
        case InputErrorKind::IntParse: return "invalid integer";
        case InputErrorKind::NotPositive: return "not positive";
        case InputErrorKind::Negative: return "negative";
        case InputErrorKind::OutOfRange: return "out of range";
        case InputErrorKind::InvalidCivilDate: return "invalid civil date";
        case InputErrorKind::InvalidCivilTime: return "invalid civil time";
    }
    // Reached by a value outside the enumerators; the caller then gets an empty text and no
    // failure.
    return "";
}

std::string_view input_error_kind_name(InputErrorKind kind) {
    switch (kind) {
        case InputErrorKind::Missing: return "Missing";
        case InputErrorKind::NonFinite: return "NonFinite";
        case InputErrorKind::FloatParse: return "FloatParse";
        case InputErrorKind::IntParse: return "IntParse";
        case InputErrorKind::NotPositive: return "NotPositive";
        case InputErrorKind::Negative: return "Negative";
        case InputErrorKind::OutOfRange: return "OutOfRange";
        case InputErrorKind::InvalidCivilDate: return "InvalidCivilDate";
        case InputErrorKind::InvalidCivilTime: return "InvalidCivilTime";
    }
    return "";
}

std::string placed_display(std::string display, std::size_t line, bool missing) {
    // Lines count from 1, so 0 can stand for "no place known" and leaves the text as it came.
    if (line == 0) return display;
    return display + (missing ? " in the block at line " : " at line ") + std::to_string(line);
}

}  // namespace veldrian_core::astro::ndm
