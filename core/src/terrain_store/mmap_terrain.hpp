// A terrain store opened for queries: the whole layout validated once, then
// postings read in place from the owned or mapped bytes. The store checksum
// is either measured here ("verified") or claimed by the caller ("attested")
// until `verify` measures it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "artifact_bytes.hpp"
#include "error/error.hpp"
#include "sp3/store/mmap_interpolant.hpp"
#include "terrain/lookup.hpp"
#include "terrain_store/datum.hpp"
#include "terrain_store/format.hpp"
#include "terrain_store/store_error.hpp"

namespace veldrian_core::terrain_store {

using sp3::store::DigestProvenance;
using terrain::DtedInterpolation;

// One parsed index record, reading its postings from the store's bytes.
struct MmapTile {
    std::int32_t lat_index = 0;
    std::int32_t lon_index = 0;
    std::uint32_t lon_count = 0;
    std::uint32_t lat_count = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t data_len = 0;
    std::uint64_t checksum64 = 0;
    double min_latitude_deg = 0.0;
    double min_longitude_deg = 0.0;
    double max_latitude_deg = 0.0;
    double max_longitude_deg = 0.0;
};

// The tile as the shared lookup blocks evaluate it: no copy of the payload.
class MmapTileView {
public:
    MmapTileView(const MmapTile& tile, const std::uint8_t* base) : tile_(&tile), payload_(base + tile.data_offset) {}
    double origin_latitude() const { return tile_->min_latitude_deg; }
    double origin_longitude() const { return tile_->min_longitude_deg; }
    std::size_t lon_count() const { return tile_->lon_count; }
    std::size_t lat_count() const { return tile_->lat_count; }
    bool contains(double longitude, double latitude) const {
        return latitude >= tile_->min_latitude_deg && latitude <= tile_->max_latitude_deg &&
               longitude >= tile_->min_longitude_deg && longitude <= tile_->max_longitude_deg;
    }
    std::expected<std::int16_t, terrain::DtedTileError> posting(std::size_t i, std::size_t j) const {
        if (i >= tile_->lon_count || j >= tile_->lat_count) {
            return std::unexpected(terrain::DtedTileError{terrain::dted_tile_error::PostingIndexOutOfBounds{i, j}});
        }
        const std::uint8_t* w = payload_ + 2 * (i * tile_->lat_count + j);
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(w[0] | (w[1] << 8)));
        if (value == kNullPosting) {
            return std::unexpected(terrain::DtedTileError{terrain::dted_tile_error::NullPosting{i, j}});
        }
        return value;
    }
    const MmapTile& tile() const { return *tile_; }

private:
    const MmapTile* tile_;
    const std::uint8_t* payload_;
};

// (longitude, latitude) rows read in place; strides count doubles.
struct LonLatRows {
    const double* data = nullptr;
    std::ptrdiff_t row_stride = 2;
    std::ptrdiff_t col_stride = 1;
    std::size_t rows = 0;
    double longitude(std::size_t r) const { return data[static_cast<std::ptrdiff_t>(r) * row_stride]; }
    double latitude(std::size_t r) const {
        return data[static_cast<std::ptrdiff_t>(r) * row_stride + col_stride];
    }
};

// Told of each refused row in order; returns whether to go on.
using RefusedRow = std::function<bool(std::size_t row, error::Error error)>;

struct ParsedStore {
    std::vector<MmapTile> tiles;
    std::vector<TerrainTileId> tile_ids;
    std::unordered_map<TerrainTileId, std::size_t, terrain::TerrainTileIdHash> by_id;
};

// The whole layout check, in order; tile checksums only when asked.
std::expected<ParsedStore, TerrainStoreError> parse_store(std::span<const std::uint8_t> bytes,
                                                          bool skip_tile_checksums);

class MmapTerrain {
public:
    static std::expected<MmapTerrain, TerrainStoreError> from_vec(std::vector<std::uint8_t> bytes);
    static std::expected<MmapTerrain, TerrainStoreError> from_path(const std::filesystem::path& path);
    static std::expected<MmapTerrain, TerrainStoreError> from_path_attested(const std::filesystem::path& path,
                                                                            std::uint64_t claimed_checksum64);

