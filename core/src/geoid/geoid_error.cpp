/*
 * Turns a refused geoid grid into text, either as a sentence for people or as a debug form with
 * the field names spelled out. Both methods probe the variant one alternative after another and
 * treat Parse as what is left over.
 */
#include "geoid/geoid_error.hpp"

#include <fmt/format.h>

#include "error/text_forms.hpp"

namespace veldrian_core::geoid {

std::string GeoidError::display() const {
    if (const auto* e = std::get_if<InvalidDimensions>(&value)) {
        return fmt::format("geoid grid expected {} samples but found {}", error::u128_text(e->expected), e->found);
    }
    if (const auto* e = std::get_if<InvalidSpacing>(&value)) {
        return fmt::format("geoid grid {} must be finite and positive", e->field);
    }
    if (const auto* e = std::get_if<NonFiniteValue>(&value)) {
        return fmt::format("geoid grid sample {} is not finite", e->index);
    }
    // std::get throws if the variant holds something other than Parse, so a new alternative needs
    // its own test above this line, here and in debug.
    return "geoid grid parse error: " + std::get<Parse>(value).reason;
}

std::string GeoidError::debug() const {
    if (const auto* e = std::get_if<InvalidDimensions>(&value)) {
        return fmt::format("InvalidDimensions {{ expected: {}, found: {} }}", error::u128_text(e->expected),
                           e->found);
    }
    if (const auto* e = std::get_if<InvalidSpacing>(&value)) {
        return fmt::format("InvalidSpacing {{ field: {} }}", error::debug_str(e->field));
    }
    if (const auto* e = std::get_if<NonFiniteValue>(&value)) {
        return fmt::format("NonFiniteValue {{ index: {} }}", e->index);
    }
    return fmt::format("Parse {{ reason: {} }}", error::debug_str(std::get<Parse>(value).reason));
}

}  // namespace veldrian_core::geoid
