// Seeds of the terrain store target: the empty store, and the store of each
// DTED seed that reads as a tile (whatever its name).
//   seedmaker_terrain_store <output folder> <dted file>...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "terrain/dted_tile.hpp"
#include "terrain_store/builder.hpp"

namespace {

namespace ts = veldrian_core::terrain_store;

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> <dted file>...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    if (auto empty = ts::build_store({})) write(out_dir / "empty.tmmap", *empty);
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        auto tile = veldrian_core::terrain::DtedTile::from_path(path);
        if (!tile) continue;
        const ts::DtedTileListEntry entry{path, {static_cast<std::int32_t>(tile->origin_latitude()),
                                                 static_cast<std::int32_t>(tile->origin_longitude())}};
        auto store = ts::dted_tile_list_to_mmap_store(std::span(&entry, 1));
        if (store) write(out_dir / (path.filename().string() + ".tmmap"), *store);
    }
    return 0;
}
