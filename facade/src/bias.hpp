// The facade's Bias-SINEX parses: the complete content of a file (already
// read and inflated) into a bias set under a read policy. A core refusal
// comes back as the bias-parse case, unchanged inside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// Legacy CODE DCB parses, with the caller's optional product metadata.
std::expected<veldrian_core::bias::BiasSet, Error> parse_code_dcb_with_policy(
    std::span<const std::uint8_t> bytes, const std::optional<veldrian_core::bias::CodeDcbOptions>& options,
    veldrian_core::bias::BiasReadPolicy policy);
std::expected<std::pair<veldrian_core::bias::BiasSet, veldrian_core::format::Diagnostics>, Error>
parse_code_dcb_lossy_with_policy(std::span<const std::uint8_t> bytes,
                                 const std::optional<veldrian_core::bias::CodeDcbOptions>& options,
                                 veldrian_core::bias::BiasReadPolicy policy);

// The same from a file, inflated when it is gzip; a read failure comes back unchanged.
std::expected<veldrian_core::bias::BiasSet, Error> load_code_dcb_with_policy(
    const std::filesystem::path& path, const std::optional<veldrian_core::bias::CodeDcbOptions>& options,
    veldrian_core::bias::BiasReadPolicy policy);
std::expected<std::pair<veldrian_core::bias::BiasSet, veldrian_core::format::Diagnostics>, Error>
load_code_dcb_lossy_with_policy(const std::filesystem::path& path,
                                const std::optional<veldrian_core::bias::CodeDcbOptions>& options,
                                veldrian_core::bias::BiasReadPolicy policy);

}  // namespace veldrian
