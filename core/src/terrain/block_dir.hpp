// The ten-degree block directory of a one-degree DTED tile, shared by the
// terrain tree and the catalogue's tile paths.
#pragma once

#include <cstdint>
#include <string>

namespace veldrian_core::terrain {

// "n40_w120" for tile (45, -122): hemisphere letters and the magnitudes cut
// down to a multiple of ten (the magnitude, not the signed value, so (-5,
// -75) is "s00_w070"). The arguments are not checked.
std::string terrain_block_dir(std::int32_t lat_index, std::int32_t lon_index);

}  // namespace veldrian_core::terrain
