/*
 * Turns DTED tiles, found under a directory or named in a list, into the bytes of one terrain
 * store, and can write those bytes to a file. Both routes load one tile at a time into a
 * PendingTile, gather them in a vector and hand it to build_store. The first error ends the work
 * and is passed up, so a single bad tile means no store. The writing functions build all the bytes
 * in memory first and touch the output path only after that has succeeded.
 */
#include "terrain_store/builder.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include "interrupt/interrupt.hpp"
#include "output_file/output_file.hpp"
#include "terrain/dted_tile.hpp"

namespace veldrian_core::terrain_store {

namespace fs = std::filesystem;

namespace {

std::unexpected<TerrainStoreError> io_error(const fs::path& path, const std::error_code& ec) {
    return std::unexpected(TerrainStoreError{store_error::Io{path.string(), ec.message()}});
}

// The match is exact in case and looks at the last four characters alone: "n36.dt2" passes,
// "N36.DT2" does not.
bool qualifies(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".dt2") == 0;
}

// Depth-first walk that appends to `paths` as it goes, so entries found before an error stay
// there. Paths keep the spelling they were reached by; canonical forms serve only for tests.
std::expected<void, TerrainStoreError> walk(const fs::path& p, std::set<fs::path>& visited,
                                            std::vector<fs::path>& paths) {
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    if (ec) return io_error(p, ec);
    if (fs::is_regular_file(status)) {
        if (qualifies(p)) {
            paths.push_back(p);
            return {};
        }
        // A link whose own name lacks the suffix still counts when the file it resolves to has it.
        const fs::path canonical = fs::canonical(p, ec);
        if (ec) return io_error(p, ec);
        if (qualifies(canonical)) paths.push_back(p);
        return {};
    }
    // Special files met inside the tree are passed over without an error.
    if (!fs::is_directory(status)) return {};
    const fs::path canonical = fs::canonical(p, ec);
    if (ec) return io_error(p, ec);
    // Links are followed, so a directory can be reached twice or contain itself; walking each
    // canonical directory once ends such loops. Files have no such check: one tile under two names
    // is listed twice.
    if (!visited.insert(canonical).second) return {};
    fs::directory_iterator it(p, ec);
    if (ec) return io_error(p, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return io_error(p, ec);
        if (auto ok = walk(p / it->path().filename(), visited, paths); !ok) return ok;
    }
    // A failed increment makes the iterator equal to the end one, which stops the loop; without
    // this test a partly read directory would pass as complete.
    if (ec) return io_error(p, ec);
    return {};
}

}  // namespace

std::expected<void, TerrainStoreError> collect_dted_tile_paths(const fs::path& root, std::vector<fs::path>& paths) {
    std::error_code ec;
    const fs::file_status status = fs::status(root, ec);
    if (ec) return io_error(root, ec);
    // The caller's vector may already hold paths, so only growth shows that this root gave a tile.
    const std::size_t before = paths.size();
    std::set<fs::path> visited;
    if (auto ok = walk(root, visited, paths); !ok) return ok;
    // A root that is itself a tile file is a tree of that one tile. Any
    // other root that is not a directory (a store file, a FIFO, a device) is
    // a mistyped one: taken as an empty tree it would build the empty store,
    // and a writer would put that over a good store at the output path.
    if (!fs::is_directory(status) && paths.size() == before) {
        return io_error(root, std::make_error_code(std::errc::not_a_directory));
    }
    return {};
}

