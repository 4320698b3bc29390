// Feeds raw bytes to the DTED tile reader through the entry reading a file
// also uses; a tile that reads answers postings at its edges and inside,
// and decodes whole, each as a value or a typed refusal, never reading
// outside a record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "terrain/dted_tile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace tr = veldrian_core::terrain;
    std::vector<std::uint8_t> bytes(data, data + size);
    auto tile = tr::DtedTile::from_bytes(std::move(bytes), "fuzz.dt2", size);
    if (!tile) {
        (void)tile.error().display();
        (void)tile.error().debug();
        return 0;
    }
    const std::size_t nx = tile->lon_count();
    const std::size_t ny = tile->lat_count();
    const std::size_t xs[] = {0, 1, nx / 2, nx - 1, nx};
    const std::size_t ys[] = {0, 1, ny / 2, ny - 1, ny};
    for (std::size_t i : xs) {
        for (std::size_t j : ys) {
            auto value = tile->posting(i, j);
            if (!value) (void)value.error().display();
        }
    }
    const double lon = tile->origin_longitude();
    const double lat = tile->origin_latitude();
    for (double f : {0.0, 0.25, 0.5, 1.0 - 1e-12, 1.0, 1.5}) (void)tile->get_elevation(lon + f, lat + 1.0 - f);
    auto all = tile->decoded_postings_lon_major();
    if (all && all->size() != nx * ny) __builtin_trap();
    return 0;
}
