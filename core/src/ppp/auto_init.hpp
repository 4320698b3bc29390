// The refusals of the PPP solves that seed their state from single-point
// positions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ppp/types.hpp"
#include "spp/inputs.hpp"

namespace veldrian_core::ppp {

namespace auto_init_error {
struct EmptyEpochs {
    friend bool operator==(const EmptyEpochs&, const EmptyEpochs&) = default;
};
struct CodeSeedFailed {
    std::uint64_t epoch_index = 0;
    spp::SppError error;
    friend bool operator==(const CodeSeedFailed&, const CodeSeedFailed&) = default;
};
struct Float {
    FloatSolveError error;
    friend bool operator==(const Float&, const Float&) = default;
};
struct Fixed {
    FixedSolveError error;
    friend bool operator==(const Fixed&, const Fixed&) = default;
};
}  // namespace auto_init_error

struct PppAutoInitError {
    std::variant<auto_init_error::EmptyEpochs, auto_init_error::CodeSeedFailed, auto_init_error::Float,
                 auto_init_error::Fixed>
        value;
    // "empty_epochs", "code_seed_failed", "float", "fixed"
    std::string_view kind_name() const;
    // "PPP auto-init requires at least one epoch", "PPP code seed failed at
    // epoch {}: {}", and the wrapped float or fixed text unchanged.
    std::string message() const;
    friend bool operator==(const PppAutoInitError&, const PppAutoInitError&) = default;
};

}  // namespace veldrian_core::ppp
