/*
 * Turns tide errors into text, compares them and converts field-validation errors into them. A
 * TideError has members for each variant side by side, and the variant tells which of them count,
 * so display and the equality operator both branch on it and read just the members that belong to
 * it. The text and name lookups share one table indexed by the number of the error kind.
 */
#include "tides/tide_error.hpp"

#include <cstddef>
#include <iterator>

namespace veldrian_core::tides {

namespace {

struct KindTexts {
    std::string_view text;
    std::string_view name;
};

// Row order is the numbering of TideInputErrorKind: OutOfRange is 4 and must find its texts in the
// fifth row. A kind added to the enum needs a row here and a new bound in invalid_tide_input.
constexpr KindTexts kKinds[] = {
    {"missing", "Missing"},
    {"not finite", "NonFinite"},
    {"not positive", "NotPositive"},
    {"negative", "Negative"},
    {"out of range", "OutOfRange"},
    {"invalid float", "FloatParse"},
    {"invalid integer", "IntParse"},
    {"invalid civil date", "InvalidCivilDate"},
    {"invalid civil time", "InvalidCivilTime"},
};

const KindTexts& texts(TideInputErrorKind kind) noexcept {
    const auto i = static_cast<std::size_t>(kind);
    // A value past the table reads the row of Missing, so the lookup stays in bounds.
    return kKinds[i < std::size(kKinds) ? i : 0];
}

}  // namespace

std::string_view tide_input_error_kind_text(TideInputErrorKind kind) noexcept { return texts(kind).text; }
std::string_view tide_input_error_kind_name(TideInputErrorKind kind) noexcept { return texts(kind).name; }

std::string TideError::display() const {
    switch (variant) {
        case Variant::InvalidInput:
            return std::string("invalid solid-earth tide input ") + field + ": " +
                   std::string(tide_input_error_kind_text(kind));
        case Variant::TimeScale:
            return "station displacement time-scale conversion failed: " + time_scale.display();
        case Variant::FrameTransform:
            return "station displacement frame transform failed: " + frame.display();
        case Variant::SunMoon:
            return "station displacement Sun/Moon evaluation failed: " + sun_moon.display();
        case Variant::MissingInput:
            return std::string("missing station displacement input ") + field;
        case Variant::BlqParse:
            return "invalid BLQ block at line " + std::to_string(line) + ": " + blq_parse.display();
        case Variant::BlqWrite:
            return "cannot write BLQ block " + std::to_string(block) + ": " + blq_write.display();
    }
    return {};
}

bool operator==(const TideError& a, const TideError& b) noexcept {
    if (a.variant != b.variant) return false;
    switch (a.variant) {
        case TideError::Variant::InvalidInput:
            // Fields compare by content, since equal names may sit at different addresses.
            return std::string_view(a.field) == b.field && a.kind == b.kind;
        case TideError::Variant::TimeScale:
            return a.time_scale == b.time_scale;
        case TideError::Variant::FrameTransform:
            return a.frame == b.frame;
        case TideError::Variant::SunMoon:
            return a.sun_moon == b.sun_moon;
        case TideError::Variant::MissingInput:
            return std::string_view(a.field) == b.field;
        case TideError::Variant::BlqParse:
            return a.line == b.line && a.blq_parse == b.blq_parse;
        case TideError::Variant::BlqWrite:
            return a.block == b.block && a.blq_write == b.blq_write;
    }
    return false;
}

TideError invalid_tide_input(validate::FieldError error) noexcept {
    const auto value = static_cast<std::uint8_t>(error.kind);
    // Kinds 0 to 8 keep their number; a larger one becomes Missing instead of an enum value with
    // no name.
    const auto kind = value <= 8 ? static_cast<TideInputErrorKind>(value) : TideInputErrorKind::Missing;
    return TideError::invalid_input(error.field, kind);
}

}  // namespace veldrian_core::tides
