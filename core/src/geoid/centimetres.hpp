// Big-endian int16 centimetres to metres, as both EGM96 grids store them:
// each value divided by 100 (not multiplied by 0.01, which rounds
// differently).
#pragma once

#include <cstddef>
#include <cstdint>

namespace veldrian_core::geoid {

inline void decode_centimetres_be(const std::uint8_t* in, std::size_t count, double* out) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        const auto cm = static_cast<std::int16_t>((in[2 * i] << 8) | in[2 * i + 1]);
        out[i] = static_cast<double>(cm) / 100.0;
    }
}

}  // namespace veldrian_core::geoid