    // Parses again with tile checksums and checks any claim; on failure the
    // handle is unchanged.
    std::expected<void, TerrainStoreError> verify();
    // Verify in two steps, for a caller that lets other threads read the
    // handle while the bytes are hashed: the checks alone, then, once they
    // passed, the claim dropped.
    std::expected<void, TerrainStoreError> check() const;
    void mark_verified() noexcept { claim_.reset(); }
    std::uint64_t checksum64() const;
    DigestProvenance digest_provenance() const noexcept {
        return claim_ ? DigestProvenance::Attested : DigestProvenance::Verified;
    }
    std::vector<std::uint8_t> to_bytes() const;
    std::span<const std::uint8_t> as_bytes() const noexcept { return backing_.bytes(); }
    const artifact_bytes::ArtifactBytes& backing() const noexcept { return backing_; }

    std::size_t tile_count() const noexcept { return parsed_.tiles.size(); }
    const std::vector<MmapTile>& tiles() const noexcept { return parsed_.tiles; }
    const std::vector<TerrainTileId>& tile_ids() const noexcept { return parsed_.tile_ids; }
    const MmapTile* find_tile(TerrainTileId id) const;

    // Orthometric heights (metres above EGM96 mean sea level), longitude
    // first. A position in no tile is MissingTerrainTile.
    std::expected<double, error::Error> height_m(double longitude, double latitude) const;
    std::expected<double, error::Error> height_m_with_options(DtedInterpolation interpolation, double longitude,
                                                              double latitude) const;
    std::vector<std::expected<double, error::Error>> height_batch(std::span<const std::pair<double, double>> points,
                                                                  DtedInterpolation interpolation) const;
    // The batch written straight into `out` (one slot per row): each row's
    // result is that of `height_batch`; a refused row is handed to
    // `refused` and its slot left untouched. Stops when `refused` says so.
    void height_rows_into(const LonLatRows& rows, DtedInterpolation interpolation, double* out,
                          const RefusedRow& refused) const;

    std::expected<OrthometricHeightM, error::Error> orthometric_height_m(double longitude, double latitude) const;
    std::expected<OrthometricHeightM, error::Error> orthometric_height_m_with_options(DtedInterpolation interpolation,
                                                                                      double longitude,
                                                                                      double latitude) const;
    std::vector<std::expected<OrthometricHeightM, error::Error>> orthometric_height_batch(
        std::span<const std::pair<double, double>> points, DtedInterpolation interpolation) const;

    // Ellipsoidal heights h = H + N on the compiled one-degree grid, or on a
    // loaded fifteen-minute grid (`tier`); lookup refusals come as Terrain.
    std::expected<EllipsoidalHeightM, TerrainDatumError> ellipsoidal_height_m(double longitude, double latitude) const;
    std::expected<EllipsoidalHeightM, TerrainDatumError> ellipsoidal_height_m_with_options(
        DtedInterpolation interpolation, double longitude, double latitude) const;
    std::expected<EllipsoidalHeightM, TerrainDatumError> ellipsoidal_height_m_with_model(
        DtedInterpolation interpolation, TerrainGeoidTier tier, double longitude, double latitude) const;

private:
    MmapTerrain(artifact_bytes::ArtifactBytes backing, ParsedStore parsed, std::optional<std::uint64_t> claim)
        : backing_(std::move(backing)), parsed_(std::move(parsed)), claim_(claim) {}
    static std::expected<MmapTerrain, TerrainStoreError> open(artifact_bytes::ArtifactBytes backing,
                                                              std::optional<std::uint64_t> claim);

    struct Search {
        std::expected<double, error::Error> height;
        std::optional<TerrainTileId> first_containing;
    };
    MmapTileView view(const MmapTile& tile) const { return MmapTileView(tile, backing_.bytes().data()); }
    Search height_from_candidates(DtedInterpolation interpolation, double longitude, double latitude) const;
    std::optional<double> nearest_from_edge_neighbours(TerrainTileId id, std::size_t i, std::size_t j) const;
    std::expected<double, error::Error> batch_point(DtedInterpolation interpolation, double longitude,
                                                    double latitude, std::optional<TerrainTileId>& memo) const;

    artifact_bytes::ArtifactBytes backing_;
    ParsedStore parsed_;
    std::optional<std::uint64_t> claim_;
};

}  // namespace veldrian_core::terrain_store
