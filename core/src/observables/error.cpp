/*
 * Turns an observables failure into text in three forms: a short tag, a readable sentence and a
 * structured debug string. All three branch on the alternative held by the same variant, and the
 * two alternatives that carry a core error leave the wording to that error.
 */
#include "observables/error.hpp"

#include <array>

#include "error/text_forms.hpp"

namespace veldrian_core::observables {

namespace {
// Indexed by the numeric value of the kind, so this order has to follow the enumerators of
// FieldErrorKind.
constexpr std::array<std::string_view, 9> kKindDebugNames = {
    "Missing",  "NonFinite", "NotPositive",      "Negative",        "OutOfRange",
    "FloatParse", "IntParse", "InvalidCivilDate", "InvalidCivilTime",
};
}  // namespace

std::string_view ObservablesError::kind_name() const {
    // Indexed by the variant's index, so the order has to follow Variant: index 1 is NoEphemeris
    // and gives "no_ephemeris".
    static constexpr std::array<std::string_view, 4> kKinds = {"invalid_input", "no_ephemeris", "ephemeris",
                                                               "media"};
    return kKinds[value.index()];
}

std::string ObservablesError::display() const {
    using namespace observables_error;
    if (const auto* e = std::get_if<InvalidInput>(&value)) {
        return "invalid observable input " + std::string(e->field) + ": " +
               std::string(validate::field_error_reason_phrase(e->kind));
    }
    if (std::holds_alternative<NoEphemeris>(value)) {
        return "no ephemeris";
    }
    if (const auto* e = std::get_if<Ephemeris>(&value)) {
        return e->error.display();
    }
    // The other three alternatives have returned above, which leaves Media.
    return std::get<Media>(value).error.display();
}

std::string ObservablesError::debug() const {
    using namespace observables_error;
    if (const auto* e = std::get_if<InvalidInput>(&value)) {
        return "InvalidInput { field: " + error::debug_str(e->field) +
               ", kind: " + std::string(kKindDebugNames[static_cast<std::size_t>(e->kind)]) + " }";
    }
    if (std::holds_alternative<NoEphemeris>(value)) {
        return "NoEphemeris";
    }
    if (const auto* e = std::get_if<Ephemeris>(&value)) {
        return "Ephemeris(" + e->error.debug() + ")";
    }
    return "Media(" + std::get<Media>(value).error.debug() + ")";
}

}  // namespace veldrian_core::observables
