// Terrain heights over a directory tree of DTED tiles, loaded lazily and
// kept: a lookup finds the tiles that can hold a position, loads each once,
// checks its origin and datum, and interpolates in it. Where no tile exists
// the height is sea level.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "terrain/dted_tile.hpp"
#include "terrain/lookup.hpp"

namespace veldrian_core::terrain {

class DtedTerrain {
public:
    explicit DtedTerrain(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // The cached tile, or the tile read from the tree (root/name,
    // root/block/name, parent/block/name); nullptr when no file exists.
    std::expected<const DtedTile*, error::Error> load_tile(std::int32_t lat_index, std::int32_t lon_index);

    std::expected<double, error::Error> height_m(double longitude, double latitude);
    std::expected<double, error::Error> height_m_with_options(DtedInterpolation interpolation, double longitude,
                                                              double latitude);
    // One result per (longitude, latitude) row; a failing row stops nothing.
    std::vector<std::expected<double, error::Error>> height_batch(std::span<const std::pair<double, double>> points,
                                                                  DtedInterpolation interpolation);

    // One batch row: `memo` carries the tile of the last full search between
    // rows, so runs of points in one tile skip the search. Every row's result
    // equals the single lookup's.
    std::expected<double, error::Error> batch_point(DtedInterpolation interpolation, double longitude, double latitude,
                                                    std::optional<TerrainTileId>& memo);

    struct Search {
        std::expected<double, error::Error> height;
        std::optional<TerrainTileId> first_containing;
    };
    Search height_from_candidates(DtedInterpolation interpolation, double longitude, double latitude);
    // A null posting on a shared edge answered by the coincident posting of
    // a neighbouring tile.
    std::optional<double> nearest_from_edge_neighbours(TerrainTileId id, std::size_t longitude_posting,
                                                       std::size_t latitude_posting);

private:
    std::filesystem::path root_;
    std::unordered_map<TerrainTileId, DtedTile, TerrainTileIdHash> tiles_;
};

}  // namespace veldrian_core::terrain
