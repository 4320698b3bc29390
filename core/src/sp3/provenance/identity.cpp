/*
 * Checks the artifacts and options of a merge, encodes them as one byte string and hashes that
 * into the identity text. Sp3MergeInputIdentity::make refuses bad options first, then bad
 * artifacts, and builds one key per artifact. The sorted keys and the output of
 * canonical_policy_bytes form the hashed input, so the caller's order has no effect except under
 * Precedence, where the unsorted keys also enter the policy bytes. Changing the order, width or
 * framing of a written field gives a different identity for the same input.
 */
#include "sp3/provenance/identity.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include "error/text_forms.hpp"
#include "hash/sha256.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::sp3::provenance {

namespace {

using Bytes = std::vector<std::uint8_t>;
using E = Sp3MergeInputIdentityError;

// Writes the most significant byte first whatever the host's byte order: 258 becomes six zero
// bytes, then 1 and 2.
void put_u64(Bytes& out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Keeps the exact bit pattern, so -0.0 and +0.0 would be written differently.
void put_f64(Bytes& out, double v) { put_u64(out, std::bit_cast<std::uint64_t>(v)); }
// -0.0 and +0.0 are one value of a tolerance.
void put_f64_zero_normalised(Bytes& out, double v) { put_u64(out, v == 0.0 ? 0 : std::bit_cast<std::uint64_t>(v)); }
// The length in front keeps neighbouring fields apart: without it "ab" then "c" would give the
// same bytes as "a" then "bc".
void put_bytes_field(Bytes& out, const Bytes& bytes) {
    put_u64(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Upper case is refused, so one digest has one spelling and cannot lead to two identities.
bool lower_hex_digest(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// NaN and both infinities fail isfinite. -0.0 passes, because it is not less than 0.0, which is
// why tolerances are written with their zero normalised.
bool tolerance_ok(double v) { return std::isfinite(v) && !(v < 0.0); }

// The letter is hashed as part of the policy bytes, so changing one changes the identity of every
// merge that filters on that system.
char system_code(id::GnssSystem system) {
    switch (system) {
        case id::GnssSystem::Gps: return 'G';
        case id::GnssSystem::Glonass: return 'R';
        case id::GnssSystem::Galileo: return 'E';
        case id::GnssSystem::BeiDou: return 'C';
        case id::GnssSystem::Qzss: return 'J';
        case id::GnssSystem::Navic: return 'I';
        case id::GnssSystem::Sbas: return 'S';
    }
    return '?';
}

// Returns the first refusal in the order below, or nothing when the options are usable. A bad
// tolerance is reported with its field and value, the other policy refusals made here with a fixed
// reason.
std::optional<E> check_policy(const combine::MergeOptions& o) {
    using combine::MergeToleranceField;
    using combine::MergeToleranceError;
    if (!tolerance_ok(o.position_tolerance_m)) return E{MergeToleranceError{MergeToleranceField::Position, o.position_tolerance_m}};
    if (!tolerance_ok(o.clock_tolerance_s)) return E{MergeToleranceError{MergeToleranceField::Clock, o.clock_tolerance_s}};
    if (o.min_agree == 0) return E{E::InvalidPolicy{"minimum agreement"}};
    if (o.clock_min_common == 0) return E{E::InvalidPolicy{"minimum common clocks"}};
    if (o.outlier_reject) {
        if (!tolerance_ok(o.outlier_reject->position_tolerance_m)) {
            return E{MergeToleranceError{MergeToleranceField::OutlierPosition, o.outlier_reject->position_tolerance_m}};
        }
        if (!tolerance_ok(o.outlier_reject->clock_tolerance_s)) {
            return E{MergeToleranceError{MergeToleranceField::OutlierClock, o.outlier_reject->clock_tolerance_s}};
        }
    }
    // Only whether the interval converts to ticks matters here; the tick count is dropped and
    // canonical_policy_bytes writes the original double.
    if (o.target_epoch_interval_s) {
        if (auto ticks = combine::target_epoch_interval_ticks(*o.target_epoch_interval_s); !ticks) return E{ticks.error()};
    }
    if (o.verify_continuity) {
        if (auto ok = o.verify_continuity->validate(); !ok) return E{ok.error()};
    }
    // No filter and an empty filter differ: the first passes, the second is refused.
    if (o.systems && o.systems->empty()) return E{E::InvalidPolicy{"systems filter"}};
    // An empty list of sets passes, but each set present needs at least two labels, none of them
    // blank.
    for (const auto& set : o.frame_reconciliation.asserted_frame_label_sets) {
        bool ok = set.labels().size() >= 2;
        for (const std::string& label : set.labels()) ok = ok && !combine::trim_white_space(label).empty();
        if (!ok) return E{E::InvalidPolicy{"asserted frame label set"}};
    }
    return std::nullopt;
}

// The artifact's checks in order; the reason of the first that fails.
std::optional<std::string_view> artifact_defect(const Sp3ArtifactIdentity& a) {
    if (!a.requested_identity.validate()) return "requested identity";
    if (!a.resolved_identity.validate()) return "resolved identity";
    if (a.requested_identity.family != data::ProductType::Sp3 || a.resolved_identity.family != data::ProductType::Sp3) {
        return "product family is not SP3";
    }
    // The resolved version is required, the requested one optional. When both are given they must
    // match as exact strings; trimming serves only the test for blankness.
    const auto& resolved_version = a.resolved_identity.format_version;
    if (!resolved_version || combine::trim_white_space(*resolved_version).empty()) return "resolved format version";
    if (a.requested_identity.format_version && *a.requested_identity.format_version != *resolved_version) {
        return "resolved format version does not match requested version";
    }
    // The versions were compared above, where a missing requested version is allowed, so they are
    // cleared on copies before the full comparison. Otherwise a request without a version could
    // never match its resolved product. The artifact itself keeps both versions for its key.
    data::ProductIdentity requested = a.requested_identity;
    data::ProductIdentity resolved = a.resolved_identity;
    requested.format_version.reset();
    resolved.format_version.reset();
    if (!(requested == resolved)) return "resolved identity does not match requested identity";
    if (a.official_filename != a.requested_identity.official_filename ||
        a.official_filename != a.resolved_identity.official_filename) {
        return "official filename";
    }
    if (!lower_hex_digest(a.product_sha256)) return "product SHA-256";
    if (!lower_hex_digest(a.archive_sha256)) return "archive SHA-256";
    // Zero is also the default of both length fields, so a length left unset is refused.
    if (a.product_byte_length == 0) return "product byte length";
    if (a.archive_byte_length == 0) return "archive byte length";
    return std::nullopt;
}

}  // namespace

// These names are hashed into the artifact key and are the same words artifact_identity_from_json
// accepts, so renaming one alters both identities and input.
std::string_view compression_name(data::ArchiveCompression compression) {
    switch (compression) {
        case data::ArchiveCompression::Gzip: return "gzip";
        case data::ArchiveCompression::UnixCompress: return "unix_compress";
        case data::ArchiveCompression::None: return "none";
    }
    return "";
}

// std::visit needs an overload for each alternative of Variant, so a new error kind does not
// compile until it has its text here. The contributor index is printed as held, counting from 0.
std::string Sp3MergeInputIdentityError::display() const {
    struct Visitor {
        std::string operator()(const NoContributors&) const {
            return "merged-SP3 input identity requires at least one contributor";
        }
        std::string operator()(const InvalidContributor& e) const {
            return "invalid merged-SP3 contributor " + std::to_string(e.index) + ": " + std::string(e.reason);
        }
        std::string operator()(const DuplicateResolvedIdentity& e) const {
            return "duplicate resolved product identity at contributor " + std::to_string(e.index);
        }
        std::string operator()(const InvalidPolicy& e) const {
            return "invalid merged-SP3 policy: " + std::string(e.reason);
        }
        std::string operator()(const combine::MergeToleranceError& e) const { return e.display(); }
        std::string operator()(const Sp3EpochIntervalError& e) const {
            return "invalid merged-SP3 policy: " + e.display();
        }
        std::string operator()(const continuity::ContinuityOptionsError& e) const {
            return "invalid merged-SP3 policy: " + e.display();
        }
    };
    return std::visit(Visitor{}, value);
}

void put_field(std::vector<std::uint8_t>& buffer, std::string_view bytes) {
    put_u64(buffer, bytes.size());
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

// Each optional setting starts with a tag byte, 1 when present and 0 when absent, so an absent
// setting cannot encode like a present one. The keys must come in precedence order, since they are
// written as given.
std::vector<std::uint8_t> canonical_policy_bytes(const combine::MergeOptions& o,
                                                 const std::vector<std::vector<std::uint8_t>>& precedence_keys) {
    Bytes out;
    put_f64_zero_normalised(out, o.position_tolerance_m);
    put_f64_zero_normalised(out, o.clock_tolerance_s);
    put_u64(out, o.min_agree);
    put_u64(out, o.clock_min_common);
    // The enumerators' numeric values are hashed, so renumbering either enum changes identities.
    out.push_back(static_cast<std::uint8_t>(o.combine));
    out.push_back(static_cast<std::uint8_t>(o.precedence_scope));
    if (o.outlier_reject) {
        out.push_back(1);
        put_f64_zero_normalised(out, o.outlier_reject->position_tolerance_m);
        put_f64_zero_normalised(out, o.outlier_reject->clock_tolerance_s);
    } else {
        out.push_back(0);
    }
    if (o.target_epoch_interval_s) {
        out.push_back(1);
        put_f64(out, *o.target_epoch_interval_s);
    } else {
        out.push_back(0);
    }
    if (o.systems) {
        out.push_back(1);
        put_u64(out, o.systems->size());
        for (const id::GnssSystem s : *o.systems) out.push_back(static_cast<std::uint8_t>(system_code(s)));
    } else {
        out.push_back(0);
    }
    // Each set is encoded on its own and the encodings are sorted, so the order in which sets were
    // asserted has no effect. A repeated set is kept and counted twice. The leading label count
    // puts smaller sets first.
    std::vector<Bytes> sets;
    for (const auto& set : o.frame_reconciliation.asserted_frame_label_sets) {
        Bytes bytes;
        put_u64(bytes, set.labels().size());
        for (const std::string& label : set.labels()) put_field(bytes, label);
        sets.push_back(std::move(bytes));
    }
    std::sort(sets.begin(), sets.end());
    put_u64(out, sets.size());
    for (const Bytes& set : sets) put_bytes_field(out, set);
    // Only whether helmert is set enters the hash.
    out.push_back(o.frame_reconciliation.helmert ? 1 : 0);
    put_u64(out, precedence_keys.size());
    for (const Bytes& key : precedence_keys) put_bytes_field(out, key);
    return out;
}

std::expected<Sp3MergeInputIdentity, Sp3MergeInputIdentityError> Sp3MergeInputIdentity::make(
    const std::vector<Sp3ArtifactIdentity>& artifacts, const combine::MergeOptions& options) {
    if (artifacts.empty()) return std::unexpected(E{E::NoContributors{}});
    if (auto refused = check_policy(options)) return std::unexpected(std::move(*refused));

    // The pointers refer to the caller's vector and are used only during this call; the result
    // receives copies.
    std::vector<std::pair<Bytes, const Sp3ArtifactIdentity*>> working;
    std::set<Bytes> resolved_seen;
    for (std::size_t index = 0; index < artifacts.size(); ++index) {
        const Sp3ArtifactIdentity& a = artifacts[index];
        if (auto reason = artifact_defect(a)) return std::unexpected(E{E::InvalidContributor{index, *reason}});
        auto requested = a.requested_identity.canonical_bytes();
        if (!requested) return std::unexpected(E{E::InvalidContributor{index, "requested identity"}});
        auto resolved = a.resolved_identity.canonical_bytes();
        if (!resolved) return std::unexpected(E{E::InvalidContributor{index, "resolved identity"}});
        // The order of these fields also decides the canonical order of artifacts, since the keys
        // are compared byte by byte from the requested identity onwards.
        Bytes key;
        put_bytes_field(key, *requested);
        put_bytes_field(key, *resolved);
        put_field(key, data::distribution_source_code(a.distribution_source));
        put_field(key, a.official_filename);
        put_field(key, a.product_sha256);
        put_u64(key, a.product_byte_length);
        put_field(key, a.archive_sha256);
        put_u64(key, a.archive_byte_length);
        put_field(key, compression_name(a.compression));
        // Duplicates are judged by the resolved identity alone, so two artifacts that differ only
        // in digest or source are still refused, with the index of the later one. It also means no
        // two keys in working are equal.
        if (!resolved_seen.insert(*resolved).second) {
            return std::unexpected(E{E::DuplicateResolvedIdentity{index}});
        }
        working.emplace_back(std::move(key), &a);
    }

    Sp3MergeInputIdentity out;
    std::vector<Bytes> precedence_keys;
    // This must run before the sort, while working still has the caller's order. For input B, A
    // the precedence lists stay B, A while the canonical list becomes A, B, if A has the smaller
    // key.
    if (options.combine == combine::Sp3MergeCombine::Precedence) {
        out.precedence_artifacts.emplace();
        for (const auto& [key, artifact] : working) {
            precedence_keys.push_back(key);
            out.precedence_artifacts->push_back(*artifact);
        }
    }
    veldrian_core::algorithm::stable_sort(working.begin(), working.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // The label sets this hash input apart from other uses of SHA-256, and the byte 1 after it
    // equals the default schema_version.
    Bytes canonical;
    put_field(canonical, kDomainLabel);
    canonical.push_back(1);
    put_u64(canonical, working.size());
    for (const auto& [key, artifact] : working) put_bytes_field(canonical, key);
    put_bytes_field(canonical, canonical_policy_bytes(options, precedence_keys));

    out.identity = std::string(kIdentityPrefix) + hash::sha256_hex(canonical);
    for (const auto& [key, artifact] : working) out.artifacts.push_back(*artifact);
    return out;
}

}  // namespace veldrian_core::sp3::provenance
