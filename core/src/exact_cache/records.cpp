/*
 * Makes the values the exact cache stores and reports: errors, random identifiers, timestamps,
 * digests and two JSON records, one for a commit and one for an in-flight owner. Writing goes from
 * a filled struct through `RecordWriter`, which takes member names by index from a key table.
 * Reading parses the JSON, checks it in `read_fields` against the same key table and a parallel
 * type table, and copies the fields out by the same indices. Verification of a commit then
 * compares the parsed record with the identity, the source and the actual bytes.
 */
#include "exact_cache/records.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <limits>
#include <mutex>
#include <span>
#include <system_error>

#include "format/json.hpp"
#include "hash/sha256.hpp"

namespace veldrian_core::exact_cache {

// ---------------------------------------------------------------------------
// Error

ExactCacheError ExactCacheError::identity(data::DataCatalogError error) {
    ExactCacheError e(Kind::Identity);
    e.catalog_ = std::move(error);
    return e;
}

ExactCacheError ExactCacheError::invalid_commit(std::string_view reason) {
    ExactCacheError e(Kind::InvalidCommit);
    // `detail_` holds the reason here but the operation's name in an `Io` error; `display` reads
    // it according to the kind.
    e.detail_ = reason;
    return e;
}

ExactCacheError ExactCacheError::io(std::string_view operation, std::string error_text) {
    ExactCacheError e(Kind::Io);
    e.detail_ = operation;
    e.io_text_ = std::move(error_text);
    return e;
}

// The number is passed in rather than read from `errno` here, since building the strings could
// overwrite it.
ExactCacheError ExactCacheError::io_errno(std::string_view operation, int error_number) {
    return io(operation, os_error_text(error_number));
}

std::string ExactCacheError::os_error_text(int error_number) {
    // On Linux, error 2 reads "No such file or directory (os error 2)".
    return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string ExactCacheError::display() const {
    // The switch has no default, so a compiler can warn about a kind that has no text; the empty
    // string below serves a value outside the listed cases.
    switch (kind_) {
        case Kind::Identity:
            return "invalid exact product identity: " + (catalog_ ? catalog_->display() : std::string());
        case Kind::InvalidEntryId: return "invalid exact-cache entry identifier";
        case Kind::InvalidCommit: return "invalid or mismatched exact-cache commit: " + detail_;
        case Kind::Io: return "exact-cache " + detail_ + " failed: " + io_text_;
        case Kind::LockTimeout: return "timed out waiting for the exact-cache lock";
        case Kind::InflightTimeout: return "timed out waiting for the exact-cache in-flight owner";
        case Kind::OwnershipLost: return "exact-cache single-flight ownership was lost";
        case Kind::InvalidSingleFlightOptions: return "invalid exact-cache single-flight options";
        case Kind::DurablePublicationUnsupported:
            return "durable exact-cache publication is unsupported on this platform";
    }
    return {};
}

// ---------------------------------------------------------------------------
// Identifiers, clock, digests

bool is_identifier(std::string_view text) {
    if (text.size() != kIdentifierLength) return false;
    for (const char c : text) {
        // Uppercase digits are refused, so one value has one spelling, and neither a dot nor a
        // path separator can get through.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

Result<void> validate_entry_id(std::string_view text) {
    if (!is_identifier(text)) return std::unexpected(ExactCacheError::invalid_entry_id());
    return {};
}

namespace {

std::string lower_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        // The high half of the byte comes first: 0xA7 gives index 10, `a`, then index 7, `7`.
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

}  // namespace

// Draws 16 random bytes and returns them as 32 lowercase hex digits. `purpose` is used just for
// the error text, as the operation that failed.
Result<std::string> random_identifier(std::string_view purpose) {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // The kernel may deliver fewer bytes than asked for, so the loop goes on from `filled`.
        // After 10 of 16 bytes the next call asks for 6 at offset 10.
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            // A signal that interrupts the call is no failure; the same request is made again.
            if (errno == EINTR) continue;
            return std::unexpected(ExactCacheError::io_errno(purpose, errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return lower_hex(bytes);
}

// Draws the nonce once per process and hands out copies of it. A failed draw stores nothing, so
// the next call tries again.
Result<std::string> process_nonce() {
    static std::mutex guard;
    static std::optional<std::string> nonce;
    static pid_t drawn_by = 0;
    // Held until the return value has been copied, so two threads making the first call get the
    // same nonce.
    const std::lock_guard lock(guard);
    // A forked child inherits the parent's memory; it is another process
    // and draws its own nonce.
    const pid_t self = ::getpid();
    if (!nonce || drawn_by != self) {
        auto drawn = random_identifier("random in-flight process nonce");
        if (!drawn) return std::unexpected(drawn.error());
        nonce = std::move(*drawn);
        // Recorded after a successful draw. If a forked child fails to draw, the process id still
        // differs and the parent's nonce is not returned on a later call either.
        drawn_by = self;
    }
    return *nonce;
}

// Clamps instead of wrapping: times before the epoch give 0, times too large give the greatest
// 64-bit value. One second and 999,999,999 ns give 1000 + 999 = 1999, as the fraction is cut, not
// rounded.
std::uint64_t unix_milliseconds_at(std::int64_t seconds, std::uint32_t nanoseconds) {
    if (seconds < 0) return 0;
    const auto whole = static_cast<std::uint64_t>(seconds);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Tested before multiplying, because an unsigned product would wrap silently. The largest
    // seconds value let through is 18,446,744,073,709,551.
    if (whole > kMax / 1000) return kMax;
    const std::uint64_t ms = whole * 1000;
    const std::uint64_t extra = nanoseconds / 1'000'000u;
    // Needed even after the first test: with that largest seconds value, 615 ms reach the maximum
    // exactly and 616 ms would pass it.
    if (ms > kMax - extra) return kMax;
    return ms + extra;
}

// The realtime clock can be set back or forward, so two of these stamps do not give a reliable
// elapsed time.
std::uint64_t unix_milliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A reading before the epoch has a negative seconds field with a
    // positive fraction; it counts as before the epoch all the same.
    return unix_milliseconds_at(static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec));
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) { return hash::sha256_hex(bytes); }

std::string sha256_hex(std::string_view bytes) {
    // The characters are viewed as bytes without a copy, so embedded zero bytes are hashed like
    // the rest.
    return hash::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Hashes the identity's canonical bytes. An identity that cannot be put in that form is reported
// as an `Identity` error wrapping the catalog's own.
Result<std::string> identity_sha256(const data::ProductIdentity& identity) {
    auto bytes = identity.canonical_bytes();
    if (!bytes) return std::unexpected(ExactCacheError::identity(bytes.error()));
    return sha256_hex(std::span<const std::uint8_t>(*bytes));
}

// ---------------------------------------------------------------------------
// Records

namespace {

using format::json::Value;

enum class FieldType : std::uint8_t { Text, U8, U32, U64 };

std::uint64_t type_max(FieldType type) {
    switch (type) {
        case FieldType::U8: return std::numeric_limits<std::uint8_t>::max();
        case FieldType::U32: return std::numeric_limits<std::uint32_t>::max();
        // Serves U64. Text would land here too, but `read_fields` returns before asking for its
        // maximum.
        default: return std::numeric_limits<std::uint64_t>::max();
    }
}

// Reads `bytes` into one value per field, checked against `types`; none on
// any failure (the callers refuse with their own fixed texts).
template <std::size_t N>
std::optional<std::array<const Value*, N>> read_fields(std::string_view bytes, const Value& root,
                                                       std::string_view struct_name,
                                                       const std::array<std::string_view, N>& names,
                                                       const std::array<FieldType, N>& types) {
    // No field is marked optional, because the record parsers dereference all the pointers they
    // get back without a null test.
    static constexpr std::array<bool, N> kNoneOptional{};
    const format::json::RecordShape shape{struct_name, names, kNoneOptional, true};
    // The callback accepts a value by returning an empty optional and refuses it by returning a
    // text. Those texts go no further than this function, whose result is none on failure.
    auto fields = format::json::read_record(bytes, root, shape, [&](std::size_t i, const Value& v) {
        std::optional<std::string> bad;
        if (types[i] == FieldType::Text) {
            if (v.kind != Value::Kind::String) bad = "expected a string";
            return bad;
        }
        if (v.kind != Value::Kind::Number) {
            bad = "expected an unsigned integer";
            return bad;
        }
        // A sign, even on zero, a fraction or an exponent is not an
        // unsigned integer as the writers produce it.
        const auto n = format::json::number_facts(v.text);
        // The width is enforced here: 255 passes for a U8 field and 256 is refused, which lets the
        // parsers narrow the number later without losing bits.
        if (n.negative || !n.is_integer || n.magnitude > type_max(types[i])) bad = "unsigned integer out of range";
        return bad;
    });
    if (!fields) return std::nullopt;
    std::array<const Value*, N> out{};
    // These are pointers, not copies, so a parser must keep its `root` alive until it has copied
    // the last field.
    for (std::size_t i = 0; i < N; ++i) out[i] = (*fields)[i];
    return out;
}

// Reads the number from its source text again. It relies on `read_fields` having checked the kind
// and range, and must not be given a text field.
std::uint64_t number_of(const Value* v) { return format::json::number_facts(v->text).magnitude; }

// The position in this table is the field's number in `kCommitTypes`, `parse_commit_record` and
// `serialize_commit_record`. Moving or inserting a key means changing all of them together; a
// mismatch between two text fields would still compile and pass the type check.
constexpr std::array<std::string_view, 10> kCommitKeys = {
    "schema_version",      "entry",          "identity_sha256",     "distribution_source",
    "product_sha256",      "product_byte_length", "archive_sha256", "archive_byte_length",
    "provenance_sha256",   "provenance_byte_length"};
constexpr std::array<FieldType, 10> kCommitTypes = {FieldType::U8,   FieldType::Text, FieldType::Text,
                                                    FieldType::Text, FieldType::Text, FieldType::U64,
                                                    FieldType::Text, FieldType::U64,  FieldType::Text,
                                                    FieldType::U64};

// The same rule ties this order to `kInflightTypes` and to the in-flight parser and serializer.
constexpr std::array<std::string_view, 7> kInflightKeys = {
    "protocol_version", "owner_token", "process_id", "process_nonce", "created_unix_ms", "identity_sha256",
    "distribution_source"};
// The process id is limited to 32 bits, so 4294967296 makes the whole record unreadable rather
// than being cut to 0.
constexpr std::array<FieldType, 7> kInflightTypes = {FieldType::U8,   FieldType::Text, FieldType::U32,
                                                     FieldType::Text, FieldType::U64,  FieldType::Text,
                                                     FieldType::Text};

// One record's JSON object, members written in the order of its key table.
class RecordWriter {
public:
    // Keeps a view of the table, which must outlive the writer; both key tables are constants with
    // static lifetime.
    explicit RecordWriter(std::span<const std::string_view> keys) : keys_(keys) {}

    void text(std::size_t i, std::string_view value) {
        key(i);
        format::json::append_string(out_, value);
    }
    void number(std::size_t i, std::uint64_t value) {
        key(i);
        out_ += std::to_string(value);
    }
    // Consumes the writer, hence the call on `std::move(w)`: the buffer is moved out and nothing
    // may be appended afterwards.
    std::string finish() && {
        out_ += '}';
        return std::move(out_);
    }

private:
    void key(std::size_t i) {
        // The comma depends on the index, not on what was written before. Field 0 must therefore
        // come first, and the writer does not notice a skipped or repeated index.
        if (i != 0) out_ += ',';
        format::json::append_string(out_, keys_[i]);
        out_ += ':';
    }

    std::span<const std::string_view> keys_;
    std::string out_ = "{";
};

}  // namespace

// Checks the form alone: a record with schema version 7 or a malformed entry identifier still
// parses. The verify functions judge those values.
std::optional<CommitRecord> parse_commit_record(std::string_view bytes) {
    auto root = format::json::parse(bytes);
    if (!root) return std::nullopt;
    auto f = read_fields(bytes, *root, "struct CommitRecord", kCommitKeys, kCommitTypes);
    if (!f) return std::nullopt;
    CommitRecord r;
    // The cast loses nothing, since a number above 255 was refused as U8.
    r.schema_version = static_cast<std::uint8_t>(number_of((*f)[0]));
    r.entry = (*f)[1]->text;
    r.identity_sha256 = (*f)[2]->text;
    r.distribution_source = (*f)[3]->text;
    r.product_sha256 = (*f)[4]->text;
    r.product_byte_length = number_of((*f)[5]);
    r.archive_sha256 = (*f)[6]->text;
    r.archive_byte_length = number_of((*f)[7]);
    r.provenance_sha256 = (*f)[8]->text;
    r.provenance_byte_length = number_of((*f)[9]);
    return r;
}

// Gives none for malformed input, but accepts a protocol version up to 255 and does not examine
// the token or the nonce; that is left to the caller.
std::optional<InflightRecord> parse_inflight_record(std::string_view bytes) {
    auto root = format::json::parse(bytes);
    if (!root) return std::nullopt;
    auto f = read_fields(bytes, *root, "struct InflightRecord", kInflightKeys, kInflightTypes);
    if (!f) return std::nullopt;
    InflightRecord r;
    r.protocol_version = static_cast<std::uint8_t>(number_of((*f)[0]));
    r.owner_token = (*f)[1]->text;
    r.process_id = static_cast<std::uint32_t>(number_of((*f)[2]));
    r.process_nonce = (*f)[3]->text;
    r.created_unix_ms = number_of((*f)[4]);
    r.identity_sha256 = (*f)[5]->text;
    r.distribution_source = (*f)[6]->text;
    return r;
}

// Takes `published` by value so that its entry and paths can be moved out. The three contents are
// copied because the views do not own their bytes and the result may outlive them.
CommittedExactCacheEntry committed_entry(PublishedExactCacheEntry published, std::string_view product,
                                         std::string_view archive, std::string_view provenance) {
    return CommittedExactCacheEntry{std::move(published.entry),
                                    std::move(published.product_path),
                                    std::move(published.archive_path),
                                    std::move(published.provenance_path),
                                    std::string(product),
                                    std::string(archive),
                                    std::string(provenance)};
}

std::string serialize_commit_record(const CommitRecord& r) {
    // The indices rise from 0 to 9 without a gap, as the writer's comma rule needs. The order is
    // fixed, so equal records give identical bytes.
    RecordWriter w(kCommitKeys);
    w.number(0, r.schema_version);
    w.text(1, r.entry);
    w.text(2, r.identity_sha256);
    w.text(3, r.distribution_source);
    w.text(4, r.product_sha256);
    w.number(5, r.product_byte_length);
    w.text(6, r.archive_sha256);
    w.number(7, r.archive_byte_length);
    w.text(8, r.provenance_sha256);
    w.number(9, r.provenance_byte_length);
    return std::move(w).finish();
}

std::string serialize_inflight_record(const InflightRecord& r) {
    RecordWriter w(kInflightKeys);
    w.number(0, r.protocol_version);
    w.text(1, r.owner_token);
    w.number(2, r.process_id);
    w.text(3, r.process_nonce);
    w.number(4, r.created_unix_ms);
    w.text(5, r.identity_sha256);
    w.text(6, r.distribution_source);
    return std::move(w).finish();
}

// Serves callers that already hold the identity's digest. The digest is stored as given, without a
// check of its form.
Result<std::string> build_commit_record_with_digest(std::string_view identity_digest, data::DistributionSource source,
                                                    std::string_view entry, std::string_view product,
                                                    std::string_view archive, std::string_view provenance) {
    if (auto ok = validate_entry_id(entry); !ok) return std::unexpected(ok.error());
    CommitRecord r;
    // Must equal the version both verify functions demand; raising it here alone would make new
    // commits fail verification.
    r.schema_version = 3;
    r.entry = entry;
    r.identity_sha256 = identity_digest;
    r.distribution_source = data::distribution_source_code(source);
    r.product_sha256 = sha256_hex(product);
    r.product_byte_length = product.size();
    r.archive_sha256 = sha256_hex(archive);
    r.archive_byte_length = archive.size();
    r.provenance_sha256 = sha256_hex(provenance);
    r.provenance_byte_length = provenance.size();
    return serialize_commit_record(r);
}

Result<std::string> build_commit_record(const data::ProductIdentity& identity, data::DistributionSource source,
                                        std::string_view entry, std::string_view product, std::string_view archive,
                                        std::string_view provenance) {
    // Tested before the identity is digested, so a bad entry identifier is reported even when the
    // identity is invalid too.
    if (auto ok = validate_entry_id(entry); !ok) return std::unexpected(ok.error());
    auto digest = identity_sha256(identity);
    if (!digest) return std::unexpected(digest.error());
    return build_commit_record_with_digest(*digest, source, entry, product, archive, provenance);
}

// Accepts a record when its version, entry identifier, identity digest, source, and the length and
// SHA-256 of all three contents agree. It returns the parsed record so the caller need not parse
// again.
Result<CommitRecord> verify_commit_record_with_digest(std::string_view identity_digest,
                                                      data::DistributionSource source, std::string_view record_bytes,
                                                      std::string_view product, std::string_view archive,
                                                      std::string_view provenance) {
    auto record = parse_commit_record(record_bytes);
    if (!record) return std::unexpected(ExactCacheError::invalid_commit("malformed JSON"));
    if (record->schema_version != 3) return std::unexpected(ExactCacheError::invalid_commit("schema version"));
    if (auto ok = validate_entry_id(record->entry); !ok) return std::unexpected(ok.error());
    // The cheap comparisons come first and `&&` stops at the first mismatch. A record that states
    // 12 bytes for a 10-byte product is refused before any content is hashed.
    const bool matches = record->product_byte_length == product.size() &&
                         record->archive_byte_length == archive.size() &&
                         record->provenance_byte_length == provenance.size() &&
                         record->identity_sha256 == identity_digest &&
                         record->distribution_source == data::distribution_source_code(source) &&
                         record->product_sha256 == sha256_hex(product) &&
                         record->archive_sha256 == sha256_hex(archive) &&
                         record->provenance_sha256 == sha256_hex(provenance);
    // One error covers all of these mismatches, so the caller cannot tell a wrong source from
    // altered bytes.
    if (!matches) return std::unexpected(ExactCacheError::invalid_commit("identity, source, or bytes"));
    return std::move(*record);
}

Result<CommitRecord> verify_commit_record(const data::ProductIdentity& identity, data::DistributionSource source,
                                          std::string_view record_bytes, std::string_view product,
                                          std::string_view archive, std::string_view provenance) {
    // The record is checked before the identity, so a malformed record is reported ahead of an
    // invalid identity. The call at the end parses the bytes a second time and repeats these
    // checks.
    auto record = parse_commit_record(record_bytes);
    if (!record) return std::unexpected(ExactCacheError::invalid_commit("malformed JSON"));
    if (record->schema_version != 3) return std::unexpected(ExactCacheError::invalid_commit("schema version"));
    if (auto ok = validate_entry_id(record->entry); !ok) return std::unexpected(ok.error());
    auto digest = identity_sha256(identity);
    if (!digest) return std::unexpected(digest.error());
    return verify_commit_record_with_digest(*digest, source, record_bytes, product, archive, provenance);
}

}  // namespace veldrian_core::exact_cache
