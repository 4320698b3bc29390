// Why a terrain store could not be built, parsed or verified.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "terrain/dted_error.hpp"
#include "terrain/lookup.hpp"

namespace veldrian_core::terrain_store {

using terrain::TerrainTileId;

namespace store_error {
// As with the other alternatives, equality is defaulted and compares every field, so two failures
// on one path with different messages are unequal.
struct Io { std::string path; std::string message; bool operator==(const Io&) const = default; };
struct Parse { std::string reason; bool operator==(const Parse&) const = default; };
struct UnsupportedVersion { std::uint16_t version = 0; bool operator==(const UnsupportedVersion&) const = default; };
struct UnsupportedDatum { std::uint8_t tag = 0; bool operator==(const UnsupportedDatum&) const = default; };
struct DuplicateTile {
    std::int32_t lat_index = 0; std::int32_t lon_index = 0;
    bool operator==(const DuplicateTile&) const = default;
};
// Here found is the id that the message reports as the DTED origin, and path says which input it
// came from.
struct TileIdMismatch {
    std::string path; TerrainTileId expected; TerrainTileId found;
    bool operator==(const TileIdMismatch&) const = default;
};
// Concerns a single tile, named by its indices, whereas AttestedChecksumMismatch concerns the
// checksum of the store and so carries none.
struct Checksum {
    std::int32_t lat_index = 0; std::int32_t lon_index = 0; std::uint64_t expected = 0; std::uint64_t found = 0;
    bool operator==(const Checksum&) const = default;
};
struct AttestedChecksumMismatch {
    std::uint64_t expected = 0; std::uint64_t found = 0;
    bool operator==(const AttestedChecksumMismatch&) const = default;
};
struct TileIdOutOfRange {
    std::int32_t lat_index = 0; std::int32_t lon_index = 0;
    bool operator==(const TileIdOutOfRange&) const = default;
};
// field is pasted into the message as the subject of "is not an edge of that one-degree tile", so
// it has to read as the name of a bound.
struct TileBoundsMismatch {
    std::int32_t lat_index = 0; std::int32_t lon_index = 0; std::string field;
    bool operator==(const TileBoundsMismatch&) const = default;
};
struct NonWgs84Tile {
    std::string path; terrain::DtedHorizontalDatum datum;
    bool operator==(const NonWgs84Tile&) const = default;
};
// Wraps a tile error unchanged and adds the path, which the message prints ahead of the inner
// text.
struct Tile {
    std::string path; terrain::DtedTileError error;
    bool operator==(const Tile&) const = default;
};
}  // namespace store_error

struct TerrainStoreError {
    using Variant = std::variant<store_error::Io, store_error::Parse, store_error::UnsupportedVersion,
                                 store_error::UnsupportedDatum, store_error::DuplicateTile,
                                 store_error::TileIdMismatch, store_error::Checksum,
                                 store_error::AttestedChecksumMismatch, store_error::TileIdOutOfRange,
                                 store_error::TileBoundsMismatch, store_error::NonWgs84Tile, store_error::Tile>;
    // Io is the first alternative, so a default-constructed error holds an Io with empty strings.
    Variant value;

    // The variant name: "Io", "Parse", ...
    std::string_view variant_name() const;
    std::string display() const;
    // Equal only when both hold the same alternative and its fields match.
    friend bool operator==(const TerrainStoreError&, const TerrainStoreError&) = default;
};

// Takes the reason by value and moves it in, so a temporary string is not copied on its way into
// the error.
inline TerrainStoreError parse_error(std::string reason) { return {store_error::Parse{std::move(reason)}}; }

}  // namespace veldrian_core::terrain_store
