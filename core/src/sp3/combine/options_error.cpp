#include "sp3/merge/options_error.hpp"

#include <bit>

#include "error/text_forms.hpp"

namespace veldrian_core::sp3::merge {

std::string_view tolerance_field_label(MergeToleranceField field) {
    switch (field) {
        case MergeToleranceField::Position: return "position tolerance (m)";
        case MergeToleranceField::Clock: return "clock tolerance (s)";
        case MergeToleranceField::OutlierPosition: return "outlier position tolerance (m)";
        case MergeToleranceField::OutlierClock: return "outlier clock tolerance (s)";
    }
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

bool operator==(const MergeToleranceError& a, const MergeToleranceError& b) {
    return a.field == b.field && std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value);
}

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

bool operator==(const ContinuityOptionsError& a, const ContinuityOptionsError& b) {
    return std::string_view(a.field) == b.field &&
           std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) && a.reason == b.reason;
}

}  // namespace veldrian_core::sp3::merge
