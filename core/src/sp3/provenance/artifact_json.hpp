// The JSON record of one merge input product file: ten keys, every one
// required and none other allowed, or the ten values as an array in key
// order. The two product identities inside are read by the identity reader
// from their compact JSON text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "sp3/provenance/identity.hpp"

namespace veldrian_core::sp3::provenance {

// The artifact, or the refusal's text: the JSON reader's (with line and
// column), the identity reader's, or one of "unsupported SP3 artifact
// identity schema version", "unknown archive compression" and "unknown
// distribution source".
std::expected<Sp3ArtifactIdentity, std::string> artifact_identity_from_json(std::string_view text);

}  // namespace veldrian_core::sp3::provenance
