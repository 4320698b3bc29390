// The one error type of the tides module and the reasons of its input
// refusals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "astro/bodies/sun_moon.hpp"
#include "astro/frames/errors.hpp"
#include "astro/time/eop/coverage_error.hpp"
#include "tides/blq_error.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::tides {

// Numbered as the field-validation kinds, so a field error converts by
// value.
enum class TideInputErrorKind : std::uint8_t {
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

// "not finite", "out of range", ...
std::string_view tide_input_error_kind_text(TideInputErrorKind kind) noexcept;
// "NonFinite", "OutOfRange", ...
std::string_view tide_input_error_kind_name(TideInputErrorKind kind) noexcept;

struct TideError {
    enum class Variant : std::uint8_t {
        InvalidInput = 0,
        TimeScale = 1,
        FrameTransform = 2,
        SunMoon = 3,
        MissingInput = 4,
        BlqParse = 5,
        BlqWrite = 6,
    };

    Variant variant = Variant::InvalidInput;
    // InvalidInput, MissingInput: static text
    const char* field = "";
    TideInputErrorKind kind = TideInputErrorKind::Missing;
    astro::time::eop::CoverageError time_scale;
    astro::frames::FrameTransformError frame;
    astro::bodies::sun_moon::SunMoonError sun_moon;
    // BlqParse: one-based line, 0 for the whole input.
    std::size_t line = 0;
    // BlqWrite: zero-based block index.
    std::size_t block = 0;
    BlqParseErrorKind blq_parse;
    BlqWriteErrorKind blq_write;

    TideError() = default;
    // The UT1 refusal of a strict policy arrives as a frame-transform error.
    explicit TideError(const astro::frames::FrameTransformError& error) noexcept
        : variant(Variant::FrameTransform), frame(error) {}

    static TideError invalid_input(const char* field, TideInputErrorKind kind) noexcept {
        TideError e;
        e.field = field;
        e.kind = kind;
        return e;
    }
    static TideError missing_input(const char* field) noexcept {
        TideError e;
        e.variant = Variant::MissingInput;
        e.field = field;
        return e;
    }
    static TideError from_time_scale(const astro::time::eop::CoverageError& error) noexcept {
        TideError e;
        e.variant = Variant::TimeScale;
        e.time_scale = error;
        return e;
    }
    static TideError from_frame(const astro::frames::FrameTransformError& error) noexcept { return TideError(error); }
    static TideError from_sun_moon(const astro::bodies::sun_moon::SunMoonError& error) noexcept {
        TideError e;
        e.variant = Variant::SunMoon;
        e.sun_moon = error;
        return e;
    }

    static TideError blq_parse_error(std::size_t line, BlqParseErrorKind kind) {
        TideError e;
        e.variant = Variant::BlqParse;
        e.line = line;
        e.blq_parse = std::move(kind);
        return e;
    }
    static TideError blq_write_error(std::size_t block, BlqWriteErrorKind kind) {
        TideError e;
        e.variant = Variant::BlqWrite;
        e.block = block;
        e.blq_write = std::move(kind);
        return e;
    }

    std::string display() const;

    friend bool operator==(const TideError& a, const TideError& b) noexcept;
};

// A field error of the strict validation as an input refusal of the same
// field and kind; the parse kinds' copy of the offending text is released.
TideError invalid_tide_input(validate::FieldError error) noexcept;

}  // namespace veldrian_core::tides
