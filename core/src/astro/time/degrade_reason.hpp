// Why a UT1-dependent result is degraded: the instant lies outside the
// embedded UT1 table.
#pragma once

#include <cstdint>
#include <string_view>

namespace veldrian_core::astro::time {

enum class DegradeReason : std::uint8_t {
    BeforeCoverage = 0,
    AfterCoverage = 1,
};

constexpr std::string_view degrade_reason_text(DegradeReason reason) {
    return reason == DegradeReason::BeforeCoverage ? "instant precedes the UT1 table coverage"
                                                   : "instant follows the UT1 table coverage";
}

// Debug text: the variant name.
constexpr std::string_view degrade_reason_debug_name(DegradeReason reason) {
    return reason == DegradeReason::BeforeCoverage ? "BeforeCoverage" : "AfterCoverage";
}

// The label Python sees in `reason` attributes and detail dictionaries.
constexpr std::string_view degrade_reason_label(DegradeReason reason) {
    return reason == DegradeReason::BeforeCoverage ? "before_coverage" : "after_coverage";
}

}  // namespace veldrian_core::astro::time
