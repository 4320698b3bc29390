// The position lookup shared by every terrain source: coordinate checks,
// candidate tiles, exact posting indices and fractions, the in-tile
// evaluation and the edge-neighbour rule. The evaluation runs over any tile
// offering an origin, two posting counts and `posting(i, j)`, so mapped
// store tiles use it as DTED files do.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "terrain/dted_error.hpp"

namespace veldrian_core::terrain {

// The integer degrees of a tile's south-west corner.
struct TerrainTileId {
    std::int32_t lat_index = 0;
    std::int32_t lon_index = 0;
    friend bool operator==(const TerrainTileId&, const TerrainTileId&) = default;
};

struct TerrainTileIdHash {
    std::size_t operator()(const TerrainTileId& id) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t(std::uint32_t(id.lat_index)) << 32) |
                                          std::uint32_t(id.lon_index));
    }
};

enum class DtedInterpolation : std::uint8_t { NearestPosting = 0, Bilinear = 1 };

// InvalidInput for a non-finite or out-of-range position (longitude first).
std::expected<void, error::Error> validate_lookup_coordinates(double longitude, double latitude);

// The tile whose south-west corner holds the position first, then those
// whose north or east edge it lies on.
std::vector<TerrainTileId> terrain_grid_candidates(double longitude, double latitude);

struct CellFraction {
    std::int64_t floor_index = 0;
    double fraction = 0.0;
    std::int64_t nearest_index = 0;
};
// Floor, fraction and nearest index (ties to even) of the exact product x * n.
CellFraction scaled_cell_fraction(std::uint64_t n, double x);

struct InTileFraction {
    std::int64_t floor_index = 0;
    double fraction = 0.0;
};
// A coordinate's cell inside a tile measured from the nearer edge, so that
// points near either edge carry no rounding of c - o (n = count - 1).
InTileFraction in_tile_cell_fraction(std::uint64_t n, double coordinate, double origin);

// The tiles sharing an edge posting (longitude index i, latitude index j)
// of tile `id`: none inside, one on an edge, three on a corner.
std::vector<TerrainTileId> edge_neighbour_grids(TerrainTileId id, std::size_t lon_count, std::size_t lat_count,
                                                std::size_t i, std::size_t j);

// The index in a neighbour grid of the posting at index `index` of a grid
// `offset` tiles away (offset = own - neighbour), when the two grids place a
// posting there exactly.
std::optional<std::size_t> coincident_index(std::int64_t offset, std::size_t count, std::size_t neighbour_count,
                                            std::size_t index);

template <class Tile>
TerrainTileId tile_id_of(const Tile& tile) {
    return {static_cast<std::int32_t>(tile.origin_latitude()), static_cast<std::int32_t>(tile.origin_longitude())};
}

template <class Tile>
bool tile_contains(const Tile& tile, double longitude, double latitude) {
    return latitude >= tile.origin_latitude() && latitude <= tile.origin_latitude() + 1.0 &&
           longitude >= tile.origin_longitude() && longitude <= tile.origin_longitude() + 1.0;
}

