#include "rtk_filter/model.hpp"

#include <algorithm>
#include <cmath>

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

namespace model {

RtkMeasurementModel weighed_model(const RtkMeasurementModel& stated, double phase_ratio) {
    RtkMeasurementModel out = stated;
    // A sigma that is not finite or not positive is refused where the rows
    // are built: the code's sets no floor, and the phase's is not lifted to
    // one (a phase of zero weighed as if the code had stated it).
    if (!(stated.phase_sigma_m > 0.0)) return out;
    const double ratio = std::isfinite(phase_ratio) ? std::max(1.0, phase_ratio) : 1.0;
    out.phase_sigma_m = std::max(stated.phase_sigma_m * std::sqrt(ratio), stated.code_sigma_m / kLeastCodeOverPhase);
    return out;
}

}  // namespace model

}  // namespace veldrian_core::rtk_filter
