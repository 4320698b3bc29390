/*
 * Turns Bias-SINEX and CODE DCB content into bias sets by handing it to the core parsers and
 * wrapping a core refusal in the facade error. The parse functions go through one helper that
 * settles compression before a core parser runs. The strict functions keep only the set from the
 * parsed pair, the lossy ones the whole pair. The load functions read the path first, then
 * continue in the matching parse function.
 */
#include "bias.hpp"

#include "bias/code_dcb.hpp"
#include "bias/sinex_reader.hpp"
#include "compression.hpp"

namespace veldrian {

namespace bias = veldrian_core::bias;

namespace {

// `parse(bytes)` over the content as given, or inflated first when it is
// gzip, as a file read from disk is.
template <class Parse>
auto over_content(std::span<const std::uint8_t> bytes, Parse&& parse) -> decltype(parse(bytes)) {
    // The outer result tells whether decoding failed, the inner optional whether the content was
    // gzip at all. The two tests stay apart because plain content is not an error.
    auto inflated = inflate_if_gzip(bytes);
    if (!inflated) return std::unexpected(std::move(inflated.error()));
    // Tests that a buffer is present, not that it holds bytes: a gzip archive of nothing parses as
    // empty output. The buffer dies when this function returns, so a parse result must not point
    // into it.
    if (*inflated) return parse(std::span<const std::uint8_t>(**inflated));
    return parse(bytes);
}

}  // namespace

std::expected<bias::BiasSet, Error> parse_bias_sinex_with_policy(std::span<const std::uint8_t> bytes,
                                                                 bias::BiasReadPolicy policy) {
    return over_content(bytes, [&](std::span<const std::uint8_t> content) -> std::expected<bias::BiasSet, Error> {
        auto parsed = bias::parse_bias_sinex_input(content, policy);
        if (!parsed) return std::unexpected(Error{error_case::BiasParse{std::move(parsed.error())}});
        // The set is a member of a local pair, which a plain return would copy, hence the explicit
        // move.
        return std::move(parsed->first);
    });
}

std::expected<std::pair<bias::BiasSet, veldrian_core::format::Diagnostics>, Error> parse_bias_sinex_lossy_with_policy(
    std::span<const std::uint8_t> bytes, bias::BiasReadPolicy policy) {
    return over_content(bytes, [&](std::span<const std::uint8_t> content) -> std::expected<std::pair<bias::BiasSet, veldrian_core::format::Diagnostics>, Error> {
        auto parsed = bias::parse_bias_sinex_input(content, policy);
        if (!parsed) return std::unexpected(Error{error_case::BiasParse{std::move(parsed.error())}});
        return std::move(*parsed);
    });
}

std::expected<bias::BiasSet, Error> parse_code_dcb_with_policy(std::span<const std::uint8_t> bytes,
                                                               const std::optional<bias::CodeDcbOptions>& options,
                                                               bias::BiasReadPolicy policy) {
    return over_content(bytes, [&](std::span<const std::uint8_t> content) -> std::expected<bias::BiasSet, Error> {
        // Refuse is passed here alone; the lossy variant leaves that argument to the parser's
        // default, so the two differ in more than what they return.
        auto parsed = bias::parse_code_dcb_input(content, options, policy, bias::DcbUnreadRows::Refuse);
        if (!parsed) return std::unexpected(Error{error_case::BiasParse{std::move(parsed.error())}});
        return std::move(parsed->first);
    });
}

std::expected<std::pair<bias::BiasSet, veldrian_core::format::Diagnostics>, Error> parse_code_dcb_lossy_with_policy(
    std::span<const std::uint8_t> bytes, const std::optional<bias::CodeDcbOptions>& options,
    bias::BiasReadPolicy policy) {
    return over_content(bytes, [&](std::span<const std::uint8_t> content) -> std::expected<std::pair<bias::BiasSet, veldrian_core::format::Diagnostics>, Error> {
        auto parsed = bias::parse_code_dcb_input(content, options, policy);
        if (!parsed) return std::unexpected(Error{error_case::BiasParse{std::move(parsed.error())}});
        return std::move(*parsed);
    });
}

std::expected<bias::BiasSet, Error> load_code_dcb_with_policy(const std::filesystem::path& path,
                                                              const std::optional<bias::CodeDcbOptions>& options,
                                                              bias::BiasReadPolicy policy) {
    auto bytes = read_maybe_gzip(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // The file is already inflated here, so the parse uses these bytes in place unless they
    // themselves start with 1f 8b, in which case another gzip layer is removed.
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
