// One epoch of code on two bands, keyed by satellite text, combined into
// ionosphere-free pseudoranges; every satellite left out comes back with
// its reason.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "combinations/iono_free.hpp"

namespace veldrian_core::combinations {

enum class PseudorangeDropReason : std::uint8_t {
    MissingBand1 = 0,
    MissingBand2 = 1,
    DuplicateObservation = 2,
    UnknownSystem = 3,
};

// (system letter, band-1 name, band-2 name); the letter is one character.
struct PairOverride {
    std::string system;
    std::string band1;
    std::string band2;
};

struct PairedPseudoranges {
    std::vector<std::pair<std::string, double>> combined;  // ascending key order
    std::vector<std::pair<std::string, PseudorangeDropReason>> drops;  // ascending key order
};

// Keys are compared byte for byte and never parsed; a key's first
// character is its system letter. All or nothing: a non-finite value (in
// either list, used or not), an invalid or equal frequency pair or a
// non-finite result fails the whole call.
std::expected<PairedPseudoranges, IonosphereFreeError> ionosphere_free_pseudoranges(
    std::span<const std::pair<std::string, double>> band1, std::span<const std::pair<std::string, double>> band2,
    std::span<const PairOverride> overrides);

}  // namespace veldrian_core::combinations
