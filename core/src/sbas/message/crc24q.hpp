// CRC-24Q (polynomial 0x1864CFB, initial value 0, no reflection, no final
// XOR), shared by the SBAS block parity and the RTCM 3 transport frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veldrian_core::sbas {

inline constexpr std::uint32_t kCrc24qPoly = 0x1864CFB;

// The register after feeding one byte into a zero register, per byte value.
constexpr std::array<std::uint32_t, 256> make_crc24q_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t r = byte << 16;
        for (int k = 0; k < 8; ++k) {
            r <<= 1;
            if (r & 0x1000000) r ^= kCrc24qPoly;
        }
        table[byte] = r & 0xFFFFFF;
    }
    return table;
}
inline constexpr auto kCrc24qTable = make_crc24q_table();

// Feeds one byte into the 24-bit register.
constexpr std::uint32_t crc24q_step(std::uint32_t r, std::uint8_t byte) noexcept {
    return ((r << 8) & 0xFFFFFF) ^ kCrc24qTable[((r >> 16) ^ byte) & 0xFF];
}

// The CRC-24Q of whole bytes, continuing from register `r`.
constexpr std::uint32_t crc24q(std::span<const std::uint8_t> bytes, std::uint32_t r = 0) noexcept {
    for (std::uint8_t b : bytes) r = crc24q_step(r, b);
    return r;
}

}  // namespace veldrian_core::sbas
