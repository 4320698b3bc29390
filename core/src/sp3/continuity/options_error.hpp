// The refusal of a continuity option (an explicit speed bound or a residual
// tolerance), with the value kept for the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veldrian_core::sp3::continuity {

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

}  // namespace veldrian_core::sp3::continuity
