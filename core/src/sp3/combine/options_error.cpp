/*
 * Turns a refused merge tolerance into text: a readable message, a debug form and a short key for
 * its field. Both message forms look up the field's wording in the label functions, so a new
 * enumerator needs a case in each of the three switches.
 */
#include "sp3/combine/options_error.hpp"

#include <bit>

#include "error/text_forms.hpp"

namespace veldrian_core::sp3::combine {

std::string_view tolerance_field_label(MergeToleranceField field) {
    switch (field) {
        case MergeToleranceField::Position: return "position tolerance (m)";
        case MergeToleranceField::Clock: return "clock tolerance (s)";
        case MergeToleranceField::OutlierPosition: return "outlier position tolerance (m)";
        case MergeToleranceField::OutlierClock: return "outlier clock tolerance (s)";
    }
    // Reached only for a value outside the enumerators, which then shows as an empty label in the
    // message.
    return "";
}

std::string_view tolerance_field_debug_name(MergeToleranceField field) {
    switch (field) {
        case MergeToleranceField::Position: return "Position";
        case MergeToleranceField::Clock: return "Clock";
        case MergeToleranceField::OutlierPosition: return "OutlierPosition";
        case MergeToleranceField::OutlierClock: return "OutlierClock";
    }
    return "";
}

std::string_view tolerance_field_key(MergeToleranceField field) {
    switch (field) {
        case MergeToleranceField::Position: return "position";
        case MergeToleranceField::Clock: return "clock";
        case MergeToleranceField::OutlierPosition: return "outlier_position";
        case MergeToleranceField::OutlierClock: return "outlier_clock";
    }
    return "";
}

std::string MergeToleranceError::display() const {
    return "SP3 merge " + std::string(tolerance_field_label(field)) + " " + error::display_f64(value) +
           " must be finite and nonnegative";
}

std::string MergeToleranceError::debug() const {
    return "MergeToleranceError { field: " + std::string(tolerance_field_debug_name(field)) +
           ", value: " + error::debug_f64(value) + " }";
}

// Values are compared by bit pattern because a refused tolerance may be NaN, which is unequal to
// itself under ordinary comparison. Two errors holding the same NaN bits are therefore equal,
// while 0.0 and -0.0 differ.
bool operator==(const MergeToleranceError& a, const MergeToleranceError& b) {
    return a.field == b.field && std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
}

}  // namespace veldrian_core::sp3::combine
