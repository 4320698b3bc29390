// Why an observable (range, clock, media term) could not be produced.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"
#include "validate/field_error.hpp"

namespace veldrian_core::observables {

namespace observables_error {
struct InvalidInput {
    const char* field = "";
    validate::FieldErrorKind kind = validate::FieldErrorKind::Missing;
    bool operator==(const InvalidInput& o) const { return std::string_view(field) == o.field && kind == o.kind; }
};
struct NoEphemeris {
    bool operator==(const NoEphemeris&) const = default;
};
struct Ephemeris {
    error::Error error;
    bool operator==(const Ephemeris&) const = default;
};
struct Media {
    error::Error error;
    bool operator==(const Media&) const = default;
};
}  // namespace observables_error

struct ObservablesError {
    using Variant = std::variant<observables_error::InvalidInput, observables_error::NoEphemeris,
                                 observables_error::Ephemeris, observables_error::Media>;
    Variant value;

    // "invalid_input", "no_ephemeris", "ephemeris", "media"
    std::string_view kind_name() const;
    // "invalid observable input {field}: {reason phrase}", "no ephemeris", or
    // the carried core error's text.
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const ObservablesError&, const ObservablesError&) = default;
};

}  // namespace veldrian_core::observables
