#include "bias.hpp"

#include "bias/sinex_reader.hpp"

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

}  // namespace veldrian
