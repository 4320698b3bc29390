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

// Eight 16-bit lanes; the compiler lowers the lane-wise operations and
// shuffles to the target's vector instructions (plain SSE2 on x86-64).
using U16x8 = std::uint16_t __attribute__((vector_size(16)));
using S16x8 = std::int16_t __attribute__((vector_size(16)));
using U32x4 = std::uint32_t __attribute__((vector_size(16)));
using U64x2 = std::uint64_t __attribute__((vector_size(16)));

// Big-endian samples to native lanes; the same swap turns them back.
U16x8 swap_big_endian(U16x8 v) {
    if constexpr (std::endian::native == std::endian::big) {
        return v;
    } else {
        return (v << 8) | (v >> 8);
    }
}

U16x8 load_samples(const std::uint8_t* at) {
    U16x8 v;
    std::memcpy(&v, at, sizeof v);
    return swap_big_endian(v);
}

void store_samples(std::uint8_t* at, U16x8 v) {
    v = swap_big_endian(v);
    std::memcpy(at, &v, sizeof v);
}

// signed_magnitude in every lane.
U16x8 signed_magnitude(U16x8 raw) {
    const auto negative_lanes = reinterpret_cast<U16x8>(reinterpret_cast<S16x8>(raw) < 0);
    const U16x8 negative = (U16x8{} - raw) | 0x8000;
    const U16x8 value = (negative & negative_lanes) | (raw & ~negative_lanes);
    return value | reinterpret_cast<U16x8>(raw == 0x8000);
}

