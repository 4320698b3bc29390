/*
 * Derives every path the exact product cache uses from one stable product path, and binds that
 * path to a validated identity and its digest. Construction splits the path into a parent and a
 * file name. The lock file and the control directory sit in that parent, and the marker, in-flight
 * record, heartbeats and entries sit below the control directory. Ids supplied by callers are
 * validated before they become part of a path.
 */
#include "exact_cache/cache.hpp"

#include "error/error.hpp"

namespace veldrian_core::exact_cache {

namespace fs = std::filesystem;

// Repeated slashes, inner "." parts and a trailing slash vanish, while a leading "/" or "." is
// kept as its own part. "/a//./b/" gives "/", "a", "b", and "./a/../b" gives ".", "a", "..", "b".
// The work is purely on the text: ".." is not folded and no link is followed.
std::vector<std::string> path_components(const fs::path& path) {
    const std::string& text = path.native();
    std::vector<std::string> out;
    std::size_t i = 0;
    if (!text.empty() && text.front() == '/') {
        out.emplace_back("/");
    } else if (text == "." || text.starts_with("./")) {
        out.emplace_back(".");
    }
    while (i < text.size()) {
        const std::size_t slash = text.find('/', i);
        const std::size_t end = slash == std::string::npos ? text.size() : slash;
        const std::string_view part(text.data() + i, end - i);
        if (!part.empty() && part != ".") out.emplace_back(part);
        // Steps past the slash. After the last part i becomes size + 1, which also ends the loop.
        i = end + 1;
    }
    return out;
}

Result<ExactProductCache> ExactProductCache::make(fs::path stable_path, data::ProductIdentity identity,
                                                  data::DistributionSource source) {
    if (auto ok = identity.validate(); !ok) return std::unexpected(ExactCacheError::identity(ok.error()));
    auto digest = identity_sha256(identity);
    if (!digest) return std::unexpected(digest.error());

    // A NUL byte would end the name early in every system call, so the
    // cache would write beside some other path.
    if (stable_path.native().find('\0') != std::string::npos) {
        return std::unexpected(ExactCacheError::invalid_commit("stable product path"));
    }
    const std::vector<std::string> parts = path_components(stable_path);
    if (parts.empty()) return std::unexpected(ExactCacheError::invalid_commit("stable product path"));
    const std::string& last = parts.back();
    // The root, "." and ".." name directories, never a product file.
    if (last == "/" || last == "." || last == "..") {
        return std::unexpected(ExactCacheError::invalid_commit("stable product path"));
    }
    // Rebuilt from all parts but the last, so "/a//b/c" gives "/a/b". A bare file name leaves it
    // empty, and the derived paths are then relative to the working directory.
    fs::path parent;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "/") {
            parent = "/";
        } else {
            parent /= parts[i];
        }
    }

    ExactProductCache cache;
    // The parts are copies, so last stays valid after stable_path is moved from.
    cache.stable_path_ = std::move(stable_path);
    cache.identity_ = std::move(identity);
    cache.source_ = source;
    cache.identity_digest_ = std::move(*digest);
    cache.parent_ = std::move(parent);
    cache.file_name_ = fs::path(last);
    return cache;
}

fs::path ExactProductCache::lock_path() const { return parent_ / kLockFileName; }
fs::path ExactProductCache::control_directory() const { return parent_ / kControlDirectoryName; }
fs::path ExactProductCache::marker_path() const { return control_directory() / "current.json"; }
fs::path ExactProductCache::inflight_path() const { return control_directory() / "in-flight.json"; }
fs::path ExactProductCache::entries_directory() const { return control_directory() / "entries"; }
fs::path ExactProductCache::heartbeat_directory() const { return control_directory() / "in-flight-heartbeats"; }

Result<std::array<fs::path, 3>> ExactProductCache::entry_paths(std::string_view entry) const {
    if (auto ok = validate_entry_id(entry); !ok) return std::unexpected(ok.error());
    if (file_name_.empty()) return std::unexpected(ExactCacheError::invalid_commit("stable product filename"));
    const fs::path dir = entries_directory() / fs::path(std::string(entry));
    const std::string display = error::path_display(file_name_);
    // The order is product, archive, provenance, and callers index by it. For "x.bin" the names
    // are "x.bin", "x.bin.archive" and "x.bin.provenance.json", all in the entry's own directory.
    return std::array<fs::path, 3>{dir / file_name_, dir / fs::path(display + ".archive"),
                                   dir / fs::path(display + ".provenance.json")};
}

Result<fs::path> ExactProductCache::inflight_heartbeat_path(std::string_view token) const {
    if (auto ok = validate_entry_id(token); !ok) return std::unexpected(ok.error());
    return heartbeat_directory() / fs::path(std::string(token) + ".heartbeat");
}

Result<fs::path> ExactProductCache::temporary_marker_path(std::string_view entry) const {
    if (auto ok = validate_entry_id(entry); !ok) return std::unexpected(ok.error());
    // The entry id in the name keeps the temporaries of different entries apart, in the same
    // directory as current.json.
    return control_directory() / fs::path(".current.json." + std::string(entry) + ".tmp");
}

bool ExactProductCache::same_stable_path(const fs::path& other) const {
    // Compares parts, so "/a/b" equals "/a//b/". "a" and "./a" differ, as do a relative path and
    // its absolute form.
    return path_components(stable_path_) == path_components(other);
}

}  // namespace veldrian_core::exact_cache
