// The facade's Bias-SINEX parses: the complete content of a file (already
// read and inflated) into a bias set under a read policy. A core refusal
// comes back as the bias-parse case, unchanged inside it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "bias/model.hpp"
#include "error.hpp"
#include "format/diagnostics.hpp"

namespace veldrian {

// The set alone; its diagnostics stay inside it.
std::expected<veldrian_core::bias::BiasSet, Error> parse_bias_sinex_with_policy(
    std::span<const std::uint8_t> bytes, veldrian_core::bias::BiasReadPolicy policy);

// The set with the reader's copy of its diagnostics.
std::expected<std::pair<veldrian_core::bias::BiasSet, veldrian_core::format::Diagnostics>, Error>
parse_bias_sinex_lossy_with_policy(std::span<const std::uint8_t> bytes, veldrian_core::bias::BiasReadPolicy policy);

}  // namespace veldrian