std::expected<PendingTile, TerrainStoreError> pending_tile_from_dted_path(const fs::path& path,
                                                                          std::optional<TerrainTileId> expected) {
    const std::string shown = path.string();
    auto tile = terrain::DtedTile::from_path(path);
    if (!tile) return std::unexpected(TerrainStoreError{store_error::Tile{shown, std::move(tile.error())}});
    const auto& datum = tile->horizontal_datum();
    // An unstated datum is accepted as WGS84; WGS72 or any other named datum refuses the tile.
    if (datum.kind != terrain::DtedHorizontalDatum::Kind::Wgs84 &&
        datum.kind != terrain::DtedHorizontalDatum::Kind::Unstated) {
        return std::unexpected(TerrainStoreError{store_error::NonWgs84Tile{shown, datum}});
    }
    PendingTile out;
    // Two bytes a posting: 3601 by 3601 postings take 25,934,402 bytes.
    out.payload.resize(2 * tile->lon_count() * tile->lat_count());
    if (auto ok = tile->write_postings_lon_major_le(out.payload, kNullPosting); !ok) {
        return std::unexpected(TerrainStoreError{store_error::Tile{shown, std::move(ok.error())}});
    }
    // Floor rounds south and west, -0.5 to -1, where a bare cast would give 0.
    const TerrainTileId id{static_cast<std::int32_t>(std::floor(tile->origin_latitude())),
                           static_cast<std::int32_t>(std::floor(tile->origin_longitude()))};
    if (expected && *expected != id) {
        return std::unexpected(TerrainStoreError{store_error::TileIdMismatch{shown, *expected, id}});
    }
    // These limits must come before the narrowing casts below, which would turn a count of 2^32 +
    // 1 into 1.
    if (tile->lon_count() > 0xFFFFFFFFu) return std::unexpected(parse_error(shown + " longitude count exceeds u32"));
    if (tile->lat_count() > 0xFFFFFFFFu) return std::unexpected(parse_error(shown + " latitude count exceeds u32"));
    out.min_latitude_deg = tile->origin_latitude();
    out.min_longitude_deg = tile->origin_longitude();
    out.max_latitude_deg = tile->origin_latitude() + 1.0;
    out.max_longitude_deg = tile->origin_longitude() + 1.0;
    out.lat_index = id.lat_index;
    out.lon_index = id.lon_index;
    out.lon_count = static_cast<std::uint32_t>(tile->lon_count());
    out.lat_count = static_cast<std::uint32_t>(tile->lat_count());
    return out;
}

// Directory order is unspecified, so sorting fixes the order tiles reach build_store and which bad
// tile is reported first. By components "a/b" precedes "a-b/c", though as plain strings it would
// follow.
std::expected<std::vector<std::uint8_t>, TerrainStoreError> dted_paths_to_mmap_store(std::vector<fs::path> paths) {
    // fs::path ordering compares component by component.
    std::sort(paths.begin(), paths.end());
    // All payloads are held together until the store is built, so memory grows with the number of
    // tiles.
    std::vector<PendingTile> pending;
    pending.reserve(paths.size());
    for (const fs::path& path : paths) {
        // A tree of many full-size tiles reads for a long time: the
        // caller's check (Ctrl-C in Python) may end it between tiles.
        interrupt::poll();
        auto tile = pending_tile_from_dted_path(path, std::nullopt);
        if (!tile) return std::unexpected(std::move(tile.error()));
        pending.push_back(std::move(*tile));
    }
    return build_store(std::move(pending));
}

std::expected<std::vector<std::uint8_t>, TerrainStoreError> dted_tree_to_mmap_store(const fs::path& root) {
    std::vector<fs::path> paths;
    if (auto ok = collect_dted_tile_paths(root, paths); !ok) return std::unexpected(std::move(ok.error()));
    return dted_paths_to_mmap_store(std::move(paths));
}

// Tiles keep the caller's order here, with no sorting and no removal of repeated entries.
std::expected<std::vector<std::uint8_t>, TerrainStoreError> dted_tile_list_to_mmap_store(
    std::span<const DtedTileListEntry> entries) {
    std::vector<PendingTile> pending;
    pending.reserve(entries.size());
    for (const DtedTileListEntry& entry : entries) {
        interrupt::poll();
        // The entry's id, when it has one, must equal the one derived from the file's origin, or
        // the build stops with TileIdMismatch.
        auto tile = pending_tile_from_dted_path(entry.path, entry.tile_id);
        if (!tile) return std::unexpected(std::move(tile.error()));
        pending.push_back(std::move(*tile));
    }
    return build_store(std::move(pending));
}

// A failed replacement is reported as an Io error carrying the output path and the reason given.
std::expected<void, TerrainStoreError> write_store_file(std::span<const std::uint8_t> bytes,
                                                        const fs::path& output_path) {
    auto written = output_file::replace_file(output_path, bytes);
    if (!written) {
        return std::unexpected(TerrainStoreError{store_error::Io{output_path.string(), std::move(written.error().reason)}});
    }
    return {};
}

std::expected<void, TerrainStoreError> write_dted_tree_to_mmap_store(const fs::path& root,
                                                                     const fs::path& output_path) {
    auto bytes = dted_tree_to_mmap_store(root);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return write_store_file(*bytes, output_path);
}

std::expected<void, TerrainStoreError> write_dted_tile_list_to_mmap_store(std::span<const DtedTileListEntry> entries,
                                                                          const fs::path& output_path) {
    auto bytes = dted_tile_list_to_mmap_store(entries);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return write_store_file(*bytes, output_path);
}

}  // namespace veldrian_core::terrain_store
