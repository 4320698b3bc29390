// SHA-256 digests (the platform's libcrypto).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace veldrian_core::hash {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);
// 64 lowercase hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace veldrian_core::hash
