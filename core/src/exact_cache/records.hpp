// What every part of the exact product cache shares: its error, the
// identifiers and digests it names files and records with, the commit and
// in-flight records in their JSON form, and a committed entry as returned to
// callers. Nothing here touches the file system; that is native/.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/catalog.hpp"

namespace veldrian_core::exact_cache {

class ExactCacheError {
public:
    enum class Kind : std::uint8_t {
        Identity,
        InvalidEntryId,
        InvalidCommit,
        Io,
        LockTimeout,
        InflightTimeout,
        OwnershipLost,
        InvalidSingleFlightOptions,
        DurablePublicationUnsupported,
    };

    static ExactCacheError identity(data::DataCatalogError error);
    static ExactCacheError invalid_entry_id() { return ExactCacheError(Kind::InvalidEntryId); }
    // `reason` is one of the fixed reason texts ("malformed JSON", ...).
    static ExactCacheError invalid_commit(std::string_view reason);
    // `operation` names the failed step ("open lock"); `error_text` is the
    // failure's own text.
    static ExactCacheError io(std::string_view operation, std::string error_text);
    // The same with the operating system's text for an errno value.
    static ExactCacheError io_errno(std::string_view operation, int error_number);
    // That text: "Permission denied (os error 13)".
    static std::string os_error_text(int error_number);
    static ExactCacheError lock_timeout() { return ExactCacheError(Kind::LockTimeout); }
    static ExactCacheError inflight_timeout() { return ExactCacheError(Kind::InflightTimeout); }
    static ExactCacheError ownership_lost() { return ExactCacheError(Kind::OwnershipLost); }
    static ExactCacheError invalid_single_flight_options() {
        return ExactCacheError(Kind::InvalidSingleFlightOptions);
    }
    static ExactCacheError durable_publication_unsupported() {
        return ExactCacheError(Kind::DurablePublicationUnsupported);
    }

    Kind kind() const { return kind_; }
    const std::optional<data::DataCatalogError>& catalog_error() const { return catalog_; }
    // The reason of InvalidCommit, the operation of Io; empty otherwise.
    const std::string& detail() const { return detail_; }
    const std::string& io_error_text() const { return io_text_; }
    // The user-facing text, e.g. "invalid or mismatched exact-cache commit:
    // malformed JSON" or "exact-cache open lock failed: Permission denied".
    std::string display() const;

    friend bool operator==(const ExactCacheError&, const ExactCacheError&) = default;

private:
    explicit ExactCacheError(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::optional<data::DataCatalogError> catalog_;
    std::string detail_;
    std::string io_text_;
};

template <class T>
using Result = std::expected<T, ExactCacheError>;

// Entry identifiers, owner tokens, process nonces and retired-marker ids:
// 32 lowercase hexadecimal digits drawn from 16 random bytes.
inline constexpr std::size_t kIdentifierLength = 32;
bool is_identifier(std::string_view text);
// InvalidEntryId unless `text` has the identifier form.
Result<void> validate_entry_id(std::string_view text);
// Fresh identifier from the operating system's random source; a failure is
// Io with `purpose` as its operation.
Result<std::string> random_identifier(std::string_view purpose);
// This process's nonce: drawn once, then the same text for the process's
// life. A failed draw stores nothing, so the next call tries again.
Result<std::string> process_nonce();

// Wall-clock milliseconds since the Unix epoch, 0 before it and the largest
// value when the count does not fit.
std::uint64_t unix_milliseconds();
// The same for a given clock reading (seconds may be negative).
std::uint64_t unix_milliseconds_at(std::int64_t seconds, std::uint32_t nanoseconds);

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);
// Digest of the identity's canonical bytes; a refused identity is Identity.
Result<std::string> identity_sha256(const data::ProductIdentity& identity);

struct CommitRecord {
    std::uint8_t schema_version = 3;
    std::string entry;
    std::string identity_sha256;
    std::string distribution_source;
    std::string product_sha256;
    std::uint64_t product_byte_length = 0;
    std::string archive_sha256;
    std::uint64_t archive_byte_length = 0;
    std::string provenance_sha256;
    std::uint64_t provenance_byte_length = 0;
    friend bool operator==(const CommitRecord&, const CommitRecord&) = default;
};

struct InflightRecord {
    std::uint8_t protocol_version = 1;
    std::string owner_token;
    std::uint32_t process_id = 0;
    std::string process_nonce;
    std::uint64_t created_unix_ms = 0;
    std::string identity_sha256;
    std::string distribution_source;
    friend bool operator==(const InflightRecord&, const InflightRecord&) = default;
};

// Strict readers: an object with exactly the record's keys (any order, no
// repeats) or an array of its values in key order, unsigned numbers within
// range, nothing but blanks after it. None on any failure; callers turn
// that into their own refusal.
std::optional<CommitRecord> parse_commit_record(std::string_view bytes);
std::optional<InflightRecord> parse_inflight_record(std::string_view bytes);
// Compact JSON objects, keys in record order.
std::string serialize_commit_record(const CommitRecord& record);
std::string serialize_inflight_record(const InflightRecord& record);

// The commit record for an entry's three contents.
Result<std::string> build_commit_record(const data::ProductIdentity& identity, data::DistributionSource source,
                                        std::string_view entry, std::string_view product, std::string_view archive,
                                        std::string_view provenance);
// The same with the identity digest already known.
Result<std::string> build_commit_record_with_digest(std::string_view identity_digest, data::DistributionSource source,
                                                    std::string_view entry, std::string_view product,
                                                    std::string_view archive, std::string_view provenance);

// The parsed record when it binds these contents to this identity and
// source; "malformed JSON", "schema version", InvalidEntryId or "identity,
// source, or bytes" otherwise. The record's entry is not compared.
Result<CommitRecord> verify_commit_record(const data::ProductIdentity& identity, data::DistributionSource source,
                                          std::string_view record_bytes, std::string_view product,
                                          std::string_view archive, std::string_view provenance);
Result<CommitRecord> verify_commit_record_with_digest(std::string_view identity_digest,
                                                      data::DistributionSource source, std::string_view record_bytes,
                                                      std::string_view product, std::string_view archive,
                                                      std::string_view provenance);

// Where a publication put its entry; the contents are the caller's.
struct PublishedExactCacheEntry {
    std::string entry;
    std::filesystem::path product_path;
    std::filesystem::path archive_path;
    std::filesystem::path provenance_path;
    friend bool operator==(const PublishedExactCacheEntry&, const PublishedExactCacheEntry&) = default;
};

// A committed entry: its identifier, the three files and their contents.
struct CommittedExactCacheEntry {
    std::string entry;
    std::filesystem::path product_path;
    std::filesystem::path archive_path;
    std::filesystem::path provenance_path;
    std::string product;
    std::string archive;
    std::string provenance;
    friend bool operator==(const CommittedExactCacheEntry&, const CommittedExactCacheEntry&) = default;
};

// A publication's entry holding copies of the contents it was given.
CommittedExactCacheEntry committed_entry(PublishedExactCacheEntry published, std::string_view product,
                                         std::string_view archive, std::string_view provenance);

}  // namespace veldrian_core::exact_cache
