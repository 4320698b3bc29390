/*
 * Runs the core SP3 reader, strict or lossy, and rewraps its refusal as the facade's SP3-parse
 * case.
 */
#include "sp3.hpp"

#include <utility>

namespace veldrian {

std::expected<veldrian_core::sp3::Sp3, Error> load_sp3(std::span<const std::uint8_t> bytes) {
    auto product = veldrian_core::sp3::Sp3::parse(bytes);
    if (!product) return std::unexpected(Error{error_case::Sp3Parse{std::move(product.error())}});
    // Moving out of the local result hands the product over without copying it.
    return std::move(*product);
}

std::expected<veldrian_core::sp3::Sp3, Error> load_sp3_lossy(std::span<const std::uint8_t> bytes) {
    auto product = veldrian_core::sp3::Sp3::parse_lossy(bytes);
    if (!product) return std::unexpected(Error{error_case::Sp3Parse{std::move(product.error())}});
    return std::move(*product);
}

}  // namespace veldrian
