#include "bias.hpp"

#include "bias/code_dcb.hpp"
#include "bias/sinex_reader.hpp"
#include "compression.hpp"

namespace veldrian {

namespace bias = veldrian_core::bias;

std::expected<bias::BiasSet, Error> parse_bias_sinex_with_policy(std::span<const std::uint8_t> bytes,
                                                                 bias::BiasReadPolicy policy) {
    auto parsed = bias::parse_bias_sinex_input(bytes, policy);
    if (!parsed) return std::unexpected(Error{error_case::BiasParse{std::move(parsed.error())}});
    return std::move(parsed->first);
}

std::expected<std::pair<bias::BiasSet, veldrian_core::format::Diagnostics>, Error> parse_bias_sinex_lossy_with_policy(
    std::span<const std::uint8_t> bytes, bias::BiasReadPolicy policy) {
    auto parsed = bias::parse_bias_sinex_input(bytes, policy);
    if (!parsed) return std::unexpected(Error{error_case::BiasParse{std::move(parsed.error())}});
    return std::move(*parsed);
}

std::expected<bias::BiasSet, Error> parse_code_dcb_with_policy(std::span<const std::uint8_t> bytes,
                                                               const std::optional<bias::CodeDcbOptions>& options,
                                                               bias::BiasReadPolicy policy) {
    auto parsed = bias::parse_code_dcb_input(bytes, options, policy, bias::DcbUnreadRows::Refuse);
    if (!parsed) return std::unexpected(Error{error_case::BiasParse{std::move(parsed.error())}});
    return std::move(parsed->first);
}

std::expected<std::pair<bias::BiasSet, veldrian_core::format::Diagnostics>, Error> parse_code_dcb_lossy_with_policy(
    std::span<const std::uint8_t> bytes, const std::optional<bias::CodeDcbOptions>& options,
    bias::BiasReadPolicy policy) {
    auto parsed = bias::parse_code_dcb_input(bytes, options, policy);
    if (!parsed) return std::unexpected(Error{error_case::BiasParse{std::move(parsed.error())}});
    return std::move(*parsed);
}

std::expected<bias::BiasSet, Error> load_code_dcb_with_policy(const std::filesystem::path& path,
                                                              const std::optional<bias::CodeDcbOptions>& options,
                                                              bias::BiasReadPolicy policy) {
    auto bytes = read_maybe_gzip(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return parse_code_dcb_with_policy(*bytes, options, policy);
}

std::expected<std::pair<bias::BiasSet, veldrian_core::format::Diagnostics>, Error> load_code_dcb_lossy_with_policy(
    const std::filesystem::path& path, const std::optional<bias::CodeDcbOptions>& options,
    bias::BiasReadPolicy policy) {
    auto bytes = read_maybe_gzip(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return parse_code_dcb_lossy_with_policy(*bytes, options, policy);
}

}  // namespace veldrian
