#include "rtk_filter/model.hpp"

namespace veldrian_core::rtk_filter {

std::string_view rtk_input_error_text(RtkInputErrorKind kind) {
    switch (kind) {
        case RtkInputErrorKind::NotFinite: return "not finite";
        case RtkInputErrorKind::NotPositive: return "not positive";
        case RtkInputErrorKind::Negative: return "negative";
        case RtkInputErrorKind::OutOfRange: return "out of range";
        case RtkInputErrorKind::Missing: return "missing";
        case RtkInputErrorKind::InvalidFloat: return "invalid float";
        case RtkInputErrorKind::InvalidInteger: return "invalid integer";
        case RtkInputErrorKind::InvalidCivilDate: return "invalid civil date";
        case RtkInputErrorKind::InvalidCivilTime: return "invalid civil time";
    }
    return "not finite";
}

RtkInputErrorKind rtk_input_error_kind(validate::FieldErrorKind kind) {
    using K = validate::FieldErrorKind;
    switch (kind) {
        case K::Missing: return RtkInputErrorKind::Missing;
        case K::NonFinite: return RtkInputErrorKind::NotFinite;
        case K::NotPositive: return RtkInputErrorKind::NotPositive;
        case K::Negative: return RtkInputErrorKind::Negative;
        case K::OutOfRange: return RtkInputErrorKind::OutOfRange;
        case K::FloatParse: return RtkInputErrorKind::InvalidFloat;
        case K::IntParse: return RtkInputErrorKind::InvalidInteger;
        case K::InvalidCivilDate: return RtkInputErrorKind::InvalidCivilDate;
        case K::InvalidCivilTime: return RtkInputErrorKind::InvalidCivilTime;
    }
    return RtkInputErrorKind::NotFinite;
}

}  // namespace veldrian_core::rtk_filter
