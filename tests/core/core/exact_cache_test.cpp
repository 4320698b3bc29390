/*
 * Tests the on-disk cache that keeps a product with its archive and provenance under a stable
 * path, using real files in temporary directories. Publishing needs the cache lock and makes a new
 * entry directory, which the current.json marker then names; reading follows that marker and
 * checks the bytes against identity, source, lengths and digests. Single flight builds on this:
 * one owner claims an in-flight marker and keeps a heartbeat file growing, while others watch that
 * state and either take over, return the committed entry or time out. The tests go from records
 * and paths through locking and cleanup up to that protocol.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "data/identity.hpp"
#include "exact_cache/cache.hpp"
#include "exact_cache/native/durable.hpp"
#include "exact_cache/native/inflight.hpp"
#include "exact_cache/native/lock.hpp"
#include "exact_cache/native/single_flight.hpp"
#include "exact_cache/records.hpp"

namespace fs = std::filesystem;
namespace ec = veldrian_core::exact_cache;
namespace native = veldrian_core::exact_cache::native;
namespace data = veldrian_core::data;
using Kind = ec::ExactCacheError::Kind;

namespace {

constexpr const char* kIdentityJson =
    R"({"family":"sp3","analysis_center":"cod","publisher":"COD","solution_class":"final","campaign":"MGX",)"
    R"("filename_version":0,"date":"2023-02-19","issue":"0000","span":"01D","sample":"05M",)"
    R"("official_filename":"COD0MGXFIN_20230500000_01D_05M_ORB.SP3","format":"SP3","format_version":null,)"
    R"("prediction_horizon_days":null})";
// Differs from the first identity in the date and the official file name only, so a cache made
// with it at the same path must be refused for its identity and nothing else.
constexpr const char* kOtherIdentityJson =
    R"({"family":"sp3","analysis_center":"cod","publisher":"COD","solution_class":"final","campaign":"MGX",)"
    R"("filename_version":0,"date":"2023-02-20","issue":"0000","span":"01D","sample":"05M",)"
    R"("official_filename":"COD0MGXFIN_20230510000_01D_05M_ORB.SP3","format":"SP3","format_version":null,)"
    R"("prediction_horizon_days":null})";

data::ProductIdentity identity(const char* json = kIdentityJson) { return data::identity_from_json(json).value(); }

// Owns a fresh directory and removes the whole tree at the end of the test. Declare it before
// caches, guards and owners: locals are destroyed in reverse order, so those can still release
// their files while the directory exists.
class TempDir {
public:
    TempDir() {
        // A mutable string, because mkdtemp replaces the X characters in place and returns a
        // pointer into the same buffer; path_ copies the name before the buffer goes.
        std::string pattern = (fs::temp_directory_path() / "veldrian-exact-cache-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The overload with an error code does not report failures by throwing, and an exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Making a cache only works out its paths. No directory appears until something is locked or
// written, which several tests rely on.
ec::ExactProductCache cache_at(const fs::path& stable, const char* json = kIdentityJson,
                               data::DistributionSource source = data::DistributionSource::Direct) {
    return ec::ExactProductCache::make(stable, identity(json), source).value();
}

// A missing file reads as an empty string, so a test that cares about existence has to check it
// separately.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content without any of the cache's own checks, which is how tests plant
// damaged files. The parent directory must exist, and the stream is flushed when it closes on
// return.
void put(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Lists one level only. A directory that does not exist gives an empty set, so tests for emptiness
// need not create it first.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        out.insert(it->path().filename().string());
    }
    return out;
}

// Has the form of a valid identifier but was never drawn for an entry or a token, so tests use it
// as a well-formed stranger.
const std::string kEntry = "0123456789abcdef0123456789abcdef";

}  // namespace

// ---------------------------------------------------------------------------
// Layout, identifiers and records

TEST(ExactCacheLayout, StablePathNeedsAFinalFileName) {
    // A bare file name is accepted here and its control directory is relative; the refusal for
    // lack of a parent comes later, from lock.
    auto bare = ec::ExactProductCache::make("product.sp3", identity(), data::DistributionSource::Direct);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->control_directory(), fs::path(".veldrian-cache-v3"));
    auto dotted = ec::ExactProductCache::make("./a//b/./p.sp3", identity(), data::DistributionSource::Direct);
    ASSERT_TRUE(dotted);
    // The dot inside the path and the doubled separator disappear, while the leading dot stays.
    EXPECT_EQ(dotted->parent_directory(), fs::path("./a/b"));
    EXPECT_EQ(dotted->file_name(), fs::path("p.sp3"));
    using namespace std::string_literals;
    // The s suffix matters for the last two paths: as plain C strings they would end at the NUL
    // byte, and the last one would look like a valid product path.
    for (const std::string& path : {"/"s, "a/.."s, ".."s, "."s, ""s, "/tmp/a\0b/p.sp3"s, "/tmp/p.sp3\0"s}) {
        auto refused = ec::ExactProductCache::make(path, identity(), data::DistributionSource::Direct);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().display(), "invalid or mismatched exact-cache commit: stable product path") << path;
    }
}

TEST(ExactCacheLayout, RefusedIdentityIsAnIdentityError) {
    data::ProductIdentity id = identity();
    // Changed after parsing, so the refusal has to come from make itself and not from
    // identity_from_json.
    id.span = "02D";
    auto refused = ec::ExactProductCache::make("/tmp/p.sp3", id, data::DistributionSource::Direct);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::Identity);
    EXPECT_TRUE(refused.error().display().starts_with("invalid exact product identity: "));
}

TEST(ExactCacheLayout, EntryFileNamesKeepRawProductNameAndReplaceInvalidUtf8) {
    const auto cache = cache_at(fs::path("/d/prod\xff.sp3"));
    // The byte ff never occurs in UTF-8. The product file keeps it as given, while the archive and
    // provenance names carry U+FFFD, written EF BF BD, in its place. The returned order is
    // product, archive, provenance.
    const auto paths = cache.entry_paths(kEntry).value();
    const fs::path dir = fs::path("/d/.veldrian-cache-v3/entries") / kEntry;
    EXPECT_EQ(paths[0], dir / "prod\xff.sp3");
    EXPECT_EQ(paths[1], dir / "prod\xEF\xBF\xBD.sp3.archive");
    EXPECT_EQ(paths[2], dir / "prod\xEF\xBF\xBD.sp3.provenance.json");
}

TEST(ExactCacheRecords, IdentifierForm) {
    struct Case {
        std::string text;
        bool ok;
    };
    // An identifier is exactly 32 lowercase hex digits. It also becomes a directory name below
    // entries, so the same check keeps text such as ../ from leading out of the cache.
    for (const Case& c : {Case{kEntry, true}, Case{kEntry.substr(1), false}, Case{kEntry + "0", false},
                          Case{"0123456789ABCDEF0123456789abcdef", false}, Case{"0123456789abcdeg0123456789abcdef", false},
                          Case{"../../../../../../../../../../etc", false}}) {
        auto r = ec::validate_entry_id(c.text);
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        if (!r) {
            EXPECT_EQ(r.error().display(), "invalid exact-cache entry identifier");
        }
    }
    const auto a = ec::random_identifier("random entry id").value();
    const auto b = ec::random_identifier("random entry id").value();
    EXPECT_TRUE(ec::is_identifier(a));
    EXPECT_NE(a, b);
    // Stable within one process, unlike random_identifier, which draws anew on each call.
    EXPECT_EQ(ec::process_nonce().value(), ec::process_nonce().value());
    EXPECT_TRUE(ec::is_identifier(ec::process_nonce().value()));
}

TEST(ExactCacheRecords, ForkedChildDrawsItsOwnNonce) {
    // Drawn before the fork on purpose: the child inherits any value the parent has stored and
    // must notice that it is now another process.
    const std::string parent = ec::process_nonce().value();
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A failure becomes an empty string, which the parent sees as a length other than 32. The
        // child leaves through _exit, so it neither runs the remaining tests nor flushes output
        // buffered by the parent a second time.
        const std::string nonce = ec::process_nonce().value_or("");
        const ssize_t written = ::write(pipe_fds[1], nonce.data(), nonce.size());
        ::_exit(written == static_cast<ssize_t>(nonce.size()) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    // Larger than an identifier, so a nonce that is too long shows up in the length. With the
    // parent's write end closed, a child that writes nothing gives end of file and not an endless
    // wait.
    char buffer[64] = {};
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    ::close(pipe_fds[0]);
    // The child is reaped before the assertions, because a failing ASSERT returns at once and
    // would leave a zombie process.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 32);
    EXPECT_TRUE(ec::is_identifier(std::string(buffer, 32)));
    EXPECT_NE(std::string(buffer, 32), parent);
    EXPECT_EQ(ec::process_nonce().value(), parent);
}

TEST(ExactCacheRecords, UnixMilliseconds) {
    // One nanosecond before the epoch is clamped to 0 and does not wrap to a huge unsigned number.
    // In the next check 1999.999999 ms is cut to 1999, not rounded up.
    EXPECT_EQ(ec::unix_milliseconds_at(-1, 999'999'999), 0u);
    EXPECT_EQ(ec::unix_milliseconds_at(1, 999'999'999), 1999u);
    // Seconds times 1000 would overflow here, so the result saturates at the largest value.
    EXPECT_EQ(ec::unix_milliseconds_at(std::numeric_limits<std::int64_t>::max(), 0),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_GT(ec::unix_milliseconds(), 1'600'000'000'000u);
}

TEST(ExactCacheRecords, CommitRecordRoundTripAndForm) {
    const auto id = identity();
    const auto bytes =
        ec::build_commit_record(id, data::DistributionSource::NasaCddis, kEntry, "product", "archive", "{}").value();
    // The field order is fixed and the text has no blanks, so equal records give equal bytes.
    EXPECT_TRUE(bytes.starts_with(R"({"schema_version":3,"entry":")" + kEntry + R"(","identity_sha256":")"));
    EXPECT_EQ(bytes.find(' '), std::string::npos);
    auto record = ec::verify_commit_record(id, data::DistributionSource::NasaCddis, bytes, "product", "archive", "{}");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->entry, kEntry);
    EXPECT_EQ(record->product_byte_length, 7u);
    EXPECT_EQ(record->identity_sha256, ec::identity_sha256(id).value());
    // The array form, with blanks around it, reads to the same record.
    const auto& r = *record;
    // The same fields by position, without names. The lengths are those of the three inputs: 7 for
    // product, 7 for archive and 2 for the empty JSON object.
    const std::string array = " [3,\"" + r.entry + "\",\"" + r.identity_sha256 + "\",\"nasa_cddis\",\"" +
                              r.product_sha256 + "\",7,\"" + r.archive_sha256 + "\",7,\"" + r.provenance_sha256 +
                              "\",2]\n";
    EXPECT_EQ(ec::parse_commit_record(array), record.value());
    // A malformed entry identifier is refused when the record is built, so it cannot reach a
    // marker through this function.
    EXPECT_FALSE(ec::build_commit_record(id, data::DistributionSource::Direct, "abc", "", "", ""));
}

TEST(ExactCacheRecords, CommitRecordRefusals) {
    const auto id = identity();
    const auto good = ec::build_commit_record(id, data::DistributionSource::Direct, kEntry, "p", "a", "v").value();
    // Changes the first occurrence only. The searched text must be present, since
    // std::string::replace throws when find returned npos.
    const auto replace = [&](const std::string& from, const std::string& to) {
        std::string out = good;
        out.replace(out.find(from), from.size(), to);
        return out;
    };
    struct Case {
        std::string bytes;
        std::string product;
        std::string reason;  // empty: InvalidEntryId
    };
    // Version 2 is read and then refused as a version, while 256, -3 and 3.0 already fail as
    // values of the field and count as malformed JSON. Unknown, repeated and missing fields and
    // trailing text are malformed too.
    const std::vector<Case> cases = {
        {"not json", "p", "malformed JSON"},
        {replace("\"schema_version\":3", "\"schema_version\":2"), "p", "schema version"},
        {replace("\"schema_version\":3", "\"schema_version\":256"), "p", "malformed JSON"},
        {replace("\"schema_version\":3", "\"schema_version\":-3"), "p", "malformed JSON"},
        {replace("\"schema_version\":3", "\"schema_version\":3.0"), "p", "malformed JSON"},
        {replace("{", "{\"extra\":1,"), "p", "malformed JSON"},
        {replace("{", "{\"schema_version\":3,"), "p", "malformed JSON"},
        {replace(",\"provenance_byte_length\":1", ""), "p", "malformed JSON"},
        {good + "x", "p", "malformed JSON"},
        {replace(kEntry, kEntry.substr(1)), "p", ""},
        {replace(kEntry, "0123456789ABCDEF0123456789abcdef"), "p", ""},
        {good, "q", "identity, source, or bytes"},
        {replace("\"product_byte_length\":1", "\"product_byte_length\":2"), "p", "identity, source, or bytes"},
        {replace("\"direct\"", "\"local_file\""), "p", "identity, source, or bytes"},
    };
    for (const Case& c : cases) {
        // In the row with product q the length still matches the record, so only the digest can
        // tell it from p.
        auto r = ec::verify_commit_record(id, data::DistributionSource::Direct, c.bytes, c.product, "a", "v");
        ASSERT_FALSE(r) << c.bytes;
        if (c.reason.empty()) {
            EXPECT_EQ(r.error().kind(), Kind::InvalidEntryId) << c.bytes;
        } else {
            EXPECT_EQ(r.error().display(), "invalid or mismatched exact-cache commit: " + c.reason) << c.bytes;
        }
    }
}

TEST(ExactCacheRecords, InflightRecordRoundTrip) {
    ec::InflightRecord r;
    r.owner_token = kEntry;
    // Above the signed 32-bit range but below 2^32, so it must survive the round trip as an
    // unsigned number. The later 4294967296 is 2^32 and has to be refused, not wrapped to 0.
    r.process_id = 4'000'000'000u;
    r.process_nonce = kEntry;
    r.created_unix_ms = 1'700'000'000'123u;
    // Not a real digest; reading the record back does not check the form of this field.
    r.identity_sha256 = "abc";
    r.distribution_source = "in_memory";
    const std::string text = ec::serialize_inflight_record(r);
    EXPECT_TRUE(text.starts_with(R"({"protocol_version":1,"owner_token":")" + kEntry + R"(","process_id":4000000000,)"));
    EXPECT_EQ(ec::parse_inflight_record(text), r);
    std::string too_big = text;
    too_big.replace(too_big.find("4000000000"), 10, "4294967296");
    EXPECT_FALSE(ec::parse_inflight_record(too_big));
    EXPECT_FALSE(ec::parse_inflight_record("{}"));
}

// ---------------------------------------------------------------------------
// Lock, read, publish, cleanup

TEST(ExactCacheLock, ZeroTimeoutMakesOneAttemptAndHugeTimeoutNone) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "sub" / "dir" / "p.sp3");
    // Zero means one attempt without waiting, not an immediate failure.
    auto held = cache.lock(native::Duration{});
    ASSERT_TRUE(held);
    EXPECT_TRUE(fs::exists(tmp.path() / "sub" / "dir" / ".veldrian-cache.lock"));
    // Same process and same cache, so the lock must exclude a second guard here too and not only
    // other processes.
    const auto second = cache.lock(native::Duration{});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display(), "timed out waiting for the exact-cache lock");
    const auto waited = cache.lock(native::Duration::from_millis(30));
    EXPECT_FALSE(waited);
    held->release();
    EXPECT_TRUE(cache.lock(native::Duration{}));

    // The largest timeout cannot form a deadline: refused without trying,
    // after the lock file and its directory were made.
    const auto other = cache_at(tmp.path() / "huge" / "p.sp3");
    const auto huge = other.lock(native::Duration{std::numeric_limits<std::uint64_t>::max(), 999'999'999});
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind(), Kind::LockTimeout);
    EXPECT_TRUE(fs::exists(tmp.path() / "huge" / ".veldrian-cache.lock"));
    // The refused attempt must not leave the lock held.
    EXPECT_TRUE(other.lock(native::Duration{}));
}

TEST(ExactCacheLock, RelativeParentsThatCannotBeMadeAreRefused) {
    // The first path has no parent component, and the second starts at a relative directory that
    // does not exist in the working directory. The refusal must come before anything is created.
    for (const char* path : {"p.sp3", "veldrian-no-such-top/sub/p.sp3"}) {
        const auto cache = cache_at(path);
        const auto refused = cache.lock(native::Duration{});
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().display(), "invalid or mismatched exact-cache commit: cache directory parent");
    }
    EXPECT_FALSE(fs::exists("veldrian-no-such-top"));
}

TEST(ExactCacheLock, GuardOfAnotherCacheIsRefusedAndSeparatorsDoNotMatter) {
    TempDir tmp;
    const auto a = cache_at(tmp.path() / "a" / "p.sp3");
    const auto b = cache_at(tmp.path() / "b" / "p.sp3");
    // The same directory spelled with a doubled and a trailing separator. A guard is matched by
    // the place it locks, so this cache must accept the guard taken through the other spelling.
    const auto same = cache_at(fs::path(tmp.path().string() + "//a/") / "p.sp3");
    auto guard = a.lock(native::Duration{}).value();
    const auto refused = b.publish(guard, "p", "a", "v");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "invalid or mismatched exact-cache commit: cache lock scope");
    // The guard is checked before any write, so the refused publish leaves no trace in the second
    // cache.
    EXPECT_FALSE(fs::exists(b.control_directory()));
    EXPECT_TRUE(same.require_guard(guard));
}

TEST(ExactCacheRead, PublishThenReadAndDamagedMarkers) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "p.sp3");
    // Nothing published yet is a successful read without an entry, not an error, and reading
    // creates no directories.
    EXPECT_EQ(cache.read().value(), std::nullopt);
    EXPECT_FALSE(fs::exists(cache.control_directory()));

    auto guard = cache.lock(native::Duration{}).value();
    const auto entry = cache.publish(guard, "product", "archive", "provenance").value();
    EXPECT_TRUE(ec::is_identifier(entry.entry));
    EXPECT_EQ(slurp(entry.product_path), "product");
    EXPECT_EQ(cache.read().value(), entry);
    EXPECT_EQ(cache.current_entry_id(), entry.entry);
    // No temporary marker is left over from publishing. The lock file is not listed because it
    // lies beside the product, outside the control directory.
    EXPECT_EQ(names_in(cache.control_directory()), (std::set<std::string>{"current.json", "entries"}));

    // Another source or identity at the same path does not match the commit.
    const auto other_source = cache_at(tmp.path() / "p.sp3", kIdentityJson, data::DistributionSource::LocalFile);
    EXPECT_EQ(other_source.read().error().display(),
              "invalid or mismatched exact-cache commit: identity, source, or bytes");
    const auto other_identity = cache_at(tmp.path() / "p.sp3", kOtherIdentityJson);
    EXPECT_FALSE(other_identity.read());

    // Each damaged marker below is derived from these good bytes, so one fault is tested at a
    // time.
    const std::string marker = slurp(cache.marker_path());
    struct Case {
        std::string bytes;
        std::string display;
    };
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string out = marker;
        out.replace(out.find(from), from.size(), to);
        return out;
    };
    // The order of the checks shows in the errors: form and version first, then the identifier,
    // then the files. The last row names a well-formed entry that does not exist, so it gets as
    // far as opening the product.
    const std::vector<Case> cases = {
        {"not json", "invalid or mismatched exact-cache commit: malformed JSON"},
        {with("{", "{\"entry\":\"" + entry.entry + "\","), "invalid or mismatched exact-cache commit: malformed JSON"},
        {with("\"schema_version\":3", "\"schema_version\":2"), "invalid or mismatched exact-cache commit: schema version"},
        {with("\"product_byte_length\":7", "\"product_byte_length\":8"),
         "invalid or mismatched exact-cache commit: identity, source, or bytes"},
        {with(entry.entry, entry.entry.substr(1)), "invalid exact-cache entry identifier"},
        {with(entry.entry, "../../../../../../../../../../x"), "invalid exact-cache entry identifier"},
        {with(entry.entry, kEntry), "exact-cache read product failed: No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        put(cache.marker_path(), c.bytes);
        const auto r = cache.read();
        ASSERT_FALSE(r) << c.bytes;
        EXPECT_EQ(r.error().display(), c.display);
        // Reading never repairs or deletes.
        EXPECT_EQ(slurp(cache.marker_path()), c.bytes);
        EXPECT_TRUE(fs::exists(entry.product_path));
    }
    // The marker still holds the last case. The identifier is taken from it without looking for
    // the entry's files, which is why this succeeds where read fails.
    EXPECT_EQ(cache.current_entry_id(), kEntry);
}

TEST(ExactCacheCleanup, KeepsCurrentEntryAndRemovesAbandonedOnes) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "p.sp3");
    auto guard = cache.lock(native::Duration{}).value();
    const auto first = cache.publish(guard, "1", "1", "1").value();
    const auto second = cache.publish(guard, "2", "2", "2").value();
    // Publishing replaces the marker but keeps the earlier entry on disk; removing it is left to
    // cleanup.
    EXPECT_EQ(names_in(cache.entries_directory()), (std::set<std::string>{first.entry, second.entry}));
    EXPECT_EQ(cache.read().value()->product, "2");

    // A stale temporary marker, a plain file, and a link to a directory
    // outside the cache, which must survive the link's removal.
    put(cache.control_directory() / (".current.json." + kEntry + ".tmp"), "x");
    put(cache.entries_directory() / "plain", "x");
    fs::create_directory(tmp.path() / "outside");
    put(tmp.path() / "outside" / "keep", "x");
    fs::create_directory_symlink(tmp.path() / "outside", cache.entries_directory() / "link");

    ASSERT_TRUE(cache.cleanup_abandoned(guard));
    // The superseded entry and the link are gone, and the plain file stays. For the link only the
    // link itself is removed; following it would have deleted the directory outside.
    EXPECT_EQ(names_in(cache.entries_directory()), (std::set<std::string>{second.entry, "plain"}));
    EXPECT_EQ(names_in(cache.control_directory()), (std::set<std::string>{"current.json", "entries"}));
    EXPECT_TRUE(fs::exists(tmp.path() / "outside" / "keep"));
    EXPECT_EQ(cache.read().value()->entry, second.entry);
}

TEST(ExactCacheCleanup, UntrustedOrMissingMarker) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "p.sp3");
    auto guard = cache.lock(native::Duration{}).value();
    const auto entry = cache.publish(guard, "1", "1", "1").value();
    const fs::path tmp_marker = cache.control_directory() / (".current.json." + kEntry + ".tmp");
    put(tmp_marker, "x");
    put(cache.marker_path(), "{broken");
    // With a marker that is there but cannot be read, the current entry is unknown. Cleanup then
    // reports success and deletes nothing, not even the temporary marker.
    ASSERT_TRUE(cache.cleanup_abandoned(guard));
    EXPECT_TRUE(fs::exists(tmp_marker));
    EXPECT_TRUE(fs::exists(entry.product_path));

    // Without any marker every entry whose name is text goes; one whose
    // name is not UTF-8 cannot be told from "no current entry" and stays.
    fs::remove(cache.marker_path());
    fs::create_directory(cache.entries_directory() / "raw\xff");
    ASSERT_TRUE(cache.cleanup_abandoned(guard));
    EXPECT_EQ(names_in(cache.entries_directory()), (std::set<std::string>{"raw\xff"}));
    EXPECT_FALSE(fs::exists(tmp_marker));
}

TEST(ExactCacheDurable, WriteExclusiveIfAbsentLeavesExistingFile) {
    TempDir tmp;
    const fs::path file = tmp.path() / "f";
    // The value tells whether this call created the file: true for the first writer and false when
    // it was there already, with its content left alone.
    EXPECT_EQ(native::write_exclusive_if_absent(file, "first").value(), true);
    EXPECT_EQ(native::write_exclusive_if_absent(file, "second").value(), false);
    EXPECT_EQ(slurp(file), "first");
    // The plain form treats an existing file as an error, so callers that expect a race use the
    // other one.
    const auto again = native::write_exclusive(file, "third");
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().display().starts_with("exact-cache create immutable file failed: "));
}

// ---------------------------------------------------------------------------
// In-flight marker

TEST(ExactCacheInflight, SnapshotsOfMissingMalformedForeignAndValidMarkers) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "p.sp3");
    // No marker is an ordinary state: the snapshot is empty and no token is current, both without
    // an error.
    EXPECT_EQ(cache.read_inflight_snapshot().value(), std::nullopt);
    EXPECT_FALSE(cache.inflight_token_is_current(kEntry).value());

    auto guard = cache.lock(native::Duration{}).value();
    // The outer value is success or failure of the call, the inner one the token, which is absent
    // when a marker already exists.
    const std::string token = cache.claim_inflight(guard).value().value();
    const auto snapshot = cache.read_inflight_snapshot().value().value();
    ASSERT_TRUE(snapshot.record);
    EXPECT_EQ(snapshot.record->owner_token, token);
    EXPECT_EQ(snapshot.record->process_id, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(snapshot.record->process_nonce, ec::process_nonce().value());
    ASSERT_TRUE(snapshot.heartbeat);
    // A claim starts the heartbeat file with one byte and each refresh makes it one longer, so
    // progress shows in the length and needs no clock.
    EXPECT_EQ(snapshot.heartbeat->length, 1u);
    EXPECT_TRUE(cache.inflight_token_is_current(token).value());
    // A second claim finds the marker and makes no heartbeat file.
    EXPECT_EQ(cache.claim_inflight(guard).value(), std::nullopt);
    EXPECT_EQ(names_in(cache.heartbeat_directory()).size(), 1u);

    const std::string valid = snapshot.marker_bytes;
    // A marker that holds no valid record still gives a snapshot, only without record and
    // heartbeat. That lets a waiter watch the raw bytes and retire them later, where an error
    // would block every later claim.
    for (const std::string& bytes : {std::string("{}"), std::string("not json"),
                                     [&] {
                                         std::string v = valid;
                                         // 20 is the length of the replaced text including its
                                         // quotes, so only the version digit changes.
                                         v.replace(v.find("\"protocol_version\":1"), 20, "\"protocol_version\":2");
                                         return v;
                                     }()}) {
        put(cache.inflight_path(), bytes);
        const auto s = cache.read_inflight_snapshot().value().value();
        EXPECT_FALSE(s.record) << bytes;
        EXPECT_FALSE(s.heartbeat) << bytes;
        EXPECT_FALSE(cache.inflight_token_is_current(token).value());
    }

    put(cache.inflight_path(), valid);
    const auto foreign = cache_at(tmp.path() / "p.sp3", kOtherIdentityJson);
    // A valid record of another identity is an error, unlike the unreadable bytes above: it is
    // someone else's claim at this path and must not be treated as abandoned.
    EXPECT_EQ(foreign.read_inflight_snapshot().error().display(),
              "invalid or mismatched exact-cache commit: in-flight identity or source");
    const auto other_source = cache_at(tmp.path() / "p.sp3", kIdentityJson, data::DistributionSource::InMemory);
    EXPECT_FALSE(other_source.read_inflight_snapshot());

    // Losing the heartbeat file does not invalidate the marker; the record is still read and only
    // the heartbeat is absent.
    fs::remove(cache.inflight_heartbeat_path(token).value());
    const auto without = cache.read_inflight_snapshot().value().value();
    EXPECT_TRUE(without.record);
    EXPECT_FALSE(without.heartbeat);
}

TEST(ExactCacheInflight, RefreshChangesTheSnapshotAndItsDigest) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "p.sp3");
    auto guard = cache.lock(native::Duration{}).value();
    const std::string token = cache.claim_inflight(guard).value().value();
    const auto before = cache.read_inflight_snapshot().value().value();
    const auto same = cache.read_inflight_snapshot().value().value();
    EXPECT_EQ(before, same);
    EXPECT_EQ(native::snapshot_digest(before), native::snapshot_digest(same));
    ASSERT_TRUE(cache.refresh_inflight_heartbeat(token));
    const auto after = cache.read_inflight_snapshot().value().value();
    EXPECT_EQ(after.heartbeat->length, 2u);
    EXPECT_NE(before, after);
    // The digest has to cover the heartbeat as well as the marker, or a live owner would look
    // unchanged to whoever compares digests.
    EXPECT_NE(native::snapshot_digest(before), native::snapshot_digest(after));

    // An expected state from before the heartbeat retires nothing.
    EXPECT_FALSE(cache.retire_inflight(guard, before).value());
    EXPECT_TRUE(fs::exists(cache.inflight_path()));
    // Releasing with another token changes nothing.
    ASSERT_TRUE(cache.release_inflight(guard, kEntry));
    EXPECT_TRUE(fs::exists(cache.inflight_path()));

    // Retiring works only while the state on disk still equals the expected snapshot. It then
    // removes the marker and its heartbeat file and leaves the heartbeat directory, now empty.
    EXPECT_TRUE(cache.retire_inflight(guard, after).value());
    EXPECT_FALSE(fs::exists(cache.inflight_path()));
    EXPECT_TRUE(names_in(cache.heartbeat_directory()).empty());
    EXPECT_EQ(names_in(cache.control_directory()), (std::set<std::string>{"in-flight-heartbeats"}));
    // A refresh after losing the marker must fail and not bring the heartbeat back, so the former
    // owner learns that its claim is gone.
    const auto lost = cache.refresh_inflight_heartbeat(token);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().display(), "exact-cache single-flight ownership was lost");
}

TEST(ExactCacheInflight, MalformedMarkerIsRetiredWithoutTouchingHeartbeats) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "p.sp3");
    auto guard = cache.lock(native::Duration{}).value();
    const std::string token = cache.claim_inflight(guard).value().value();
    // Overwriting the marker destroys the token in it, so nothing on disk links the heartbeat file
    // to this claim any more.
    put(cache.inflight_path(), "garbage");
    const auto expected = cache.read_inflight_snapshot().value().value();
    EXPECT_TRUE(cache.retire_inflight(guard, expected).value());
    EXPECT_FALSE(fs::exists(cache.inflight_path()));
    // Retiring cannot know which heartbeat belonged to the garbage, so the file stays instead of
    // being guessed at.
    EXPECT_TRUE(fs::exists(cache.inflight_heartbeat_path(token).value()));
    for (const auto& name : names_in(cache.control_directory())) EXPECT_FALSE(name.ends_with(".retired")) << name;
}

// ---------------------------------------------------------------------------
// Single flight

namespace {

// In order: poll interval, heartbeat interval, liveness timeout and wait timeout. Ten heartbeats
// of 20 ms fit into the 200 ms of liveness, so a single late one does not make the owner look
// dead.
native::ExactCacheSingleFlightOptions fast_options() {
    return native::ExactCacheSingleFlightOptions{native::Duration::from_millis(5), native::Duration::from_millis(20),
                                                 native::Duration::from_millis(200), native::Duration::from_secs(5)};
}

}  // namespace

TEST(ExactCacheSingleFlight, OptionsAreValidatedBeforeAnythingIsRead) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "sub" / "p.sp3");
    auto equal = fast_options();
    // The heartbeat must be strictly shorter than the liveness timeout. If they were equal, a
    // healthy owner could be judged stale just before its next beat.
    equal.heartbeat_interval = equal.liveness_timeout;
    auto zero = fast_options();
    zero.wait_timeout = native::Duration{};
    for (const auto& options : {equal, zero}) {
        const auto r = cache.open_single_flight(options);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "invalid exact-cache single-flight options");
    }
    // The options are refused before the first file access, so not even the parent directory
    // appears.
    EXPECT_FALSE(fs::exists(tmp.path() / "sub"));
    EXPECT_TRUE(native::ExactCacheSingleFlightOptions{}.valid());
}

TEST(ExactCacheSingleFlight, ObserveDecidesSleepStaleAndTimedOut) {
    const auto ms = native::Duration::from_millis;
    const native::ExactCacheSingleFlightOptions options{ms(50), ms(100), ms(300), ms(1000)};
    // The current time is passed to observe as an argument, so these decisions are tested at exact
    // moments without sleeping.
    native::ExactCacheSingleFlightWait wait(ms(0));
    using D = native::ExactCacheSingleFlightWait::Decision;
    auto o = wait.observe(ms(0), "a", options).value();
    EXPECT_EQ(o.decision, D::Sleep);
    // Neither limit is near yet, so the sleep is the full poll interval.
    EXPECT_EQ(o.sleep, ms(50));
    // Stable for 280 ms: the sleep is cut to what is left of the liveness.
    o = wait.observe(ms(280), "a", options).value();
    EXPECT_EQ(o.sleep, ms(20));
    // The state "a" was first seen at 0 and has now been unchanged for exactly 300 ms; reaching
    // the limit is enough.
    EXPECT_EQ(wait.observe(ms(300), "a", options).value().decision, D::Stale);
    // A change restarts the stable time; near the end the wait left cuts in.
    o = wait.observe(ms(990), "b", options).value();
    // "b" is new, so its full liveness remains, but only 1000 - 990 = 10 ms of the wait are left
    // and that is shorter than the 50 ms poll.
    EXPECT_EQ(o.sleep, ms(10));
    // "c" is seen here for the first time and cannot be stale, so reaching the total wait decides.
    EXPECT_EQ(wait.observe(ms(1000), "c", options).value().decision, D::TimedOut);
    // Stale wins over timed out.
    native::ExactCacheSingleFlightWait late(ms(0));
    ASSERT_TRUE(late.observe(ms(700), "x", options));
    // Both limits are reached at once: "x" has been stable for 1000 - 700 = 300 ms and the wait
    // has lasted 1000 ms. Taking over is preferred to giving up.
    EXPECT_EQ(late.observe(ms(1000), "x", options).value().decision, D::Stale);
    auto bad = options;
    bad.poll_interval = {};
    EXPECT_FALSE(wait.observe(ms(0), "a", bad));
}

TEST(ExactCacheSingleFlight, OwnerHeartbeatsPublishesAndReleases) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "p.sp3");
    auto opened = cache.open_single_flight(fast_options()).value();
    ASSERT_FALSE(opened.is_committed());
    // Moved out so that the owner can be destroyed on its own further down.
    auto owner = std::move(opened.owner());
    const std::string token = owner->token();
    const fs::path heartbeat = cache.inflight_heartbeat_path(token).value();
    EXPECT_EQ(fs::file_size(heartbeat), 1u);
    // The background thread grows the file every 20 ms.
    for (int i = 0; i < 200 && fs::file_size(heartbeat) < 3; ++i) ::usleep(5000);
    EXPECT_GE(fs::file_size(heartbeat), 3u);
    // A beat made by hand must work while the background thread is running.
    ASSERT_TRUE(owner->heartbeat());

    // Publishing ends the ownership as well: marker and heartbeat file are gone when it returns,
    // so a second publish reports the loss instead of replacing the entry.
    const auto entry = owner->publish("product", "archive", "provenance").value();
    EXPECT_FALSE(fs::exists(cache.inflight_path()));
    EXPECT_FALSE(fs::exists(heartbeat));
    EXPECT_EQ(owner->publish("x", "y", "z").error().kind(), Kind::OwnershipLost);
    owner.reset();

    // With a committed entry, an open returns it even beside a marker.
    auto guard = cache.lock(native::Duration{}).value();
    // Stands for a claim left behind after the commit. An open must prefer the committed entry to
    // waiting for this marker.
    ASSERT_TRUE(cache.claim_inflight(guard).value());
    guard.release();
    auto again = cache.open_single_flight(fast_options()).value();
    ASSERT_TRUE(again.is_committed());
    EXPECT_EQ(again.entry(), entry);
}

TEST(ExactCacheSingleFlight, DroppedOwnerReleasesAndRetiredOwnerCannotPublish) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "p.sp3");
    {
        // Never published; leaving the scope destroys the owner, which must give up its marker and
        // heartbeat file.
        auto opened = cache.open_single_flight(fast_options()).value();
        ASSERT_FALSE(opened.is_committed());
    }
    EXPECT_FALSE(fs::exists(cache.inflight_path()));
    EXPECT_TRUE(names_in(cache.heartbeat_directory()).empty());

    auto opened = cache.open_single_flight(fast_options()).value();
    auto owner = std::move(opened.owner());
    // Stopped first, because a beat between taking the snapshot and retiring it would change the
    // state, and retire_inflight would then return false.
    owner->stop_heartbeat();
    {
        auto guard = cache.lock(native::Duration{}).value();
        const auto snapshot = cache.read_inflight_snapshot().value().value();
        ASSERT_TRUE(cache.retire_inflight(guard, snapshot).value());
    }
    const auto lost = owner->publish("p", "a", "v");
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind(), Kind::OwnershipLost);
    // Ownership is checked before the commit, so the former owner leaves no marker behind. The
    // entries directory may exist, but it must hold nothing.
    EXPECT_FALSE(fs::exists(cache.marker_path()));
    EXPECT_FALSE(fs::exists(cache.entries_directory()) && !names_in(cache.entries_directory()).empty());
}

TEST(ExactCacheSingleFlight, StaleMarkerIsTakenOverAndLiveOwnerTimesOutWaiters) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "p.sp3");
    // A marker nobody heartbeats: bytes that are no record at all.
    fs::create_directories(cache.control_directory());
    put(cache.inflight_path(), "left by a crash");
    auto options = fast_options();
    // Shortened so that the takeover comes quickly, yet still three of the 20 ms heartbeats long.
    options.liveness_timeout = native::Duration::from_millis(60);
    // The planted bytes stay the same for the whole liveness timeout, so the open judges them
    // stale, retires them and claims the marker itself.
    auto taken = cache.open_single_flight(options).value();
    ASSERT_FALSE(taken.is_committed());
    EXPECT_TRUE(cache.inflight_token_is_current(taken.owner()->token()).value());

    // While that owner heartbeats, a waiter times out instead of taking
    // over. Its liveness window spans many heartbeats, so a heartbeat
    // delayed by a slow disk or a busy machine is not taken for a death.
    auto waiter = options;
    waiter.liveness_timeout = native::Duration::from_secs(1);
    // Longer than the liveness window, so a wrong verdict of staleness would have time to happen
    // before the wait runs out.
    waiter.wait_timeout = native::Duration::from_secs(2);
    const auto timed_out = cache.open_single_flight(waiter);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().display(), "timed out waiting for the exact-cache in-flight owner");
}

TEST(ExactCacheSingleFlight, StoppingWakesTheHeartbeatThreadAtOnce) {
    TempDir tmp;
    const auto cache = cache_at(tmp.path() / "p.sp3");
    // Intervals far beyond any test: closing must not wait them out, and
    // waits that long must not overflow the clock arithmetic.
    const native::ExactCacheSingleFlightOptions options{
        native::Duration::from_millis(5), native::Duration{std::uint64_t{1} << 40, 0},
        native::Duration{std::numeric_limits<std::uint64_t>::max(), 0}, native::Duration::from_secs(5)};
    // The options are valid because the heartbeat interval of 2^40 s, about 35,000 years, is still
    // below the liveness timeout of 2^64 - 1 s.
    auto opened = cache.open_single_flight(options).value();
    ASSERT_FALSE(opened.is_committed());
    // Only the stop is timed: the release after it flushes directories,
    // which a loaded disk may make slow.
    const auto started = native::monotonic_now();
    opened.owner()->stop_heartbeat();
    EXPECT_LT(native::saturating_sub(native::monotonic_now(), started), native::Duration::from_secs(1));
    // Stopping ends only the heartbeats; the marker stays until close releases it.
    opened.owner()->close();
    EXPECT_FALSE(fs::exists(cache.inflight_path()));
}
