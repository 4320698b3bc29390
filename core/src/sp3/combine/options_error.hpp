// The refusal of an SP3 merge tolerance, with the value kept for the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veldrian_core::sp3::combine {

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

}  // namespace veldrian_core::sp3::combine
