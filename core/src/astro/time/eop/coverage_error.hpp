// Errors of the time-scale pipeline and the value a permissive UT1 reader
// hands back together with its degradation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "astro/time/degrade_reason.hpp"

namespace veldrian_core::astro::time::eop {

// Mirrors the field-validation kinds one to one and in the same order, so a
// civil-check refusal converts by number.
enum class TimeScaleInputErrorKind : std::uint8_t {
    Missing = 0,
    NonFinite = 1,
    NotPositive = 2,
    Negative = 3,
    OutOfRange = 4,
    FloatParse = 5,
    IntParse = 6,
    InvalidCivilDate = 7,
    InvalidCivilTime = 8,
};

std::string_view time_scale_input_error_kind_debug_name(TimeScaleInputErrorKind kind) noexcept;

struct CoverageError {
    enum class Variant : std::uint8_t { InvalidInput = 0, OutsideCoverage = 1 };

    Variant variant = Variant::InvalidInput;
    // InvalidInput
    const char* field = "";
    TimeScaleInputErrorKind kind = TimeScaleInputErrorKind::Missing;
    // OutsideCoverage
    DegradeReason reason = DegradeReason::BeforeCoverage;

    static CoverageError invalid_input(const char* field, TimeScaleInputErrorKind kind) noexcept {
        CoverageError error;
        error.variant = Variant::InvalidInput;
        error.field = field;
        error.kind = kind;
        return error;
    }
    static CoverageError outside_coverage(DegradeReason reason) noexcept {
        CoverageError error;
        error.variant = Variant::OutsideCoverage;
        error.reason = reason;
        return error;
    }

    // "invalid time-scale input {field}: {kind}" or
    // "instant precedes/follows EOP/UT1 table coverage".
    std::string display() const;

    friend bool operator==(const CoverageError& a, const CoverageError& b) noexcept {
        if (a.variant != b.variant) return false;
        if (a.variant == Variant::OutsideCoverage) return a.reason == b.reason;
        return std::string_view(a.field) == b.field && a.kind == b.kind;
    }
};

// A value computed under the permissive policy, with the reason its UT1 was
// extrapolated (none when the table covered the instant).
template <typename T>
struct Validated {
    T value;
    std::optional<DegradeReason> degraded;
};

}  // namespace veldrian_core::astro::time::eop
