// Failures of the Earth-orientation models and of the frame transforms.
// Every field and reason is a static text, so errors copy freely and carry
// no allocation until displayed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "astro/time/degrade_reason.hpp"

namespace veldrian_core::astro::frames {

// "invalid precession {field}: {reason}"
struct PrecessionError {
    const char* field = "";
    const char* reason = "";

    std::string display() const;
    friend bool operator==(const PrecessionError& a, const PrecessionError& b) noexcept {
        return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
    }
};

// "invalid nutation {field}: {reason}"
struct NutationError {
    const char* field = "";
    const char* reason = "";

    std::string display() const;
    friend bool operator==(const NutationError& a, const NutationError& b) noexcept {
        return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
    }
};

struct FrameTransformError {
    enum class Variant : std::uint8_t { InvalidInput = 0, Ut1OutsideCoverage = 1 };

    Variant variant = Variant::InvalidInput;
    // InvalidInput
    const char* field = "";
    const char* reason = "";
    // Ut1OutsideCoverage
    time::DegradeReason ut1_reason = time::DegradeReason::BeforeCoverage;

    static FrameTransformError invalid_input(const char* field, const char* reason) noexcept {
        FrameTransformError e;
        e.variant = Variant::InvalidInput;
        e.field = field;
        e.reason = reason;
        return e;
    }
    static FrameTransformError ut1_outside_coverage(time::DegradeReason reason) noexcept {
        FrameTransformError e;
        e.variant = Variant::Ut1OutsideCoverage;
        e.ut1_reason = reason;
        return e;
    }

    // "invalid frame transform {field}: {reason}" or
    // "frame transform reads UT1, but the {reason text}".
    std::string display() const;
    // InvalidInput { field: "...", reason: "..." } / Ut1OutsideCoverage { reason: AfterCoverage }
    std::string debug() const;

    friend bool operator==(const FrameTransformError& a, const FrameTransformError& b) noexcept {
        if (a.variant != b.variant) return false;
        if (a.variant == Variant::Ut1OutsideCoverage) return a.ut1_reason == b.ut1_reason;
        return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
    }
};

inline constexpr const char* kMustBeFinite = "must be finite";
inline constexpr const char* kComponentsMustBeFinite = "components must be finite";

}  // namespace veldrian_core::astro::frames
