// The bytes of a stored artifact (an interpolant store, a terrain store) as
// the core holds them: owned in memory, borrowed from the caller, or a
// read-only mapping of a whole file shared by reference count, so that large
// stores are read in place without copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

namespace veldrian_core::artifact_bytes {

class ArtifactBytes {
public:
    enum class Kind : std::uint8_t { Owned, Borrowed, Mapped };

    // Takes the buffer over.
    static ArtifactBytes owned(std::vector<std::uint8_t> bytes);
    // The caller keeps `bytes` alive for as long as any copy is used.
    static ArtifactBytes borrowed(std::span<const std::uint8_t> bytes) noexcept;

    Kind kind() const noexcept { return kind_; }
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }

private:
    friend std::expected<ArtifactBytes, std::error_code> map_file_read_only(const std::filesystem::path& path);

    ArtifactBytes(Kind kind, std::shared_ptr<const void> keeper, std::span<const std::uint8_t> bytes) noexcept
        : kind_(kind), keeper_(std::move(keeper)), bytes_(bytes) {}

    Kind kind_ = Kind::Borrowed;
    std::shared_ptr<const void> keeper_;  // owns the buffer or the mapping; null when borrowed
    std::span<const std::uint8_t> bytes_;
};

// Maps the whole file read-only and shared. The descriptor is closed before
// returning; the mapping lives until the last copy of the result is dropped.
// A zero-length file gives an empty mapped value. Failures are the operating
// system's error of the open, length query or mapping step; a directory is
// EISDIR.
std::expected<ArtifactBytes, std::error_code> map_file_read_only(const std::filesystem::path& path);

}  // namespace veldrian_core::artifact_bytes
