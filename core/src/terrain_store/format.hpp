// The terrain store's byte layout: a 64-byte header, 80-byte tile index
// records, then each tile's postings (int16 little-endian, longitude-major)
// at 4096-byte boundaries. Every offset follows from the tile count and the
// payload lengths, so one set of tiles has exactly one valid byte form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "terrain_store/store_error.hpp"

namespace veldrian_core::terrain_store {

inline constexpr char kMagic[8] = {'T', 'M', 'M', 'A', 'P', '0', '0', '1'};
inline constexpr std::uint16_t kFormatVersion = 1;
inline constexpr std::uint8_t kVerticalDatumEgm96 = 1;
inline constexpr std::uint64_t kHeaderBytes = 64;
inline constexpr std::uint64_t kIndexRecordBytes = 80;
inline constexpr std::uint64_t kAlignment = 4096;
inline constexpr std::int16_t kNullPosting = -32767;

// FNV-1a 64 of any bytes; polls the caller's interrupt check
// (interrupt/interrupt.hpp) as it goes.
std::uint64_t terrain_store_checksum64(std::span<const std::uint8_t> bytes);

// Rounded up to a multiple of 4096; Parse "aligned offset overflows usize".
std::expected<std::uint64_t, TerrainStoreError> align_up(std::uint64_t offset);

// One tile ready for layout: payload already in the store's posting order.
struct PendingTile {
    std::vector<std::uint8_t> payload;
    double min_latitude_deg = 0.0;
    double min_longitude_deg = 0.0;
    double max_latitude_deg = 0.0;
    double max_longitude_deg = 0.0;
    std::int32_t lat_index = 0;
    std::int32_t lon_index = 0;
    std::uint32_t lon_count = 0;
    std::uint32_t lat_count = 0;
};

// Lays out the tiles (sorted by id, duplicates refused) as one store.
std::expected<std::vector<std::uint8_t>, TerrainStoreError> build_store(std::vector<PendingTile> pending);

// Little-endian field access shared by writer and reader.
inline std::uint64_t load_le(const std::uint8_t* p, int width) {
    std::uint64_t v = 0;
    for (int k = width - 1; k >= 0; --k) v = (v << 8) | p[k];
    return v;
}
inline void store_le(std::uint8_t* p, std::uint64_t v, int width) {
    for (int k = 0; k < width; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

}  // namespace veldrian_core::terrain_store
