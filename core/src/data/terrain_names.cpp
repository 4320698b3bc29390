#include "data/terrain_names.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "data/hosts.hpp"
#include "terrain/block_dir.hpp"

namespace veldrian_core::data {

namespace {

using E = DataCatalogError;

constexpr std::size_t kSide = 3601;
constexpr std::size_t kHeaderBytes = 80 + 648 + 2700;  // UHL, DSI and ACC records
constexpr std::size_t kRecordBytes = 8 + 2 * kSide + 4;

// Widened so that no 32-bit index overflows while it is checked.
bool lat_in_range(std::int32_t lat_index) { return std::int64_t{lat_index} + 90 >= 0 && std::int64_t{lat_index} + 90 < 180; }
bool lon_in_range(std::int32_t lon_index) {
    return std::int64_t{lon_index} + 180 >= 0 && std::int64_t{lon_index} + 180 < 360;
}

std::expected<void, DataCatalogError> check_index(std::int32_t lat_index, std::int32_t lon_index) {
    if (!lat_in_range(lat_index) || !lon_in_range(lon_index)) {
        return std::unexpected(E::InvalidTileIndex{lat_index, lon_index});
    }
    return {};
}

// The hemisphere letter and the magnitude in `width` digits; the index is
// already known to be in range.
std::string part(char positive, char negative, std::int32_t index, std::size_t width) {
    std::string digits = std::to_string(index < 0 ? -index : index);
    std::string out(1, index < 0 ? negative : positive);
    if (digits.size() < width) out.append(width - digits.size(), '0');
    return out + digits;
}

std::string band_text(std::int32_t lat_index) { return part('N', 'S', lat_index, 2); }
std::string tile_id_text(std::int32_t lat_index, std::int32_t lon_index) {
    return band_text(lat_index) + part('E', 'W', lon_index, 3);
}
std::string dted_filename_text(std::int32_t lat_index, std::int32_t lon_index) {
    return part('n', 's', lat_index, 2) + "_" + part('e', 'w', lon_index, 3) + "_1arc_v3.dt2";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An origin field of the UHL record: three-digit magnitude, "0000" (minutes
// and seconds) and the hemisphere letter.
void write_origin(std::uint8_t* at, std::int32_t index, char positive, char negative) {
    const std::int32_t magnitude = index < 0 ? -index : index;
    at[0] = static_cast<std::uint8_t>('0' + magnitude / 100);
    at[1] = static_cast<std::uint8_t>('0' + magnitude / 10 % 10);
    at[2] = static_cast<std::uint8_t>('0' + magnitude % 10);
    std::memcpy(at + 3, "0000", 4);
    at[7] = static_cast<std::uint8_t>(index < 0 ? negative : positive);
}

// HGT two's complement to DTED signed magnitude, the void value becoming
// DTED's -32767.
std::uint16_t signed_magnitude(std::uint16_t raw) {
    // Selects rather than branches: elevations change sign often enough
    // near the coast to defeat branch prediction.
    const auto negative = static_cast<std::uint16_t>(0x8000u | static_cast<std::uint16_t>(0x10000u - raw));
    const std::uint16_t value = (raw & 0x8000u) != 0 ? negative : raw;
    return raw == 0x8000u ? std::uint16_t{0xFFFF} : value;
}

}  // namespace

std::expected<std::string, DataCatalogError> skadi_band(std::int32_t lat_index) {
    if (!lat_in_range(lat_index)) return std::unexpected(E::InvalidTileIndex{lat_index, 0});
    return band_text(lat_index);
}

std::expected<std::string, DataCatalogError> skadi_tile_id(std::int32_t lat_index, std::int32_t lon_index) {
    if (auto ok = check_index(lat_index, lon_index); !ok) return std::unexpected(ok.error());
    return tile_id_text(lat_index, lon_index);
}

std::expected<TileIndex, DataCatalogError> parse_skadi_tile_id(std::string_view text) {
    const auto refuse = [&] { return std::unexpected(E::InvalidTileId{std::string(text)}); };
    if (text.size() != 7) return refuse();
    if ((text[0] != 'N' && text[0] != 'S') || (text[3] != 'E' && text[3] != 'W')) return refuse();
    if (!is_digit(text[1]) || !is_digit(text[2]) || !is_digit(text[4]) || !is_digit(text[5]) || !is_digit(text[6])) {
        return refuse();
    }
    const std::int32_t lat_magnitude = (text[1] - '0') * 10 + (text[2] - '0');
    const std::int32_t lon_magnitude = (text[4] - '0') * 100 + (text[5] - '0') * 10 + (text[6] - '0');
    // Zero is written north and east only, so every tile has one id.
    if ((text[0] == 'S' && lat_magnitude == 0) || (text[3] == 'W' && lon_magnitude == 0)) return refuse();
    const std::int32_t lat_index = text[0] == 'S' ? -lat_magnitude : lat_magnitude;
    const std::int32_t lon_index = text[3] == 'W' ? -lon_magnitude : lon_magnitude;
    if (auto ok = check_index(lat_index, lon_index); !ok) return std::unexpected(ok.error());
    return TileIndex{lat_index, lon_index};
}

std::expected<std::string, DataCatalogError> skadi_archive_url(std::int32_t lat_index, std::int32_t lon_index) {
    auto band = skadi_band(lat_index);
    if (!band) return band;
    auto id = skadi_tile_id(lat_index, lon_index);
    if (!id) return id;
    return std::string(hosts::kElevationBase) + "/skadi/" + *band + "/" + *id + ".hgt.gz";
}

std::expected<TileIndex, DataCatalogError> terrain_tile_index(double lat_deg, double lon_deg) {
    if (!std::isfinite(lat_deg) || !std::isfinite(lon_deg) || std::fabs(lat_deg) > 90.0 || std::fabs(lon_deg) > 180.0) {
        return std::unexpected(
            E::InvalidCoordinate{std::bit_cast<std::uint64_t>(lat_deg), std::bit_cast<std::uint64_t>(lon_deg)});
    }
    auto lat_index = static_cast<std::int32_t>(std::floor(lat_deg));
    auto lon_index = static_cast<std::int32_t>(std::floor(lon_deg));
    if (lat_index == 90) lat_index = 89;
    if (lon_index == 180) lon_index = 179;
    return TileIndex{lat_index, lon_index};
}

std::expected<std::string, DataCatalogError> dted_block_dir(std::int32_t lat_index, std::int32_t lon_index) {
    if (auto ok = check_index(lat_index, lon_index); !ok) return std::unexpected(ok.error());
    return terrain::terrain_block_dir(lat_index, lon_index);
}

std::expected<std::string, DataCatalogError> dted_tile_filename(std::int32_t lat_index, std::int32_t lon_index) {
    if (auto ok = check_index(lat_index, lon_index); !ok) return std::unexpected(ok.error());
    return dted_filename_text(lat_index, lon_index);
}

std::expected<std::string, DataCatalogError> dted_cache_relpath(std::int32_t lat_index, std::int32_t lon_index) {
    if (auto ok = check_index(lat_index, lon_index); !ok) return std::unexpected(ok.error());
    return terrain::terrain_block_dir(lat_index, lon_index) + "/" + dted_filename_text(lat_index, lon_index);
}

std::string HgtConversionError::display() const {
    if (const auto* length = std::get_if<Length>(&value_)) {
        return "invalid SRTM1 HGT length: expected " + std::to_string(length->expected) + ", got " +
               std::to_string(length->actual);
    }
    const auto& index = std::get<TileIndex>(value_);
    return "invalid terrain tile index lat=" + std::to_string(index.lat_index) +
           " lon=" + std::to_string(index.lon_index);
}

std::expected<void, HgtConversionError> check_hgt_input(std::int32_t lat_index, std::int32_t lon_index,
                                                        std::size_t hgt_size) {
    if (!check_index(lat_index, lon_index)) return std::unexpected(HgtConversionError::TileIndex{lat_index, lon_index});
    if (hgt_size != kHgtSrtm1Bytes) return std::unexpected(HgtConversionError::Length{kHgtSrtm1Bytes, hgt_size});
    return {};
}

std::expected<void, HgtConversionError> hgt_to_dted_into(std::int32_t lat_index, std::int32_t lon_index,
                                                         std::span<const std::uint8_t> hgt,
                                                         std::span<std::uint8_t> out) {
    if (auto ok = check_hgt_input(lat_index, lon_index, hgt.size()); !ok) return ok;
    if (out.size() != kDtedSrtm1Bytes) return std::unexpected(HgtConversionError::Length{kDtedSrtm1Bytes, out.size()});

    // Only the UHL fields a reader needs are stated; the rest of the header
    // area (intervals, accuracy, security, the DSI and ACC records) is
    // left blank.
    std::uint8_t* header = out.data();
    std::memset(header, ' ', kHeaderBytes);
    std::memcpy(header, "UHL1", 4);
    write_origin(header + 4, lon_index, 'E', 'W');
    write_origin(header + 12, lat_index, 'N', 'S');
    std::memcpy(header + 47, "36013601", 8);

    // Records are columns of the row-major input. The input is taken in
    // tiles of rows by columns: each tile's rows are read contiguously into
    // a small transposed buffer, whose columns are then written
    // contiguously into their records, each record's checksum summed as
    // its bytes go out. The bytes are those of writing the records one by
    // one; only the memory access order differs.
    constexpr std::size_t kColumns = 128;
    constexpr std::size_t kRows = 64;
    const std::uint8_t* in = hgt.data();
    std::uint8_t* records = out.data() + kHeaderBytes;
    std::uint16_t tile[kColumns][kRows];
    std::uint32_t sums[kColumns];
    for (std::size_t first = 0; first < kSide; first += kColumns) {
        const std::size_t width = std::min(kColumns, kSide - first);
        for (std::size_t j = 0; j < width; ++j) {
            const std::size_t i = first + j;
            std::uint8_t* record = records + kRecordBytes * i;
            record[0] = 0xAA;
            record[1] = static_cast<std::uint8_t>(i >> 16);
            record[2] = static_cast<std::uint8_t>(i >> 8);
            record[3] = static_cast<std::uint8_t>(i);
            record[4] = static_cast<std::uint8_t>(i >> 8);
            record[5] = static_cast<std::uint8_t>(i);
            record[6] = 0;
            record[7] = 0;
            sums[j] = 0xAAu + record[1] + record[2] + record[3] + record[4] + record[5];
        }
        for (std::size_t k0 = 0; k0 < kSide; k0 += kRows) {
            const std::size_t rows = std::min(kRows, kSide - k0);
            for (std::size_t r = 0; r < rows; ++r) {
                // Elevation k of a record is the sample k rows up from the
                // southern edge.
                const std::uint8_t* row = in + ((kSide - 1 - (k0 + r)) * kSide + first) * 2;
                for (std::size_t j = 0; j < width; ++j) {
                    tile[j][r] = signed_magnitude(static_cast<std::uint16_t>((row[2 * j] << 8) | row[2 * j + 1]));
                }
            }
            for (std::size_t j = 0; j < width; ++j) {
                std::uint8_t* at = records + kRecordBytes * (first + j) + 8 + 2 * k0;
                std::uint32_t sum = 0;
                for (std::size_t r = 0; r < rows; ++r) {
                    const auto high = static_cast<std::uint8_t>(tile[j][r] >> 8);
                    const auto low = static_cast<std::uint8_t>(tile[j][r]);
                    at[2 * r] = high;
                    at[2 * r + 1] = low;
                    sum += std::uint32_t{high} + low;
                }
                sums[j] += sum;
            }
        }
        for (std::size_t j = 0; j < width; ++j) {
            std::uint8_t* tail = records + kRecordBytes * (first + j) + kRecordBytes - 4;
            tail[0] = static_cast<std::uint8_t>(sums[j] >> 24);
            tail[1] = static_cast<std::uint8_t>(sums[j] >> 16);
            tail[2] = static_cast<std::uint8_t>(sums[j] >> 8);
            tail[3] = static_cast<std::uint8_t>(sums[j]);
        }
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, HgtConversionError> hgt_to_dted(std::int32_t lat_index,
                                                                         std::int32_t lon_index,
                                                                         std::span<const std::uint8_t> hgt) {
    if (auto ok = check_hgt_input(lat_index, lon_index, hgt.size()); !ok) return std::unexpected(ok.error());
    std::vector<std::uint8_t> out(kDtedSrtm1Bytes);
    if (auto ok = hgt_to_dted_into(lat_index, lon_index, hgt, out); !ok) return std::unexpected(ok.error());
    return out;
}

}  // namespace veldrian_core::data
