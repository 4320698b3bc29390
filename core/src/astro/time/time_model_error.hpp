// A refused time-model input: which input and why, both fixed texts.
#pragma once

#include <string>
#include <string_view>

namespace veldrian_core::astro::time {

struct TimeModelError {
    // Only variant: InvalidInput { field, reason }.
    const char* field = "";
    const char* reason = "";

    // "invalid time model {field}: {reason}"
    std::string display() const {
        return std::string("invalid time model ") + field + ": " + reason;
    }

    friend bool operator==(const TimeModelError& a, const TimeModelError& b) {
        return std::string_view(a.field) == b.field && std::string_view(a.reason) == b.reason;
    }
};

}  // namespace veldrian_core::astro::time
