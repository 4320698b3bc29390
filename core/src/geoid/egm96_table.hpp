// The EGM96 one-degree table as compiled into the module: 181 rows from
// latitude -90 to +90, each of 360 big-endian int16 undulations in whole
// centimetres for longitudes 0 to 359 east.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veldrian_core::geoid {

inline constexpr std::size_t kEgm96TableBytes = 181 * 360 * 2;

std::span<const std::uint8_t, kEgm96TableBytes> egm96_table_be() noexcept;

}  // namespace veldrian_core::geoid
