// The refusal of an SP3 epoch interval: an interval must be a positive whole
// number of the 10-nanosecond ticks an SP3 epoch can state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veldrian_core::sp3 {

enum class Sp3EpochIntervalRejection : std::uint8_t {
    NotFinite = 0,
    NotPositive = 1,
    NotWholeTicks = 2,
    BeyondTickResolution = 3,
    OutsideSpecificationRange = 4,
};

// "it is not finite", ...
std::string_view rejection_text(Sp3EpochIntervalRejection reason);
// "NotFinite", ...
std::string_view rejection_debug_name(Sp3EpochIntervalRejection reason);
// "not_finite", "not_positive", "not_whole_ticks", "beyond_tick_resolution",
// "outside_specification_range".
std::string_view rejection_label(Sp3EpochIntervalRejection reason);

struct Sp3EpochIntervalError {
    const char* field = "";  // the option or field the value came from
    double value = 0.0;      // seconds, as given
    Sp3EpochIntervalRejection reason = Sp3EpochIntervalRejection::NotFinite;

    // "{field} {value} s is not an SP3 epoch interval: {reason text}"
    std::string display() const;
    // Sp3EpochIntervalError { field: "...", value: 1.0, reason: NotFinite }
    std::string debug() const;

    // Values compare by bit pattern, so a NaN refusal equals itself.
    friend bool operator==(const Sp3EpochIntervalError& a, const Sp3EpochIntervalError& b);
};

}  // namespace veldrian_core::sp3
