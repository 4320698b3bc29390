// Names of one-degree elevation tiles: SKADI bands, tile ids and archive
// locations of SRTM1 height files, DTED file names and cache paths, and the
// conversion of an SRTM1 height tile into a DTED tile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "data/catalog.hpp"

namespace veldrian_core::data {

// (lat_index, lon_index): the south-west corner of a one-degree tile.
using TileIndex = std::pair<std::int32_t, std::int32_t>;

// "N45", "S07"; InvalidTileIndex (longitude reported as 0) outside -90..89.
std::expected<std::string, DataCatalogError> skadi_band(std::int32_t lat_index);
// "N45W122".
std::expected<std::string, DataCatalogError> skadi_tile_id(std::int32_t lat_index, std::int32_t lon_index);
// Exactly the ids skadi_tile_id makes.
std::expected<TileIndex, DataCatalogError> parse_skadi_tile_id(std::string_view text);
std::expected<std::string, DataCatalogError> skadi_archive_url(std::int32_t lat_index, std::int32_t lon_index);
// The tile holding a position; the north pole and the 180th meridian belong
// to the last tiles.
std::expected<TileIndex, DataCatalogError> terrain_tile_index(double lat_deg, double lon_deg);
std::expected<std::string, DataCatalogError> dted_block_dir(std::int32_t lat_index, std::int32_t lon_index);
// "n45_w122_1arc_v3.dt2".
std::expected<std::string, DataCatalogError> dted_tile_filename(std::int32_t lat_index, std::int32_t lon_index);
// "n40_w120/n45_w122_1arc_v3.dt2", relative to the cache root.
std::expected<std::string, DataCatalogError> dted_cache_relpath(std::int32_t lat_index, std::int32_t lon_index);

// Why an SRTM1 height tile could not be converted.
class HgtConversionError {
public:
    struct Length {
        std::size_t expected;
        std::size_t actual;
        friend bool operator==(const Length&, const Length&) = default;
    };
    struct TileIndex {
        std::int32_t lat_index;
        std::int32_t lon_index;
        friend bool operator==(const TileIndex&, const TileIndex&) = default;
    };
    using Variant = std::variant<Length, TileIndex>;

    HgtConversionError(Length value) : value_(value) {}
    HgtConversionError(TileIndex value) : value_(value) {}
    const Variant& value() const { return value_; }
    std::string display() const;
    friend bool operator==(const HgtConversionError&, const HgtConversionError&) = default;

private:
    Variant value_;
};

inline constexpr std::size_t kHgtSrtm1Bytes = 25934402;   // 3601 x 3601 samples of 2 bytes
inline constexpr std::size_t kDtedSrtm1Bytes = 25981042;  // header area and 3601 records

// The tile index, then the input length: what hgt_to_dted refuses, checked
// before any output exists.
std::expected<void, HgtConversionError> check_hgt_input(std::int32_t lat_index, std::int32_t lon_index,
                                                        std::size_t hgt_size);
// Writes the DTED tile into `out`, which must hold exactly kDtedSrtm1Bytes
// (a caller-owned buffer, so a binding can fill its result object in
// place). The input is checked first.
std::expected<void, HgtConversionError> hgt_to_dted_into(std::int32_t lat_index, std::int32_t lon_index,
                                                         std::span<const std::uint8_t> hgt,
                                                         std::span<std::uint8_t> out);
std::expected<std::vector<std::uint8_t>, HgtConversionError> hgt_to_dted(std::int32_t lat_index,
                                                                         std::int32_t lon_index,
                                                                         std::span<const std::uint8_t> hgt);

}  // namespace veldrian_core::data
