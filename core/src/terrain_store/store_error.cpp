/*
 * Turns a TerrainStoreError into two strings: a fixed variant name for programs to match on and a
 * sentence for people to read. Each comes from a stateless visitor with one overload per
 * alternative, and std::visit picks the overload from the alternative the variant holds. An
 * alternative added to the variant therefore needs an overload in both visitors before this
 * compiles. The result depends on nothing but the error's own fields.
 */
#include "terrain_store/store_error.hpp"

#include <fmt/format.h>

namespace veldrian_core::terrain_store {

namespace {
// Lower-case and without zero padding, so 255 gives 0xff and 0 gives 0x0.
std::string hex(std::uint64_t v) { return fmt::format("0x{:x}", v); }

// The views point at string literals, so a name stays valid after the error it came from is gone.
struct Names {
    std::string_view operator()(const store_error::Io&) const { return "Io"; }
    std::string_view operator()(const store_error::Parse&) const { return "Parse"; }
    std::string_view operator()(const store_error::UnsupportedVersion&) const { return "UnsupportedVersion"; }
    std::string_view operator()(const store_error::UnsupportedDatum&) const { return "UnsupportedDatum"; }
    std::string_view operator()(const store_error::DuplicateTile&) const { return "DuplicateTile"; }
    std::string_view operator()(const store_error::TileIdMismatch&) const { return "TileIdMismatch"; }
    std::string_view operator()(const store_error::Checksum&) const { return "Checksum"; }
    std::string_view operator()(const store_error::AttestedChecksumMismatch&) const {
        return "AttestedChecksumMismatch";
    }
    std::string_view operator()(const store_error::TileIdOutOfRange&) const { return "TileIdOutOfRange"; }
    std::string_view operator()(const store_error::TileBoundsMismatch&) const { return "TileBoundsMismatch"; }
    std::string_view operator()(const store_error::NonWgs84Tile&) const { return "NonWgs84Tile"; }
    std::string_view operator()(const store_error::Tile&) const { return "Tile"; }
};

// Builds a new string on every call; wherever an expected and a found value both appear, the
// expected one comes first.
struct Displays {
    std::string operator()(const store_error::Io& e) const { return fmt::format("{} failed: {}", e.path, e.message); }
    std::string operator()(const store_error::Parse& e) const {
        return fmt::format("terrain store parse error: {}", e.reason);
    }
    std::string operator()(const store_error::UnsupportedVersion& e) const {
        return fmt::format("terrain store version {} is not supported", e.version);
    }
    std::string operator()(const store_error::UnsupportedDatum& e) const {
        // The tag is a std::uint8_t, which fmt prints as a number and not as a character: 7 reads
        // "tag 7".
        return fmt::format("terrain store vertical datum tag {} is not supported", e.tag);
    }
    std::string operator()(const store_error::DuplicateTile& e) const {
        return fmt::format("duplicate terrain tile ({},{})", e.lat_index, e.lon_index);
    }
    std::string operator()(const store_error::TileIdMismatch& e) const {
        // Pairs are latitude index first: expected (36,-107) with found (36,-106) ends in
        // "expected (36,-107) but DTED origin is (36,-106)".
        return fmt::format("{} tile id expected ({},{}) but DTED origin is ({},{})", e.path, e.expected.lat_index,
                           e.expected.lon_index, e.found.lat_index, e.found.lon_index);
    }
    std::string operator()(const store_error::Checksum& e) const {
        // Indices print in decimal and may be negative; only the two 64-bit checksums go through
        // hex.
        return fmt::format("terrain tile ({},{}) checksum expected {} but found {}", e.lat_index, e.lon_index,
                           hex(e.expected), hex(e.found));
    }
    std::string operator()(const store_error::AttestedChecksumMismatch& e) const {
        return fmt::format("attested terrain store checksum expected {} but found {}", hex(e.expected),
                           hex(e.found));
    }
    std::string operator()(const store_error::TileIdOutOfRange& e) const {
        return fmt::format("terrain tile id ({},{}) is outside the coordinate domain", e.lat_index, e.lon_index);
    }
    std::string operator()(const store_error::TileBoundsMismatch& e) const {
        return fmt::format("terrain tile ({},{}) {} is not an edge of that one-degree tile", e.lat_index,
                           e.lon_index, e.field);
    }
    std::string operator()(const store_error::NonWgs84Tile& e) const {
        return fmt::format("{} states horizontal datum {}, not WGS84", e.path, e.datum.display());
    }
    std::string operator()(const store_error::Tile& e) const {
        // Shares its prefix with Parse, so the sentence alone does not tell the two apart;
        // variant_name does.
        return fmt::format("terrain store parse error: {}: {}", e.path, e.error.display());
    }
};
}  // namespace

std::string_view TerrainStoreError::variant_name() const { return std::visit(Names{}, value); }
std::string TerrainStoreError::display() const { return std::visit(Displays{}, value); }

}  // namespace veldrian_core::terrain_store
