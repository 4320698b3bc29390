// The small file-system steps the cache is built from. Each file is written
// once by exclusive creation and flushed before anything relies on it; each
// directory whose entries a later step relies on is flushed too.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "exact_cache/records.hpp"

namespace veldrian_core::exact_cache::native {

// Creates the directory and every missing ancestor one level at a time,
// flushing each new directory's parent. A relative path whose top is
// missing is "cache directory parent". Something other than a directory
// in the way (a file, a link loop, a dangling link) is Io "create
// directory" naming that path.
Result<void> durable_create_dir_all(const std::filesystem::path& path);
// Opens read-only and flushes: Io "sync directory".
Result<void> sync_directory(const std::filesystem::path& path);
// Exclusive create, write, flush. Io "create immutable file", "write
// immutable file" or "sync immutable file"; a partly written file stays.
Result<void> write_exclusive(const std::filesystem::path& path, std::string_view bytes);
// Exclusive create (false when the file exists), write, flush; a failed
// write or flush removes the file again.
Result<bool> write_exclusive_if_absent(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or the errno of the failed step (ENOENT: not found).
std::expected<std::string, int> read_whole(const std::filesystem::path& path);
// Removes a directory tree; a symbolic link is removed, never followed.
// Errors are ignored.
void remove_tree_quietly(const std::filesystem::path& path);
// Removes one file; errors are ignored.
void remove_file_quietly(const std::filesystem::path& path);

}  // namespace veldrian_core::exact_cache::native