// Rows of an 8 x 8 block become its columns: three rounds of interleaving
// lanes, pairs of lanes and halves.
void transpose(U16x8 (&v)[8]) {
    U32x4 pairs[8];  // rows 2m and 2m + 1 interleaved: columns 0-3, then 4-7
    for (std::size_t m = 0; m < 4; ++m) {
        const U16x8 a = v[2 * m];
        const U16x8 b = v[2 * m + 1];
        pairs[2 * m] = reinterpret_cast<U32x4>(__builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11));
        pairs[2 * m + 1] = reinterpret_cast<U32x4>(__builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    U64x2 quads[8];  // rows 0-3, then rows 4-7, of columns 0-1, 2-3, 4-5 and 6-7
    for (std::size_t h = 0; h < 2; ++h) {
        const U32x4* p = pairs + 4 * h;
        U64x2* q = quads + 4 * h;
        q[0] = reinterpret_cast<U64x2>(__builtin_shufflevector(p[0], p[2], 0, 4, 1, 5));
        q[1] = reinterpret_cast<U64x2>(__builtin_shufflevector(p[0], p[2], 2, 6, 3, 7));
        q[2] = reinterpret_cast<U64x2>(__builtin_shufflevector(p[1], p[3], 0, 4, 1, 5));
        q[3] = reinterpret_cast<U64x2>(__builtin_shufflevector(p[1], p[3], 2, 6, 3, 7));
    }
    for (std::size_t c = 0; c < 4; ++c) {
        v[2 * c] = reinterpret_cast<U16x8>(__builtin_shufflevector(quads[c], quads[c + 4], 0, 2));
        v[2 * c + 1] = reinterpret_cast<U16x8>(__builtin_shufflevector(quads[c], quads[c + 4], 1, 3));
    }
}

// A converted sample's two bytes, as the checksum adds them.
std::uint32_t byte_sum(std::uint16_t value) { return (value >> 8) + (value & 0xFFu); }

// Writes the elevations of all 3601 records and sums each record's
// elevation bytes into `sums`. Blocks of 8 rows by 8 columns are converted
// and transposed in vector lanes, a strip of blocks side by side so that
// each row is read whole cache lines at a time; each record's elevations go
// out in order, 16 bytes at a time. Rows and records lie more than a page
// apart, where the processor does not prefetch by itself, so the rows of a
// later step and the next line of every record of the strip are asked for
// ahead. The northern row and the eastern column, which fill no block, are
// converted one sample at a time. The bytes are those of writing the
// records one sample at a time.
void convert_columns(const std::uint8_t* in, std::uint8_t* records, std::uint32_t* sums) {
    constexpr std::size_t kBlock = 8;
    constexpr std::size_t kWhole = kSide - 1;  // rows and columns that fill whole blocks
    constexpr std::size_t kStrip = 32;         // blocks side by side
    constexpr std::size_t kLine = 64;          // bytes of a cache line
    constexpr std::size_t kRowsAhead = 2 * kBlock;
    constexpr std::size_t kFlush = 16;  // 16 steps of 8 byte sums of at most 510 fit 16 bits
    const auto sample = [in](std::size_t row, std::size_t column) { return in + (row * kSide + column) * 2; };
    const auto elevation = [records](std::size_t record, std::size_t k) {
        return records + kRecordBytes * record + 8 + 2 * k;
    };
    for (std::size_t first = 0; first < kWhole; first += kBlock * kStrip) {
        const std::size_t blocks = std::min(kStrip, (kWhole - first) / kBlock);
        const std::size_t columns = kBlock * blocks;
        U16x8 lane_sums[kStrip] = {};
        const auto flush = [&] {
            for (std::size_t b = 0; b < blocks; ++b) {
                for (std::size_t j = 0; j < kBlock; ++j) sums[first + kBlock * b + j] += lane_sums[b][j];
                lane_sums[b] = U16x8{};
            }
        };
        for (std::size_t j = 0; j < columns; ++j) sums[first + j] = 0;
        for (std::size_t step = 0; step < kWhole / kBlock; ++step) {
            // Elevations k0 to k0 + 7 of a record are rows 3600 - k0 down
            // to 3593 - k0 of its column.
            const std::size_t k0 = kBlock * step;
            if (k0 + kRowsAhead + kBlock <= kWhole) {
                for (std::size_t m = 0; m < kBlock; ++m) {
                    const std::uint8_t* row = sample(kWhole - k0 - kRowsAhead - m, first);
                    for (std::size_t at = 0; at < 2 * columns; at += kLine) __builtin_prefetch(row + at);
                    __builtin_prefetch(row + 2 * columns - 1);
                }
            }
            if (step % (kLine / (2 * kBlock)) == 0 && 8 + 2 * k0 + kLine < kRecordBytes) {
                for (std::size_t j = 0; j < columns; ++j) __builtin_prefetch(elevation(first + j, k0) + kLine, 1);
            }
            for (std::size_t b = 0; b < blocks; ++b) {
                const std::size_t column = first + kBlock * b;
                U16x8 v[kBlock];
                for (std::size_t m = 0; m < kBlock; ++m) {
                    v[m] = signed_magnitude(load_samples(sample(kWhole - k0 - m, column)));
                    lane_sums[b] += (v[m] >> 8) + (v[m] & 0xFF);
                }
                transpose(v);
                for (std::size_t j = 0; j < kBlock; ++j) store_samples(elevation(column + j, k0), v[j]);
            }
            if (step % kFlush == kFlush - 1) flush();
        }
        flush();
    }
    const auto put = [&](std::size_t record, std::size_t k, std::uint16_t value) {
        std::uint8_t* at = elevation(record, k);
        at[0] = static_cast<std::uint8_t>(value >> 8);
        at[1] = static_cast<std::uint8_t>(value);
        sums[record] += byte_sum(value);
    };
    const auto converted = [&](std::size_t row, std::size_t column) {
        const std::uint8_t* at = sample(row, column);
        return signed_magnitude(static_cast<std::uint16_t>((at[0] << 8) | at[1]));
    };
    for (std::size_t i = 0; i < kWhole; ++i) put(i, kWhole, converted(0, i));
    sums[kWhole] = 0;
    for (std::size_t k = 0; k < kSide; ++k) put(kWhole, k, converted(kWhole - k, kWhole));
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
    return terrain::dted_filename_text(lat_index, lon_index);
}

std::expected<std::string, DataCatalogError> dted_cache_relpath(std::int32_t lat_index, std::int32_t lon_index) {
    if (auto ok = check_index(lat_index, lon_index); !ok) return std::unexpected(ok.error());
    return terrain::terrain_block_dir(lat_index, lon_index) + "/" + terrain::dted_filename_text(lat_index, lon_index);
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

    std::uint8_t* records = out.data() + kHeaderBytes;
    for (std::size_t i = 0; i < kSide; ++i) {
        std::uint8_t* record = records + kRecordBytes * i;
        record[0] = 0xAA;
        record[1] = static_cast<std::uint8_t>(i >> 16);
        record[2] = static_cast<std::uint8_t>(i >> 8);
        record[3] = static_cast<std::uint8_t>(i);
        record[4] = static_cast<std::uint8_t>(i >> 8);
        record[5] = static_cast<std::uint8_t>(i);
        record[6] = 0;
        record[7] = 0;
    }
    std::uint32_t sums[kSide];
    convert_columns(hgt.data(), records, sums);
    for (std::size_t i = 0; i < kSide; ++i) {
        std::uint8_t* record = records + kRecordBytes * i;
        const std::uint32_t sum =
            sums[i] + 0xAAu + record[1] + record[2] + record[3] + record[4] + record[5];
        std::uint8_t* tail = record + kRecordBytes - 4;
        tail[0] = static_cast<std::uint8_t>(sum >> 24);
        tail[1] = static_cast<std::uint8_t>(sum >> 16);
        tail[2] = static_cast<std::uint8_t>(sum >> 8);
        tail[3] = static_cast<std::uint8_t>(sum);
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
