/*
 * Locks the cache, publishes products into it, reads them back and clears out leftovers. The lock
 * is an exclusive flock whose descriptor lives in a guard; publishing and cleanup demand that
 * guard, while reading works without it. A publication fills a newly made entry directory, flushes
 * it, and only then renames a new marker over the old one. A reader follows the marker to the
 * entry, verifies the contents, and starts again if a failure coincides with a changed marker.
 * Cleanup removes what the marker does not name.
 */
#include "exact_cache/native/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "exact_cache/native/durable.hpp"
#include "exact_cache/native/fd.hpp"
#include "error/error.hpp"
#include "format/utf8.hpp"
#include "output_file/output_file.hpp"

namespace veldrian_core::exact_cache {

namespace fs = std::filesystem;
using native::Duration;
using native::ExactCacheGuard;

namespace native {

// The source is left with -1, so its destructor neither unlocks nor closes the descriptor that now
// belongs here.
ExactCacheGuard::ExactCacheGuard(ExactCacheGuard&& other) noexcept
    : stable_path_(std::move(other.stable_path_)), fd_(other.fd_) {
    other.fd_ = -1;
}

ExactCacheGuard& ExactCacheGuard::operator=(ExactCacheGuard&& other) noexcept {
    if (this != &other) {
        // A lock already held here is given up first; overwriting its descriptor would leave it
        // locked with no owner.
        release();
        stable_path_ = std::move(other.stable_path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ExactCacheGuard::~ExactCacheGuard() { release(); }

// May be called repeatedly, since -1 marks a guard with nothing to release. The explicit unlock
// frees the lock even if a forked child still shares the open file, where closing alone would not.
void ExactCacheGuard::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace native

namespace {

// Bounds how often read() starts again when publications keep replacing the marker.
constexpr int kReadAttempts = 16;
// The longest single sleep between two tries for the lock.
constexpr Duration kLockPoll = Duration::from_millis(10);

// The file that writing `path` must land on, following links; Io
// `operation` when the path is there but is not a regular file, so that a
// device, FIFO or socket is neither opened nor replaced.
Result<fs::path> writable_target(const fs::path& path, std::string_view operation) {
    auto target = output_file::replacement_target(path);
    if (target) return std::move(*target);
    const output_file::Refusal& refusal = target.error();
    // A refusal carries either a system error number or, when that is 0, a reason in words, which
    // is reported with the path.
    if (refusal.error_number != 0) return std::unexpected(ExactCacheError::io_errno(operation, refusal.error_number));
    return std::unexpected(ExactCacheError::io(operation, error::path_display(path) + " " + refusal.reason));
}

}  // namespace

// The time-out covers only the wait for the lock, not the creation and flushing before it. A zero
// time-out still makes one attempt, because the deadline is checked after a failed try.
Result<ExactCacheGuard> ExactProductCache::lock(Duration timeout) const {
    const fs::path& dir = parent_;
    if (auto ok = native::durable_create_dir_all(dir); !ok) return std::unexpected(ok.error());

    auto lock_file = writable_target(lock_path(), "open lock");
    if (!lock_file) return std::unexpected(lock_file.error());
    native::Fd file(native::open_retrying(lock_file->c_str(), O_RDWR | O_CREAT, 0666));
    if (!file) return std::unexpected(ExactCacheError::io_errno("open lock", errno));
    if (::fsync(file.get()) != 0) return std::unexpected(ExactCacheError::io_errno("sync lock", errno));
    if (auto ok = native::sync_directory(dir); !ok) return std::unexpected(ok.error());

    // A time-out beyond the clock's range, such as 2^63 seconds, ends here as a lock time-out
    // before any attempt.
    const auto deadline = native::deadline_after(native::monotonic_now(), timeout);
    if (!deadline) return std::unexpected(ExactCacheError::lock_timeout());
    while (true) {
        // take() hands the descriptor to the guard; otherwise `file` would close it on return and
        // drop the lock.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) return ExactCacheGuard(stable_path_, file.take());
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) return std::unexpected(ExactCacheError::io_errno("lock", err));
        const Duration now = native::monotonic_now();
        if (now >= *deadline) return std::unexpected(ExactCacheError::lock_timeout());
        // Never sleeps past the deadline: with 4 ms left it sleeps about 4 ms, not 10, and then
        // tries once more before giving up.
        native::sleep_for(std::min(native::saturating_sub(*deadline, now), kLockPoll));
    }
}

// Paths are compared by component, so a guard obtained through another cache object for the same
// stable path is accepted.
Result<void> ExactProductCache::require_guard(const ExactCacheGuard& guard) const {
    if (!same_stable_path(guard.stable_path())) return std::unexpected(ExactCacheError::invalid_commit("cache lock scope"));
    return {};
}

namespace {

// One attempt at resolving the marker's bytes into a verified entry.
Result<CommittedExactCacheEntry> resolve_marker(const ExactProductCache& cache, const std::string& marker) {
    auto record = parse_commit_record(marker);
    if (!record) return std::unexpected(ExactCacheError::invalid_commit("malformed JSON"));
    // The entry name comes from disk; entry_paths refuses one that is not a valid identifier
    // before any file is opened.
    auto paths = cache.entry_paths(record->entry);
    if (!paths) return std::unexpected(paths.error());
    const auto [product_path, archive_path, provenance_path] = *paths;
    auto product = native::read_whole(product_path);
    if (!product) return std::unexpected(ExactCacheError::io_errno("read product", product.error()));
    auto archive = native::read_whole(archive_path);
    if (!archive) return std::unexpected(ExactCacheError::io_errno("read archive", archive.error()));
    auto provenance = native::read_whole(provenance_path);
    if (!provenance) return std::unexpected(ExactCacheError::io_errno("read provenance", provenance.error()));
    // Verification works on the bytes already in memory, and those same bytes are returned, so a
    // later change on disk cannot come between check and use.
    auto verified = verify_commit_record_with_digest(cache.identity_digest(), cache.distribution_source(), marker,
                                                     *product, *archive, *provenance);
    if (!verified) return std::unexpected(verified.error());
    return CommittedExactCacheEntry{std::move(verified->entry), product_path,       archive_path,
                                    provenance_path,           std::move(*product), std::move(*archive),
                                    std::move(*provenance)};
}

}  // namespace

// Takes no lock. The result is empty only when no marker exists, which may also be found on a
// later attempt if the marker was removed meanwhile.
Result<std::optional<CommittedExactCacheEntry>> ExactProductCache::read() const {
    const fs::path marker_file = marker_path();
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        auto marker = native::read_whole(marker_file);
        if (!marker) {
            if (marker.error() == ENOENT) return std::nullopt;
            return std::unexpected(ExactCacheError::io_errno("read marker", marker.error()));
        }
        auto entry = resolve_marker(*this, *marker);
        if (entry) return std::optional<CommittedExactCacheEntry>(std::move(*entry));
        // A failure counts only if the marker stayed put meanwhile; a marker
        // replaced or removed by a publication is read again.
        auto again = native::read_whole(marker_file);
        // The error from resolving the entry is returned, not the one from this second reading,
        // since it came first.
        if (!again && again.error() != ENOENT) return std::unexpected(entry.error());
        // Each publication draws a new entry identifier, so equal bytes mean that the same entry
        // is still current and its failure is genuine.
        if (again && *again == *marker) return std::unexpected(entry.error());
    }
    return std::unexpected(ExactCacheError::invalid_commit("commit changed repeatedly during read"));
}

// Absence, a read error and a malformed marker all give an empty result. The entry's files are not
// looked at; publish_files relies on this only to learn which entry the marker names.
std::optional<std::string> ExactProductCache::current_entry_id() const {
    auto marker = native::read_whole(marker_path());
    if (!marker) return std::nullopt;
    auto record = parse_commit_record(*marker);
    if (!record || !is_identifier(record->entry)) return std::nullopt;
    return std::move(record->entry);
}

Result<CommittedExactCacheEntry> ExactProductCache::publish(const ExactCacheGuard& guard, std::string_view product,
                                                            std::string_view archive,
                                                            std::string_view provenance) const {
    auto files = publish_files(guard, product, archive, provenance);
    if (!files) return std::unexpected(files.error());
    return committed_entry(std::move(*files), product, archive, provenance);
}

// The previous entry stays current until the marker is renamed, so a failure before that point
// leaves readers with what they had. The old entry directory is not removed here; that is left to
// cleanup_abandoned.
Result<PublishedExactCacheEntry> ExactProductCache::publish_files(const ExactCacheGuard& guard,
                                                                  std::string_view product, std::string_view archive,
                                                                  std::string_view provenance) const {
    if (auto ok = require_guard(guard); !ok) return std::unexpected(ok.error());
    // Checked before the entry is created, so a refused marker leaves
    // nothing behind.
    auto marker = writable_target(marker_path(), "rename marker");
    if (!marker) return std::unexpected(marker.error());
    const fs::path entries = entries_directory();
    if (auto ok = native::durable_create_dir_all(entries); !ok) return std::unexpected(ok.error());

    constexpr int kDraws = 128;
    std::string entry;
    // mkdir both tests and claims the name in one step. An identifier that is already taken gives
    // EEXIST and another draw, up to 128 in all.
    for (int draw = 0;; ++draw) {
        if (draw == kDraws) return std::unexpected(ExactCacheError::invalid_commit("entry identifier collision"));
        auto id = random_identifier("random entry id");
        if (!id) return std::unexpected(id.error());
        const fs::path dir = entries / *id;
        if (::mkdir(dir.c_str(), 0777) == 0) {
            entry = std::move(*id);
            break;
        }
        if (errno != EEXIST) return std::unexpected(ExactCacheError::io_errno("create entry", errno));
    }
    auto paths = entry_paths(entry);
    if (!paths) return std::unexpected(paths.error());
    const auto& [product_path, archive_path, provenance_path] = *paths;
    const fs::path entry_dir = product_path.parent_path();
    if (entry_dir.empty()) return std::unexpected(ExactCacheError::invalid_commit("entry parent"));
    if (auto ok = native::sync_directory(entries); !ok) return std::unexpected(ok.error());

    auto record = build_commit_record_with_digest(identity_digest_, source_, entry, product, archive, provenance);
    if (!record) return std::unexpected(record.error());
    auto temporary = temporary_marker_path(entry);
    if (!temporary) return std::unexpected(temporary.error());
    // Beside the marker's final target, which the rename must land on.
    *temporary = marker->parent_path() / temporary->filename();

    // The order is what makes a commit durable: contents, then the directories that name them,
    // then the temporary marker, then the rename. A marker found after a crash therefore does not
    // name files that were still unflushed.
    const auto commit = [&]() -> Result<void> {
        if (auto ok = native::write_exclusive(product_path, product); !ok) return ok;
        if (auto ok = native::write_exclusive(archive_path, archive); !ok) return ok;
        if (auto ok = native::write_exclusive(provenance_path, provenance); !ok) return ok;
        if (auto ok = native::sync_directory(entry_dir); !ok) return ok;
        if (auto ok = native::sync_directory(entries); !ok) return ok;
        if (auto ok = native::write_exclusive(*temporary, *record); !ok) return ok;
        // Both names are in one directory, so the rename replaces the marker atomically, and a
        // reader opens either the whole old marker or the whole new one.
        if (::rename(temporary->c_str(), marker->c_str()) != 0) {
            return std::unexpected(ExactCacheError::io_errno("rename marker", errno));
        }
        // The rename survives a crash only once its directory is flushed. If this flush fails, an
        // error is returned although the new entry is already current.
        return native::sync_directory(marker->parent_path());
    };
    if (auto ok = commit(); !ok) {
        // After a successful rename this name no longer exists, and the removal does nothing.
        native::remove_file_quietly(*temporary);
        // A failure after the rename leaves the new entry current; it must
        // then stay on disk.
        if (current_entry_id() != entry) native::remove_tree_quietly(entry_dir);
        return std::unexpected(ok.error());
    }
    return PublishedExactCacheEntry{entry, product_path, archive_path, provenance_path};
}

// The guard is essential: a publication in progress has an entry directory that no marker names
// yet, which would look abandoned. Apart from a guard of the wrong scope, failures are passed over
// in silence.
Result<void> ExactProductCache::cleanup_abandoned(const ExactCacheGuard& guard) const {
    if (auto ok = require_guard(guard); !ok) return ok;
    // Stays empty when there is no marker, and then no entry is current.
    std::optional<std::string> current;
    auto marker = native::read_whole(marker_path());
    if (marker) {
        auto record = parse_commit_record(*marker);
        // An untrustworthy marker means nothing may be judged abandoned.
        if (!record || !is_identifier(record->entry)) return {};
        current = std::move(record->entry);
    } else if (marker.error() != ENOENT) {
        // A marker that exists but cannot be read is treated like an untrustworthy one, and
        // nothing is removed.
        return {};
    }

    std::error_code ec;
    // A missing directory sets `ec` and ends the loop at once, as does an error while stepping.
    for (fs::directory_iterator it(entries_directory(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::optional<std::string> text;
        if (!format::utf8_error(name)) text = name;
        if (text == current) continue;
        // Entries are directories; anything else there (a plain file) is not
        // ours to remove. A symbolic link is removed, never followed.
        std::error_code status_ec;
        const auto status = fs::symlink_status(it->path(), status_ec);
        if (status_ec) continue;
        if (status.type() == fs::file_type::directory || status.type() == fs::file_type::symlink) {
            native::remove_tree_quietly(it->path());
        }
    }

    ec.clear();
    for (fs::directory_iterator it(control_directory(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (format::utf8_error(name)) continue;
        // Temporary markers are left by interrupted publications. While the guard is held no other
        // publication can be using one, so each name of this form may go.
        if (name.starts_with(".current.json.") && name.ends_with(".tmp")) native::remove_file_quietly(it->path());
    }
    return {};
}

}  // namespace veldrian_core::exact_cache
