/*
 * Turns C++ error values into nested Python dictionaries by switching on the error's variant and
 * copying only the members that variant uses. The look-angle builder nests the result of the SGP4
 * or frame builder under "cause", so one failure can be two levels deep. Every dictionary gets its
 * outer shape from kind_fields, which keeps the "kind" and "fields" keys uniform.
 */
#include "astro/pass_error_detail.hpp"

#include <string_view>

namespace veldrian::bind {

namespace {

namespace sgp4 = veldrian_core::astro::sgp4;
using veldrian_core::astro::passes::LookAngleError;
using veldrian_core::astro::passes::PassError;
using veldrian_core::astro::time::degrade_reason_label;
using veldrian_core::astro::time::DegradeReason;

// The length is passed explicitly, so the view need not end in a null character.
py::str text(std::string_view s) { return py::str(s.data(), s.size()); }

py::dict kind_fields(const char* kind, py::dict fields) {
    py::dict d;
    d["kind"] = kind;
    d["fields"] = std::move(fields);
    return d;
}

// Both pointers must be non-null, null-terminated strings, because the conversion to a string view
// measures their length.
py::dict field_reason(const char* field, const char* reason) {
    py::dict f;
    f["field"] = text(field);
    f["reason"] = text(reason);
    return f;
}

py::dict ut1_fields(DegradeReason reason) {
    py::dict f;
    f["reason"] = text(degrade_reason_label(reason));
    return f;
}

std::string_view input_kind_label(sgp4::Sgp4InputErrorKind kind) {
    switch (kind) {
        case sgp4::Sgp4InputErrorKind::NotFinite: return "non_finite";
        case sgp4::Sgp4InputErrorKind::NotPositive: return "not_positive";
        case sgp4::Sgp4InputErrorKind::Negative: return "negative";
        case sgp4::Sgp4InputErrorKind::OutOfRange: return "out_of_range";
        case sgp4::Sgp4InputErrorKind::Missing: return "missing";
        case sgp4::Sgp4InputErrorKind::InvalidFloat: return "float_parse";
        case sgp4::Sgp4InputErrorKind::InvalidInteger: return "int_parse";
        case sgp4::Sgp4InputErrorKind::InvalidCivilDate: return "invalid_civil_date";
        case sgp4::Sgp4InputErrorKind::InvalidCivilTime: return "invalid_civil_time";
    }
    // Reached only by a value outside the listed enumerators. The switch has no default, so a
    // compiler can warn when a new one is left out.
    return "out_of_range";
}

}  // namespace

py::dict pass_error_detail(const PassError& error) {
    if (error.variant == PassError::Variant::Ut1OutsideCoverage)
        return kind_fields("ut1_outside_coverage", ut1_fields(error.ut1_reason));
    return kind_fields("invalid_input", field_reason(error.field, error.reason));
}

py::dict sgp4_error_value(const sgp4::Error& error) {
    py::dict f;
    switch (error.kind) {
        case sgp4::Error::Kind::InvalidInput:
            f["field"] = text(error.field);
            f["kind"] = text(input_kind_label(error.input_kind));
            return kind_fields("invalid_input", std::move(f));
        case sgp4::Error::Kind::NonFinite:
            f["field"] = text(error.field);
            return kind_fields("non_finite_output", std::move(f));
        case sgp4::Error::Kind::InvalidTle:
            f["message"] = text(error.message);
            return kind_fields("invalid_tle", std::move(f));
        case sgp4::Error::Kind::Code:
            f["code"] = py::int_(error.code);
            return kind_fields("sgp4", std::move(f));
        // The last kind is built after the switch so that every path returns; a kind without a
        // case would also come out as "resonance_step_budget".
        case sgp4::Error::Kind::ResonanceStepBudget: break;
    }
    f["budget"] = py::int_(error.budget);
    return kind_fields("resonance_step_budget", std::move(f));
}

py::dict frame_error_value(const veldrian_core::astro::frames::FrameTransformError& error) {
    using V = veldrian_core::astro::frames::FrameTransformError::Variant;
    if (error.variant == V::Ut1OutsideCoverage) return kind_fields("ut1_outside_coverage", ut1_fields(error.ut1_reason));
    return kind_fields("invalid_input", field_reason(error.field, error.reason));
}

py::dict look_angle_error_detail(const LookAngleError& error) {
    py::dict f;
    switch (error.variant) {
        case LookAngleError::Variant::InvalidInput:
            return kind_fields("invalid_input", field_reason(error.field, error.reason));
        case LookAngleError::Variant::Sgp4Init:
            f["cause"] = sgp4_error_value(error.sgp4);
            return kind_fields("init", std::move(f));
        case LookAngleError::Variant::Sgp4Propagate:
            // A propagation failure with SGP4 code 6 gives kind "propagate", whose "cause" has
            // kind "sgp4" and fields holding code 6.
            f["cause"] = sgp4_error_value(error.sgp4);
            return kind_fields("propagate", std::move(f));
        // Handled below the switch, so error.frame is read for any variant that has no case above.
        case LookAngleError::Variant::FrameTransform: break;
    }
    f["cause"] = frame_error_value(error.frame);
    return kind_fields("frame_transform", std::move(f));
}

}  // namespace veldrian::bind
