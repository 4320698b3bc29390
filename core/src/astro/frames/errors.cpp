/*
 * Builds the message strings of the frame errors on demand from their static texts.
 */
#include "astro/frames/errors.hpp"

namespace veldrian_core::astro::frames {

std::string PrecessionError::display() const {
    return std::string("invalid precession ") + field + ": " + reason;
}

std::string NutationError::display() const {
    return std::string("invalid nutation ") + field + ": " + reason;
}

std::string FrameTransformError::display() const {
    // Must be tested first: the UT1 factory leaves field and reason empty, so the general text
    // would say nothing.
    if (variant == Variant::Ut1OutsideCoverage) {
        return "frame transform reads UT1, but the " + std::string(time::degrade_reason_text(ut1_reason));
    }
    return std::string("invalid frame transform ") + field + ": " + reason;
}

// Names the variant and its members; field and reason are quoted without escaping.
std::string FrameTransformError::debug() const {
    if (variant == Variant::Ut1OutsideCoverage) {
        return "Ut1OutsideCoverage { reason: " + std::string(time::degrade_reason_debug_name(ut1_reason)) + " }";
    }
    return std::string("InvalidInput { field: \"") + field + "\", reason: \"" + reason + "\" }";
}

}  // namespace veldrian_core::astro::frames
