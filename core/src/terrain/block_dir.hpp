// The names of a one-degree DTED tile's file and of its ten-degree block
// directory, shared by the terrain tree and the catalogue's tile paths.
#pragma once

#include <cstdint>
#include <string>

namespace veldrian_core::terrain {

// "n40_w120" for tile (45, -122): hemisphere letters and the magnitudes cut
// down to a multiple of ten (the magnitude, not the signed value, so (-5,
// -75) is "s00_w070"). The arguments are not checked.
std::string terrain_block_dir(std::int32_t lat_index, std::int32_t lon_index);

// The tile file name, "n40_w081_1arc_v3.dt2" for tile (40, -81).
std::string dted_filename_text(std::int32_t lat_index, std::int32_t lon_index);

}  // namespace veldrian_core::terrain
