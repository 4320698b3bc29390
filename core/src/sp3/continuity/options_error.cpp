/*
 * Turns a refused continuity option into text and compares two refusals. The three lookup
 * functions share one two-way choice, and display() and debug() build their messages on them.
 */
#include "sp3/continuity/options_error.hpp"

#include <bit>

#include "error/text_forms.hpp"

namespace veldrian_core::sp3::continuity {

// Tests for NotFinite alone, so a further reason added to the enum would read as negative here and
// in the two functions below.
std::string_view continuity_rejection_text(ContinuityOptionRejection reason) {
    return reason == ContinuityOptionRejection::NotFinite ? "it is not finite" : "it is negative";
}

std::string_view continuity_rejection_debug_name(ContinuityOptionRejection reason) {
    return reason == ContinuityOptionRejection::NotFinite ? "NotFinite" : "Negative";
}

std::string_view continuity_rejection_label(ContinuityOptionRejection reason) {
    return reason == ContinuityOptionRejection::NotFinite ? "not_finite" : "negative";
}

std::string ContinuityOptionsError::display() const {
    return "continuity " + std::string(field) + " " + error::display_f64(value) + " is refused: " +
           std::string(continuity_rejection_text(reason));
}

std::string ContinuityOptionsError::debug() const {
    return "ContinuityOptionsError { field: " + error::debug_str(field) + ", value: " + error::debug_f64(value) +
           ", reason: " + std::string(continuity_rejection_debug_name(reason)) + " }";
}

// Field names compare by content, not by pointer. Values compare by bit pattern, so a NaN equals
// the same NaN, while 0.0 and -0.0 differ.
bool operator==(const ContinuityOptionsError& a, const ContinuityOptionsError& b) {
    return std::string_view(a.field) == b.field &&
           std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) && a.reason == b.reason;
}

}  // namespace veldrian_core::sp3::continuity
