// The exact product cache of one stable product path. Everything it keeps
// lives beside that path, in its parent directory:
//
//   .veldrian-cache.lock                      the inter-process lock file
//   .veldrian-cache-v3/current.json           the commit marker
//   .veldrian-cache-v3/entries/<id>/F         product, F.archive, F.provenance.json
//   .veldrian-cache-v3/in-flight.json         the single-flight owner's marker
//   .veldrian-cache-v3/in-flight-heartbeats/  one growing file per owner token
//
// There is one commit marker per directory, so two stable paths need two
// directories. Every path below the control directory is formed from an
// identifier that has been checked to be 32 lowercase hexadecimal digits,
// never from text read back from disk unchecked.
//
// The value is immutable and cheap to copy; all state is on disk. The
// operations that touch the disk are defined in native/.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/catalog.hpp"
#include "exact_cache/native/duration.hpp"
#include "exact_cache/records.hpp"

namespace veldrian_core::exact_cache {

namespace native {
class ExactCacheGuard;
struct InflightSnapshot;
struct ExactCacheSingleFlightOptions;
class ExactCacheOpen;
}  // namespace native

inline constexpr std::string_view kControlDirectoryName = ".veldrian-cache-v3";
inline constexpr std::string_view kLockFileName = ".veldrian-cache.lock";

class ExactProductCache {
public:
    // Validates the identity (Identity) and requires the stable path to end
    // in a file name and to hold no NUL byte ("stable product path").
    // Touches nothing on disk.
    static Result<ExactProductCache> make(std::filesystem::path stable_path, data::ProductIdentity identity,
                                          data::DistributionSource source);

    const std::filesystem::path& stable_path() const { return stable_path_; }
    const data::ProductIdentity& identity() const { return identity_; }
    data::DistributionSource distribution_source() const { return source_; }
    // SHA-256 of the identity's canonical bytes, computed once.
    const std::string& identity_digest() const { return identity_digest_; }
    // The stable path's parent (empty for a bare file name: the current
    // directory) and final component.
    const std::filesystem::path& parent_directory() const { return parent_; }
    const std::filesystem::path& file_name() const { return file_name_; }

    std::filesystem::path lock_path() const;
    std::filesystem::path control_directory() const;
    std::filesystem::path marker_path() const;
    std::filesystem::path inflight_path() const;
    std::filesystem::path entries_directory() const;
    std::filesystem::path heartbeat_directory() const;
    // Product, archive and provenance paths of a validated entry id.
    Result<std::array<std::filesystem::path, 3>> entry_paths(std::string_view entry) const;
    Result<std::filesystem::path> inflight_heartbeat_path(std::string_view token) const;
    // ".current.json.<entry>.tmp" in the control directory.
    Result<std::filesystem::path> temporary_marker_path(std::string_view entry) const;

    // True when the two stable paths name the same components.
    bool same_stable_path(const std::filesystem::path& other) const;

    // ---- lock, read and publish (native/lock.cpp)
    Result<native::ExactCacheGuard> lock(native::Duration timeout) const;
    Result<void> require_guard(const native::ExactCacheGuard& guard) const;
    Result<std::optional<CommittedExactCacheEntry>> read() const;
    std::optional<std::string> current_entry_id() const;
    Result<CommittedExactCacheEntry> publish(const native::ExactCacheGuard& guard, std::string_view product,
                                             std::string_view archive, std::string_view provenance) const;
    // The same without copying the contents into the result, for callers
    // that hold them already (products are megabytes).
    Result<PublishedExactCacheEntry> publish_files(const native::ExactCacheGuard& guard, std::string_view product,
                                                   std::string_view archive, std::string_view provenance) const;
    Result<void> cleanup_abandoned(const native::ExactCacheGuard& guard) const;

    // ---- in-flight marker (native/inflight.cpp)
    Result<std::optional<native::InflightSnapshot>> read_inflight_snapshot() const;
    Result<bool> inflight_token_is_current(std::string_view token) const;
    Result<std::optional<std::string>> claim_inflight(const native::ExactCacheGuard& guard) const;
    Result<bool> retire_inflight(const native::ExactCacheGuard& guard, const native::InflightSnapshot& expected) const;
    Result<void> release_inflight(const native::ExactCacheGuard& guard, std::string_view token) const;
    Result<void> refresh_inflight_heartbeat(std::string_view token) const;

    // ---- single flight (native/single_flight.cpp)
    Result<native::ExactCacheOpen> open_single_flight(const native::ExactCacheSingleFlightOptions& options) const;

private:
    ExactProductCache() = default;
    std::filesystem::path stable_path_;
    data::ProductIdentity identity_;
    data::DistributionSource source_ = data::DistributionSource::Direct;
    std::string identity_digest_;
    std::filesystem::path parent_;
    std::filesystem::path file_name_;
};

// The components of a path as the cache compares them: a leading root or
// "." kept, empty and later "." components dropped.
std::vector<std::string> path_components(const std::filesystem::path& path);

}  // namespace veldrian_core::exact_cache