// The posting nearest to a position inside the closed tile square.
template <class Tile>
std::expected<std::int16_t, DtedTileError> nearest_posting(const Tile& tile, double longitude, double latitude) {
    if (!tile_contains(tile, longitude, latitude)) {
        return std::unexpected(DtedTileError{dted_tile_error::Outside{longitude, latitude, tile.origin_longitude(),
                                                                      tile.origin_latitude()}});
    }
    const std::int64_t j = scaled_cell_fraction(tile.lat_count() - 1, latitude - tile.origin_latitude()).nearest_index;
    if (j < 0) return std::unexpected(DtedTileError{dted_tile_error::NegativePostingIndex{j}});
    const std::int64_t i =
        scaled_cell_fraction(tile.lon_count() - 1, longitude - tile.origin_longitude()).nearest_index;
    if (i < 0) return std::unexpected(DtedTileError{dted_tile_error::NegativePostingIndex{i}});
    return tile.posting(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
}

// A tile read failure as the lookup reports it: a null posting names the
// tile and posting, anything else is carried whole.
inline error::Error tile_lookup_error(TerrainTileId id, DtedTileError e) {
    if (const auto* null = std::get_if<dted_tile_error::NullPosting>(&e.value)) {
        return error::UnknownTerrainElevation{id.lat_index, id.lon_index, null->latitude_index, null->longitude_index};
    }
    return error::TerrainTile{id.lat_index, id.lon_index, error::Box<DtedTileError>(std::move(e))};
}

// The height at a position inside one tile (longitude first).
template <class Tile>
std::expected<double, error::Error> height_from_tile(const Tile& tile, DtedInterpolation interpolation,
                                                     double longitude, double latitude) {
    const TerrainTileId id = tile_id_of(tile);
    if (interpolation == DtedInterpolation::NearestPosting) {
        auto value = nearest_posting(tile, longitude, latitude);
        if (!value) return std::unexpected(tile_lookup_error(id, std::move(value.error())));
        return static_cast<double>(*value);
    }
    const InTileFraction x = in_tile_cell_fraction(tile.lon_count() - 1, longitude, tile.origin_longitude());
    const InTileFraction y = in_tile_cell_fraction(tile.lat_count() - 1, latitude, tile.origin_latitude());
    const std::size_t i = static_cast<std::size_t>(x.floor_index);
    const std::size_t j = static_cast<std::size_t>(y.floor_index);
    const double fx = x.fraction;
    const double fy = y.fraction;
    const double weights[4] = {(1.0 - fx) * (1.0 - fy), (1.0 - fx) * fy, fx * (1.0 - fy), fx * fy};
    const std::size_t ci[4] = {i, i, i + 1, i + 1};
    const std::size_t cj[4] = {j, j + 1, j, j + 1};
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        if (weights[k] == 0.0) continue;
        auto value = tile.posting(ci[k], cj[k]);
        if (!value) return std::unexpected(tile_lookup_error(id, std::move(value.error())));
        sum += weights[k] * static_cast<double>(*value);
    }
    return sum;
}

// What one candidate tile gave a search: nothing when the source does not
// hold it or it does not contain the position (`visit` returns none), else
// whether it contained the position and its height or refusal (a tile that
// failed to load refuses without containing).
struct CandidateVisit {
    bool contained = false;
    std::expected<double, error::Error> outcome{0.0};
};

struct CandidateSearch {
    // None when no candidate answered or refused: each source decides what
    // an uncovered position gives.
    std::optional<std::expected<double, error::Error>> height;
    std::optional<TerrainTileId> first_containing;
};

// The search over `terrain_grid_candidates` shared by every terrain source:
// a height ends it; under nearest posting a null posting is answered by the
// edge neighbours (`neighbours(id, i, j)`, an optional height) or refused;
// under bilinear the first null-posting refusal is kept while later tiles
// are tried, and other refusals are dropped once one is kept.
template <class Visit, class Neighbours>
CandidateSearch search_candidates(DtedInterpolation interpolation, double longitude, double latitude, Visit&& visit,
                                  Neighbours&& neighbours) {
    CandidateSearch out;
    std::optional<error::Error> kept_null;
    for (const TerrainTileId& id : terrain_grid_candidates(longitude, latitude)) {
        std::optional<CandidateVisit> visited = visit(id);
        if (!visited) continue;
        if (visited->contained && !out.first_containing) out.first_containing = id;
        if (visited->outcome) {
            out.height = *visited->outcome;
            return out;
        }
        error::Error& e = visited->outcome.error();
        if (const auto* null = e.get_if<error::UnknownTerrainElevation>()) {
            if (interpolation == DtedInterpolation::NearestPosting) {
                if (std::optional<double> value = neighbours(id, null->longitude_posting, null->latitude_posting)) {
                    out.height = *value;
                } else {
                    out.height = std::unexpected(std::move(e));
                }
                return out;
            }
            if (!kept_null) kept_null = std::move(e);
            continue;
        }
        if (!kept_null) {
            out.height = std::unexpected(std::move(e));
            return out;
        }
    }
    if (kept_null) out.height = std::unexpected(std::move(*kept_null));
    return out;
}

}  // namespace veldrian_core::terrain
