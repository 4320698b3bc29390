// Feeds raw text to the normalized coefficient-table reader at degree and
// order 36. A table that reads must build a field whose evaluation answers
// or refuses, at a general point and on the polar axis, never aborts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "astro/forces/spherical_harmonics.hpp"

namespace forces = veldrian_core::astro::forces;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::uint16_t order = size > 0 ? static_cast<std::uint16_t>(data[0] % 37) : 36;
    for (std::uint16_t max_order : {std::uint16_t{36}, order}) {
        auto field = forces::SphericalHarmonicGravity::from_normalized_ascii_table(
            36, max_order, text, forces::TideSystem::TideFree, forces::kEarthMuKm3S2, forces::kEarthRadiusKm);
        if (!field) continue;
        (void)field->body_fixed_acceleration_km_s2({4000.0, -3000.0, 5000.0});
        (void)field->body_fixed_acceleration_km_s2({0.0, 0.0, -7000.0});
    }
    return 0;
}
