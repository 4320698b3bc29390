// Refusals of SP3 merge and continuity options: a tolerance or option value
// that cannot be used, with the value kept for the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veldrian_core::sp3::merge {

enum class MergeToleranceField : std::uint8_t {
    Position = 0,
    Clock = 1,
    OutlierPosition = 2,
    OutlierClock = 3,
};

// "position tolerance (m)", "clock tolerance (s)", ...
std::string_view tolerance_field_label(MergeToleranceField field);
// "Position", "Clock", "OutlierPosition", "OutlierClock"
std::string_view tolerance_field_debug_name(MergeToleranceField field);
// "position", "clock", "outlier_position", "outlier_clock"
std::string_view tolerance_field_key(MergeToleranceField field);

struct MergeToleranceError {
    MergeToleranceField field = MergeToleranceField::Position;
    double value = 0.0;

    // "SP3 merge {label} {value} must be finite and nonnegative"
    std::string display() const;
    // MergeToleranceError { field: Position, value: -1.0 }
    std::string debug() const;
    friend bool operator==(const MergeToleranceError& a, const MergeToleranceError& b);
};

enum class ContinuityOptionRejection : std::uint8_t {
    NotFinite = 0,
    Negative = 1,
};

// "it is not finite", "it is negative"
std::string_view continuity_rejection_text(ContinuityOptionRejection reason);
// "NotFinite", "Negative"
std::string_view continuity_rejection_debug_name(ContinuityOptionRejection reason);
// "not_finite", "negative"
std::string_view continuity_rejection_label(ContinuityOptionRejection reason);

struct ContinuityOptionsError {
    const char* field = "";  // "speed_bound" or "residual_tolerance_m"
    double value = 0.0;
    ContinuityOptionRejection reason = ContinuityOptionRejection::NotFinite;

    // "continuity {field} {value} is refused: {reason text}"
    std::string display() const;
    // ContinuityOptionsError { field: "...", value: -1.0, reason: Negative }
    std::string debug() const;
    friend bool operator==(const ContinuityOptionsError& a, const ContinuityOptionsError& b);
};

}  // namespace veldrian_core::sp3::merge
