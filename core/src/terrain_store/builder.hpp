// Terrain stores built from DTED tiles: a directory tree walked for ".dt2"
// files, or an explicit list of files each with the tile it must hold.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "terrain_store/format.hpp"

namespace veldrian_core::terrain_store {

struct DtedTileListEntry {
    std::filesystem::path path;
    TerrainTileId tile_id;
};

// Appends the tile files under `root`, following links, entering each
// directory once. A root that is not a directory (or a link to one) is
// refused with Io before anything is read.
std::expected<void, TerrainStoreError> collect_dted_tile_paths(const std::filesystem::path& root,
                                                               std::vector<std::filesystem::path>& paths);
std::expected<PendingTile, TerrainStoreError> pending_tile_from_dted_path(const std::filesystem::path& path,
                                                                          std::optional<TerrainTileId> expected);
std::expected<std::vector<std::uint8_t>, TerrainStoreError> dted_paths_to_mmap_store(
    std::vector<std::filesystem::path> paths);

std::expected<std::vector<std::uint8_t>, TerrainStoreError> dted_tree_to_mmap_store(const std::filesystem::path& root);
std::expected<std::vector<std::uint8_t>, TerrainStoreError> dted_tile_list_to_mmap_store(
    std::span<const DtedTileListEntry> entries);

// Writes through a temporary file in the same directory renamed over
// `output_path`, so a store mapped from the old file stays readable and a
// failed write leaves the old file as it was; the new file keeps the old
// one's mode, owner and group. A symbolic link is followed and its final
// target replaced; a path that is there but not a regular file is refused
// (Io) before anything is written.
std::expected<void, TerrainStoreError> write_store_file(std::span<const std::uint8_t> bytes,
                                                        const std::filesystem::path& output_path);
std::expected<void, TerrainStoreError> write_dted_tree_to_mmap_store(const std::filesystem::path& root,
                                                                     const std::filesystem::path& output_path);
std::expected<void, TerrainStoreError> write_dted_tile_list_to_mmap_store(std::span<const DtedTileListEntry> entries,
                                                                          const std::filesystem::path& output_path);

}  // namespace veldrian_core::terrain_store
