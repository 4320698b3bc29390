// Feeds raw bytes to the terrain store reader, with and without tile
// checksums: any input gives a store or a typed refusal. An accepted store
// answers lookups at every tile's edges and corners, and a store accepted
// with checksums serialises back byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "terrain_store/mmap_terrain.hpp"

namespace {

namespace ts = veldrian_core::terrain_store;

void probe(const ts::MmapTerrain& store) {
    for (const ts::MmapTile& t : store.tiles()) {
        const double lons[] = {t.min_longitude_deg, t.min_longitude_deg + 0.5, t.max_longitude_deg};
        const double lats[] = {t.min_latitude_deg, t.min_latitude_deg + 0.5, t.max_latitude_deg};
        for (double lon : lons) {
            for (double lat : lats) {
                for (auto mode : {ts::DtedInterpolation::Bilinear, ts::DtedInterpolation::NearestPosting}) {
                    auto h = store.height_m_with_options(mode, lon, lat);
                    if (!h) (void)h.error();
                }
            }
        }
    }
    (void)store.height_m(0.5, 0.5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    if (auto parsed = ts::parse_store(input, true); !parsed) (void)parsed.error().display();
    auto store = ts::MmapTerrain::from_vec(std::vector<std::uint8_t>(data, data + size));
    if (!store) {
        (void)store.error().display();
        return 0;
    }
    probe(*store);
    const std::vector<std::uint8_t> again = store->to_bytes();
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
    if (store->checksum64() != ts::terrain_store_checksum64(input)) __builtin_trap();
    return 0;
}
