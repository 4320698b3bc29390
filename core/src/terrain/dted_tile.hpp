// One DTED tile: a one-degree square of elevation postings, read with its
// placing metadata checked strictly and its data records checked when a
// posting is read, so one damaged record spoils only its own postings.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terrain/dted_error.hpp"

namespace veldrian_core::terrain {

inline constexpr std::size_t kDtedHeaderBytes = 3428;  // UHL 80 + DSI 648 + ACC 2700

// Never fails: blank or NUL fields are Unstated, "WGS84"/"WGS72" in any case
// are named, anything else is Other with the field's text.
DtedHorizontalDatum dted_datum_from_dsi_field(std::string_view bytes);

// Whole degrees of an origin field ("0800000W" is -80).
std::expected<double, DtedTileError> parse_origin(std::string_view field, bool is_latitude);
// A trimmed decimal count with an optional leading '+'.
std::expected<std::size_t, DtedTileError> parse_ascii_usize(std::string_view field);
// A stated interval (tenths of an arc second) must span one degree over the
// count; an all-blank field states none.
std::expected<void, DtedTileError> validate_interval(std::string_view field, const char* name, std::size_t count);

// The posting rule: null for 0xFFFF, signed magnitude up to -16000, two's
// complement below that.
inline std::optional<std::int16_t> decode_dted_word(std::uint16_t w) {
    if (w == 0xFFFF) return std::nullopt;
    if (w <= 0x7FFF) return static_cast<std::int16_t>(w);
    if (w <= 0xBE80) return static_cast<std::int16_t>(-(static_cast<std::int32_t>(w) - 0x8000));
    return static_cast<std::int16_t>(static_cast<std::int32_t>(w) - 0x10000);
}

class DtedTile {
public:
    // Reads the headers, then only the bytes the counts require, so a
    // special file or a huge one cannot exhaust memory.
    static std::expected<DtedTile, DtedTileError> from_path(const std::filesystem::path& path);
    // The same checks over bytes in memory; `path` is the name messages use.
    static std::expected<DtedTile, DtedTileError> from_bytes(std::vector<std::uint8_t> data, std::string path,
                                                            std::size_t file_length);

    // The bytes of a data record after its checks; the caller keeps
    // `longitude_index` below lon_count().
    std::expected<std::span<const std::uint8_t>, DtedTileError> validated_block(std::size_t longitude_index) const;
    std::expected<std::int16_t, DtedTileError> posting(std::size_t longitude_index, std::size_t latitude_index) const {
        // Batches read millions of postings: a record already checked clean
        // is read here, everything else takes the checking path.
        if (longitude_index < lon_count_ && latitude_index < lat_count_ &&
            verified_[longitude_index].load(std::memory_order_relaxed) == 1) {
            const std::uint8_t* w = data_.data() + kDtedHeaderBytes + longitude_index * record_len_ + 8 + 2 * latitude_index;
            if (const auto value = decode_dted_word(static_cast<std::uint16_t>((w[0] << 8) | w[1]))) return *value;
        }
        return checked_posting(longitude_index, latitude_index);
    }
    // lon_count x lat_count values, posting (i, j) at i * lat_count + j; null
    // postings absent.
    std::expected<std::vector<std::optional<std::int16_t>>, DtedTileError> decoded_postings_lon_major() const;
    // The same postings as little-endian int16 into `out` (2 x lon_count x
    // lat_count bytes), a null posting written as `null_value`.
    std::expected<void, DtedTileError> write_postings_lon_major_le(std::span<std::uint8_t> out,
                                                                   std::int16_t null_value) const;
    // The posting nearest to a position inside the closed tile square.
    std::expected<std::int16_t, DtedTileError> get_elevation(double longitude, double latitude) const;

    double origin_latitude() const { return origin_latitude_; }
    double origin_longitude() const { return origin_longitude_; }
    std::size_t lon_count() const { return lon_count_; }
    std::size_t lat_count() const { return lat_count_; }
    const DtedHorizontalDatum& horizontal_datum() const { return datum_; }
    // Inside [origin, origin + 1] on both axes; NaN is outside.
    bool contains(double longitude, double latitude) const;

private:
    DtedTile() = default;
    std::expected<std::int16_t, DtedTileError> checked_posting(std::size_t longitude_index,
                                                               std::size_t latitude_index) const;

    std::vector<std::uint8_t> data_;
    DtedHorizontalDatum datum_;
    double origin_latitude_ = 0.0;
    double origin_longitude_ = 0.0;
    std::size_t lon_count_ = 0;
    std::size_t lat_count_ = 0;
    std::size_t record_len_ = 0;
    // A record's bytes never change, so a passed check is remembered: 1 once
    // a record checked clean. Failures are checked again to report them.
    std::shared_ptr<std::atomic<std::uint8_t>[]> verified_;
};

}  // namespace veldrian_core::terrain
