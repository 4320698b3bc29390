#include "terrain/block_dir.hpp"

namespace veldrian_core::terrain {

namespace {

// `step` 10 cuts the magnitude down to its ten-degree block.
void append_part(std::string& out, char positive, char negative, std::int32_t index, std::size_t width,
                 std::int64_t step) {
    // Widened first: the magnitude of the most negative 32-bit value does
    // not fit 32 bits.
    const std::int64_t magnitude = index < 0 ? -std::int64_t{index} : std::int64_t{index};
    std::string digits = std::to_string(magnitude / step * step);
    out += index < 0 ? negative : positive;
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

}  // namespace

std::string terrain_block_dir(std::int32_t lat_index, std::int32_t lon_index) {
    std::string out;
    append_part(out, 'n', 's', lat_index, 2, 10);
    out += '_';
    append_part(out, 'e', 'w', lon_index, 3, 10);
    return out;
}

std::string dted_filename_text(std::int32_t lat_index, std::int32_t lon_index) {
    std::string out;
    append_part(out, 'n', 's', lat_index, 2, 1);
    out += '_';
    append_part(out, 'e', 'w', lon_index, 3, 1);
    return out + "_1arc_v3.dt2";
}

}  // namespace veldrian_core::terrain
