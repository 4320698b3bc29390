#include "terrain/block_dir.hpp"

namespace veldrian_core::terrain {

namespace {

void append_part(std::string& out, char positive, char negative, std::int32_t index, std::size_t width) {
    // Widened first: the magnitude of the most negative 32-bit value does
    // not fit 32 bits.
    const std::int64_t magnitude = index < 0 ? -std::int64_t{index} : std::int64_t{index};
    std::string digits = std::to_string(magnitude / 10 * 10);
    out += index < 0 ? negative : positive;
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

}  // namespace

std::string terrain_block_dir(std::int32_t lat_index, std::int32_t lon_index) {
    std::string out;
    append_part(out, 'n', 's', lat_index, 2);
    out += '_';
    append_part(out, 'e', 'w', lon_index, 3);
    return out;
}

}  // namespace veldrian_core::terrain
