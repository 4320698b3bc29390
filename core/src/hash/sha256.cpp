/*
 * Computes a digest in one libcrypto call and spells it out as text.
 */
#include "hash/sha256.hpp"

#include <openssl/sha.h>

namespace veldrian_core::hash {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> digest{};
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (const std::uint8_t b : sha256(bytes)) {
        // The high nibble goes first, so byte 0x0A becomes "0a".
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

}  // namespace veldrian_core::hash
