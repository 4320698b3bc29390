/*
 * Answers height lookups from a cache of one-degree tiles that is filled from disk on demand. A
 * lookup checks its coordinates, then runs a candidate search that calls back into load_tile and
 * interpolates in a tile that contains the point. When a posting on a shared edge is null, the
 * search can ask the neighbouring tiles for the same spot. Batches take the same path, but first
 * try the tile remembered from the last full search. The lookups share tiles_ and may add to it,
 * so they are not const and concurrent calls need outside locking.
 */
#include "terrain/dted_terrain.hpp"

#include <system_error>

#include "terrain/block_dir.hpp"

namespace veldrian_core::terrain {

namespace {

// The error_code overload keeps a failed status query from throwing; such a path counts as not
// found.
bool existing_regular_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// Neither a missing file nor a failure is remembered, so the next call looks on disk again. The
// returned pointer stays valid while more tiles load, because an unordered_map does not move its
// elements when it grows.
std::expected<const DtedTile*, error::Error> DtedTerrain::load_tile(std::int32_t lat_index, std::int32_t lon_index) {
    const TerrainTileId id{lat_index, lon_index};
    if (auto it = tiles_.find(id); it != tiles_.end()) return &it->second;
    const std::string name = dted_filename_text(lat_index, lon_index);
    const std::string block = terrain_block_dir(lat_index, lon_index);
    std::optional<std::filesystem::path> found;
    for (const std::filesystem::path& candidate : {root_ / name, root_ / block / name}) {
        if (existing_regular_file(candidate)) {
            found = candidate;
            break;
        }
    }
    // Lets root_ itself be one block directory: tiles of other blocks are then found beside it.
    if (!found && root_.has_parent_path()) {
        const std::filesystem::path candidate = root_.parent_path() / block / name;
        if (existing_regular_file(candidate)) found = candidate;
    }
    if (!found) return nullptr;
    auto tile = DtedTile::from_path(*found);
    if (!tile) return std::unexpected(error::TerrainTile{lat_index, lon_index, error::Box<DtedTileError>(std::move(tile.error()))});
    // The file was chosen by name alone. Without this check a misnamed tile would be cached under
    // the wrong key and give heights for another place.
    if (tile->origin_longitude() != lon_index || tile->origin_latitude() != lat_index) {
        return std::unexpected(error::TerrainTileOrigin{*found, lat_index, lon_index,
                                                        static_cast<std::int32_t>(tile->origin_latitude()),
                                                        static_cast<std::int32_t>(tile->origin_longitude())});
    }
    // An unstated datum is accepted like WGS84; Wgs72 and Other are refused before the tile can
    // enter the cache.
    const auto kind = tile->horizontal_datum().kind;
    if (kind != DtedHorizontalDatum::Kind::Wgs84 && kind != DtedHorizontalDatum::Kind::Unstated) {
        return std::unexpected(error::NonWgs84TerrainTile{lat_index, lon_index, tile->horizontal_datum()});
    }
    auto [it, inserted] = tiles_.emplace(id, std::move(*tile));
    return &it->second;
}

std::expected<double, error::Error> DtedTerrain::height_m(double longitude, double latitude) {
    return height_m_with_options(DtedInterpolation::Bilinear, longitude, latitude);
}

std::expected<double, error::Error> DtedTerrain::height_m_with_options(DtedInterpolation interpolation,
                                                                       double longitude, double latitude) {
    if (auto ok = validate_lookup_coordinates(longitude, latitude); !ok) return std::unexpected(ok.error());
    return height_from_candidates(interpolation, longitude, latitude).height;
}

DtedTerrain::Search DtedTerrain::height_from_candidates(DtedInterpolation interpolation, double longitude,
                                                        double latitude) {
    // A missing tile, or one that does not contain the point, yields nullopt. A load error is a
    // visit with the flag false, as no containing tile was established.
    auto visit = [&](const TerrainTileId& id) -> std::optional<CandidateVisit> {
        auto loaded = load_tile(id.lat_index, id.lon_index);
        if (!loaded) return CandidateVisit{false, std::unexpected(std::move(loaded.error()))};
        const DtedTile* tile = *loaded;
        if (tile == nullptr || !tile->contains(longitude, latitude)) return std::nullopt;
        return CandidateVisit{true, height_from_tile(*tile, interpolation, longitude, latitude)};
    };
    auto neighbours = [&](const TerrainTileId& id, std::size_t i, std::size_t j) {
        return nearest_from_edge_neighbours(id, i, j);
    };
    CandidateSearch search = search_candidates(interpolation, longitude, latitude, visit, neighbours);
    // A position no tile covers lies at sea level.
    return Search{search.height ? std::move(*search.height) : std::expected<double, error::Error>(0.0),
                  search.first_containing};
}

// Needs the tile's own counts to translate posting (i, j) into a neighbour's grid, which may have
// other counts.
std::optional<double> DtedTerrain::nearest_from_edge_neighbours(TerrainTileId id, std::size_t i, std::size_t j) {
    auto own = load_tile(id.lat_index, id.lon_index);
    if (!own || *own == nullptr) return std::nullopt;
    const std::size_t lon_count = (*own)->lon_count();
    const std::size_t lat_count = (*own)->lat_count();
    for (const TerrainTileId& n : edge_neighbour_grids(id, lon_count, lat_count, i, j)) {
        auto loaded = load_tile(n.lat_index, n.lon_index);
        // A neighbour that cannot be loaded is passed over, because it is only a fallback for the
        // null posting.
        if (!loaded || *loaded == nullptr) continue;
        const DtedTile& m = **loaded;
        // The offset is in whole degrees: from tile 36 to neighbour 37 it is -1. Widening to 64
        // bits keeps the subtraction from overflowing.
        const auto mi = coincident_index(std::int64_t{id.lon_index} - n.lon_index, lon_count, m.lon_count(), i);
        const auto mj = coincident_index(std::int64_t{id.lat_index} - n.lat_index, lat_count, m.lat_count(), j);
        if (!mi || !mj) continue;
        auto value = m.posting(*mi, *mj);
        if (value) return static_cast<double>(*value);
    }
    return std::nullopt;
}

std::expected<double, error::Error> DtedTerrain::batch_point(DtedInterpolation interpolation, double longitude,
                                                             double latitude, std::optional<TerrainTileId>& memo) {
    if (auto ok = validate_lookup_coordinates(longitude, latitude); !ok) return std::unexpected(ok.error());
    // The floors must match the remembered tile, since containing the point is not enough:
    // longitude 37.0 lies on the edge of tile 36, but its floor is 37, so it takes the full
    // search.
    if (memo && !tiles_.empty() && memo->lat_index == static_cast<std::int32_t>(std::floor(latitude)) &&
        memo->lon_index == static_cast<std::int32_t>(std::floor(longitude))) {
        if (auto it = tiles_.find(*memo); it != tiles_.end() && it->second.contains(longitude, latitude)) {
            auto height = height_from_tile(it->second, interpolation, longitude, latitude);
            // An unknown elevation here may still be answered by a neighbour, so only that error
            // falls through to the full search.
            if (height || !height.error().get_if<error::UnknownTerrainElevation>()) return height;
        }
    }
    Search search = height_from_candidates(interpolation, longitude, latitude);
    // May be empty, which clears the memo so that the next row searches too.
    memo = search.first_containing;
    return std::move(search.height);
}

std::vector<std::expected<double, error::Error>> DtedTerrain::height_batch(
    std::span<const std::pair<double, double>> points, DtedInterpolation interpolation) {
    std::vector<std::expected<double, error::Error>> out;
    out.reserve(points.size());
    std::optional<TerrainTileId> memo;
    for (const auto& [longitude, latitude] : points) out.push_back(batch_point(interpolation, longitude, latitude, memo));
    return out;
}

}  // namespace veldrian_core::terrain
