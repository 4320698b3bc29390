// The PPP solves that seed their state from the epochs themselves: the mean
// of per-epoch single-point positions on the ionosphere-free code (or a
// position the caller gives), the single-point receiver clocks and
// phase-minus-code ambiguities, then the ordinary float and fixed solves.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "ppp/types.hpp"
#include "spp/inputs.hpp"

namespace veldrian_core::sp3::interp {
class PreciseStateEphemerisSource;
}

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

// The source serves both the single-point seeds and the PPP model.
std::expected<FloatSolution, PppAutoInitError> solve_ppp_auto_init_float(
    const sp3::interp::PreciseStateEphemerisSource& source, std::span<const FloatEpoch> epochs,
    const AutoInitOptions& options, FloatSolveConfig config);
std::expected<FixedSolution, PppAutoInitError> solve_ppp_auto_init_fixed(
    const sp3::interp::PreciseStateEphemerisSource& source, std::span<const FloatEpoch> epochs,
    const AutoInitOptions& options, FloatSolveConfig float_config, FixedSolveConfig fixed_config);

// The single-point inputs of one epoch's ionosphere-free codes.
spp::SolveInputs spp_seed_inputs(const FloatEpoch& epoch, const AutoInitOptions& options);

// Phase minus code of each ambiguity's first observation.
std::map<AmbiguityId, double> initial_ambiguities(std::span<const FloatEpoch> epochs);

}  // namespace veldrian_core::ppp
