/*
 * Turns a time-scale error into message text, choosing the wording by variant and, for a refused
 * input, ending it with the name the switch gives its kind.
 */
#include "astro/time/eop/coverage_error.hpp"

namespace veldrian_core::astro::time::eop {

std::string_view time_scale_input_error_kind_debug_name(TimeScaleInputErrorKind kind) noexcept {
    switch (kind) {
        case TimeScaleInputErrorKind::Missing: return "Missing";
        case TimeScaleInputErrorKind::NonFinite: return "NonFinite";
        case TimeScaleInputErrorKind::NotPositive: return "NotPositive";
        case TimeScaleInputErrorKind::Negative: return "Negative";
        case TimeScaleInputErrorKind::OutOfRange: return "OutOfRange";
        case TimeScaleInputErrorKind::FloatParse: return "FloatParse";
        case TimeScaleInputErrorKind::IntParse: return "IntParse";
        case TimeScaleInputErrorKind::InvalidCivilDate: return "InvalidCivilDate";
        case TimeScaleInputErrorKind::InvalidCivilTime: return "InvalidCivilTime";
    }
    // Reached only when a number cast to the enum matches no enumerator, as each named kind
    // returns inside the switch.
    return "Missing";
}

std::string CoverageError::display() const {
    if (variant == Variant::OutsideCoverage) {
        return reason == DegradeReason::BeforeCoverage ? "instant precedes EOP/UT1 table coverage"
                                                       : "instant follows EOP/UT1 table coverage";
    }
    // The field is appended as a C string, so it must be non-null and terminated; "month" with
    // OutOfRange gives "invalid time-scale input month: OutOfRange".
    return std::string("invalid time-scale input ") + field + ": " +
           std::string(time_scale_input_error_kind_debug_name(kind));
}

}  // namespace veldrian_core::astro::time::eop
