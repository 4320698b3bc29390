/*
 * Keeps the on-disk claim that one process is fetching the product. A claim creates a heartbeat
 * file first and then the marker that names its token; the owner appends bytes to the heartbeat,
 * and release or retirement takes both away. Claiming, retiring and releasing require the cache's
 * guard, while reading and refreshing do not, so the marker may change between two steps of a
 * reader. Snapshots pair the marker's bytes with the heartbeat's length and time, and retirement
 * goes ahead only if the snapshot it was given still matches the disk.
 */
#include "exact_cache/native/inflight.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "exact_cache/cache.hpp"
#include "exact_cache/native/durable.hpp"
#include "exact_cache/native/fd.hpp"
#include "exact_cache/native/lock.hpp"
#include "hash/sha256.hpp"

namespace veldrian_core::exact_cache {

namespace fs = std::filesystem;
using native::ExactCacheGuard;
using native::HeartbeatFingerprint;
using native::InflightSnapshot;

namespace native {

namespace {

// Most significant byte first, so the digest does not depend on the host's byte order: the value
// 258 in 4 bytes is appended as 0, 0, 1, 2.
void put_be(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::array<std::uint8_t, 32> snapshot_digest(const InflightSnapshot& s) {
    std::string bytes;
    // The fields around the marker take at most 8 + 1 + 8 + 1 + 8 + 4 = 30 bytes, so 32 spare
    // bytes avoid a reallocation.
    bytes.reserve(s.marker_bytes.size() + 32);
    // The length prefix fixes where the marker ends, so marker bytes cannot be mistaken for the
    // heartbeat fields that follow.
    put_be(bytes, s.marker_bytes.size(), 8);
    bytes += s.marker_bytes;
    if (!s.heartbeat) {
        bytes += '\x00';
    } else {
        bytes += '\x01';
        put_be(bytes, s.heartbeat->length, 8);
        if (!s.heartbeat->modified) {
            bytes += '\x00';
        } else {
            // The tag is 0 for no time, 1 for a time at or after the epoch and 2 for one before
            // it, so equal distances on either side of the epoch are hashed differently.
            bytes += s.heartbeat->modified->before_epoch ? '\x02' : '\x01';
            put_be(bytes, s.heartbeat->modified->seconds, 8);
            put_be(bytes, s.heartbeat->modified->nanoseconds, 4);
        }
    }
    return hash::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace native

namespace {

// Turns a file time into a sign and a distance from the epoch. The negative case uses 128 bits
// because the seconds times 10^9 may not fit in 64.
native::WallTime wall_time(const timespec& t) {
    if (t.tv_sec >= 0) {
        return native::WallTime{false, static_cast<std::uint64_t>(t.tv_sec), static_cast<std::uint32_t>(t.tv_nsec)};
    }
    // tv_sec is negative and tv_nsec counts forward from it.
    const __int128 total = static_cast<__int128>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    // For -1.5 s the system gives tv_sec = -2 and tv_nsec = 500,000,000; the total is
    // -1,500,000,000, stored as 1 s and 500,000,000 ns before the epoch.
    const __int128 before = -total;
    return native::WallTime{true, static_cast<std::uint64_t>(before / 1'000'000'000),
                            static_cast<std::uint32_t>(before % 1'000'000'000)};
}

}  // namespace

// An empty result means there is no marker at all. The heartbeat is looked up after the marker is
// read, so the two are not one atomic view.
Result<std::optional<InflightSnapshot>> ExactProductCache::read_inflight_snapshot() const {
    auto bytes = native::read_whole(inflight_path());
    if (!bytes) {
        if (bytes.error() == ENOENT) return std::nullopt;
        return std::unexpected(ExactCacheError::io_errno("read in-flight marker", bytes.error()));
    }
    InflightSnapshot snapshot;
    snapshot.marker_bytes = std::move(*bytes);
    auto record = parse_inflight_record(snapshot.marker_bytes);
    // A malformed marker is still returned with its bytes, so that retire_inflight can match it
    // and remove it.
    if (!record || record->protocol_version != 1 || !is_identifier(record->owner_token) ||
        !is_identifier(record->process_nonce)) {
        return std::optional<InflightSnapshot>(std::move(snapshot));
    }
    // A well-formed marker for another product or source is an error, not a sign of a busy owner.
    // Retiring, releasing and refreshing read through here and fail in the same way.
    if (record->identity_sha256 != identity_digest_ ||
        record->distribution_source != data::distribution_source_code(source_)) {
        return std::unexpected(ExactCacheError::invalid_commit("in-flight identity or source"));
    }
    auto heartbeat = inflight_heartbeat_path(record->owner_token);
    if (!heartbeat) return std::unexpected(heartbeat.error());
    struct stat st{};
    // A missing heartbeat is not an error; the field stays empty, and that absence takes part in
    // snapshot comparison.
    if (::stat(heartbeat->c_str(), &st) == 0) {
        snapshot.heartbeat = HeartbeatFingerprint{static_cast<std::uint64_t>(st.st_size), wall_time(st.st_mtim)};
    } else if (errno != ENOENT) {
        return std::unexpected(ExactCacheError::io_errno("read in-flight heartbeat", errno));
    }
    snapshot.record = std::move(*record);
    return std::optional<InflightSnapshot>(std::move(snapshot));
}

Result<bool> ExactProductCache::inflight_token_is_current(std::string_view token) const {
    auto snapshot = read_inflight_snapshot();
    if (!snapshot) return std::unexpected(snapshot.error());
    // A missing marker and a malformed one both count as not current.
    return *snapshot && (*snapshot)->record && (*snapshot)->record->owner_token == token;
}

// Returns the new owner's token, or an empty value when a marker is already present, even a
// malformed one. Losing the claim is thus told apart from a failure.
Result<std::optional<std::string>> ExactProductCache::claim_inflight(const ExactCacheGuard& guard) const {
    if (auto ok = require_guard(guard); !ok) return std::unexpected(ok.error());
    const fs::path heartbeats = heartbeat_directory();
    if (auto ok = native::durable_create_dir_all(heartbeats); !ok) return std::unexpected(ok.error());
    const fs::path marker = inflight_path();
    struct stat st{};
    // With lstat a dangling link also counts as a marker. A look-up that fails for any reason goes
    // on to the exclusive creation below, which settles the claim.
    if (::lstat(marker.c_str(), &st) == 0) return std::nullopt;

    auto token = random_identifier("random in-flight owner token");
    if (!token) return std::unexpected(token.error());
    auto heartbeat = inflight_heartbeat_path(*token);
    if (!heartbeat) return std::unexpected(heartbeat.error());
    // The explicit length matters: built from the bare literal, the view would stop at the NUL and
    // be empty. The heartbeat therefore starts at length 1.
    if (auto ok = native::write_exclusive(*heartbeat, std::string_view("\0", 1)); !ok) {
        return std::unexpected(ok.error());
    }
    // Flushed before the marker is created, so that a marker surviving a crash does not name a
    // heartbeat whose directory entry was lost.
    if (auto ok = native::sync_directory(heartbeats); !ok) return std::unexpected(ok.error());

    auto nonce = process_nonce();
    if (!nonce) return std::unexpected(nonce.error());
    InflightRecord record;
    record.protocol_version = 1;
    record.owner_token = *token;
    record.process_id = static_cast<std::uint32_t>(::getpid());
    record.process_nonce = std::move(*nonce);
    record.created_unix_ms = unix_milliseconds();
    record.identity_sha256 = identity_digest_;
    record.distribution_source = data::distribution_source_code(source_);
    auto created = native::write_exclusive_if_absent(marker, serialize_inflight_record(record));
    if (!created) return std::unexpected(created.error());
    if (!*created) {
        // Another marker appeared after the look-up; it names a different token, so this heartbeat
        // has no use.
        native::remove_file_quietly(*heartbeat);
        return std::nullopt;
    }
    if (auto ok = native::sync_directory(control_directory()); !ok) return std::unexpected(ok.error());
    return std::optional<std::string>(std::move(*token));
}

// Returns true only once the matching marker has been removed; false means that it is gone or no
// longer as expected. The marker is renamed aside before it is deleted, so its bytes can be
// checked once it is out of the way.
Result<bool> ExactProductCache::retire_inflight(const ExactCacheGuard& guard, const InflightSnapshot& expected) const {
    if (auto ok = require_guard(guard); !ok) return std::unexpected(ok.error());
    auto current = read_inflight_snapshot();
    if (!current) return std::unexpected(current.error());
    // The comparison covers the heartbeat too: one byte appended since `expected` was taken makes
    // the snapshots differ, and the owner keeps its marker.
    if (!*current || **current != expected) return false;

    // A rename replaces an existing target, so a random part keeps two retirements of one owner,
    // or of malformed markers, from sharing a name.
    auto id = random_identifier("random retired marker id");
    if (!id) return std::unexpected(id.error());
    // The owner part is a validated token or the fixed word, so the name
    // stays inside the control directory.
    const std::string owner = expected.record ? expected.record->owner_token : std::string("malformed");
    const fs::path control = control_directory();
    const fs::path retired = control / fs::path(".in-flight." + owner + "." + *id + ".retired");
    const fs::path marker = inflight_path();
    if (::rename(marker.c_str(), retired.c_str()) != 0) {
        if (errno == ENOENT) return false;
        return std::unexpected(ExactCacheError::io_errno("retire in-flight marker", errno));
    }
    auto moved = native::read_whole(retired);
    if (!moved) return std::unexpected(ExactCacheError::io_errno("read retired in-flight marker", moved.error()));
    if (*moved != expected.marker_bytes) {
        // Changed between the comparison and the rename: put it back.
        auto restored = native::write_exclusive_if_absent(marker, *moved);
        // A false result means that a marker stands there again; exclusive creation leaves it
        // untouched, and the moved copy is dropped.
        if (!restored) return std::unexpected(restored.error());
        native::remove_file_quietly(retired);
        if (auto ok = native::sync_directory(control); !ok) return std::unexpected(ok.error());
        return false;
    }
    if (auto ok = native::sync_directory(control); !ok) return std::unexpected(ok.error());
    if (::unlink(retired.c_str()) != 0) {
        return std::unexpected(ExactCacheError::io_errno("remove retired in-flight marker", errno));
    }
    if (expected.record) {
        auto heartbeat = inflight_heartbeat_path(expected.record->owner_token);
        if (!heartbeat) return std::unexpected(heartbeat.error());
        if (::unlink(heartbeat->c_str()) != 0 && errno != ENOENT) {
            return std::unexpected(ExactCacheError::io_errno("remove in-flight heartbeat", errno));
        }
    }
    // The earlier flush covered the rename; this one covers the removal of the retired name.
    if (auto ok = native::sync_directory(control); !ok) return std::unexpected(ok.error());
    const fs::path heartbeats = heartbeat_directory();
    struct stat st{};
    if (::stat(heartbeats.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (auto ok = native::sync_directory(heartbeats); !ok) return std::unexpected(ok.error());
    }
    return true;
}

// Succeeds without doing anything when the token is no longer current, so a former owner may call
// it without disturbing its successor's marker.
Result<void> ExactProductCache::release_inflight(const ExactCacheGuard& guard, std::string_view token) const {
    if (auto ok = require_guard(guard); !ok) return ok;
    auto snapshot = read_inflight_snapshot();
    if (!snapshot) return std::unexpected(snapshot.error());
    if (!*snapshot || !(*snapshot)->record || (*snapshot)->record->owner_token != token) return {};
    auto retired = retire_inflight(guard, **snapshot);
    if (!retired) return std::unexpected(retired.error());
    return {};
}

// Needs no guard. Each call makes the heartbeat one byte longer, so its fingerprint changes even
// where file times are too coarse to show it.
Result<void> ExactProductCache::refresh_inflight_heartbeat(std::string_view token) const {
    auto current = inflight_token_is_current(token);
    if (!current) return std::unexpected(current.error());
    if (!*current) return std::unexpected(ExactCacheError::ownership_lost());
    auto path = inflight_heartbeat_path(token);
    if (!path) return std::unexpected(path.error());
    // Without O_CREAT a heartbeat that has been removed is reported as an error, not created anew.
    const native::Fd fd(native::open_retrying(path->c_str(), O_WRONLY | O_APPEND));
    if (!fd) return std::unexpected(ExactCacheError::io_errno("open in-flight heartbeat", errno));
    ssize_t n = -1;
    do {
        n = ::write(fd.get(), "\0", 1);
    } while (n < 0 && errno == EINTR);
    // A write of zero bytes sets no errno, so EIO is reported for it.
    if (n != 1) return std::unexpected(ExactCacheError::io_errno("write in-flight heartbeat", n < 0 ? errno : EIO));
    if (::fsync(fd.get()) != 0) return std::unexpected(ExactCacheError::io_errno("sync in-flight heartbeat", errno));
    return {};
}

}  // namespace veldrian_core::exact_cache
