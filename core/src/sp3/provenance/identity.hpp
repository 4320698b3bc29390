// A canonical hashed identity of what goes into an SP3 merge: the product
// files (requested and resolved identities, where the bytes came from, the
// digests and lengths of product and archive, the compression) and every
// merge option that shapes the result. Equal identities mean equal artifacts
// and equal options; the artifacts' order counts only under precedence,
// where it is itself an option.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/catalog.hpp"
#include "sp3/combine/options.hpp"
#include "sp3/epoch_interval_error.hpp"

namespace veldrian_core::sp3::provenance {

inline constexpr std::string_view kIdentityPrefix = "veldrian-sp3-merge-input-v1:";
inline constexpr std::string_view kDomainLabel = "veldrian.sp3.merge-input";

struct Sp3ArtifactIdentity {
    data::ProductIdentity requested_identity;
    data::ProductIdentity resolved_identity;
    data::DistributionSource distribution_source = data::DistributionSource::Direct;
    std::string official_filename;
    std::string product_sha256;
    std::uint64_t product_byte_length = 0;
    std::string archive_sha256;
    std::uint64_t archive_byte_length = 0;
    data::ArchiveCompression compression = data::ArchiveCompression::None;
    friend bool operator==(const Sp3ArtifactIdentity&, const Sp3ArtifactIdentity&) = default;
};

// "gzip", "unix_compress", "none".
std::string_view compression_name(data::ArchiveCompression compression);

struct Sp3MergeInputIdentityError {
    struct NoContributors {};
    struct InvalidContributor {
        std::size_t index;
        std::string_view reason;
    };
    struct DuplicateResolvedIdentity {
        std::size_t index;
    };
    struct InvalidPolicy {
        std::string_view reason;
    };
    using Variant = std::variant<NoContributors, InvalidContributor, DuplicateResolvedIdentity, InvalidPolicy,
                                 combine::MergeToleranceError, Sp3EpochIntervalError, continuity::ContinuityOptionsError>;
    Variant value;
    std::string display() const;
};

struct Sp3MergeInputIdentity {
    std::uint8_t schema_version = 1;
    std::string identity;
    std::vector<Sp3ArtifactIdentity> artifacts;  // canonical order
    std::optional<std::vector<Sp3ArtifactIdentity>> precedence_artifacts;

    static std::expected<Sp3MergeInputIdentity, Sp3MergeInputIdentityError> make(
        const std::vector<Sp3ArtifactIdentity>& artifacts, const combine::MergeOptions& options);
};

// The length as an unsigned 64-bit big-endian integer, then the bytes.
void put_field(std::vector<std::uint8_t>& buffer, std::string_view bytes);
std::vector<std::uint8_t> canonical_policy_bytes(const combine::MergeOptions& options,
                                                 const std::vector<std::vector<std::uint8_t>>& precedence_keys);

}  // namespace veldrian_core::sp3::provenance
