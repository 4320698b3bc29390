// Product identities: the rules that make an identity acceptable and the
// reader of the identity JSON text. The record itself lives with the
// catalogue (catalog.hpp) because the exact-SP3 request reads its fields.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "data/catalog.hpp"

namespace veldrian_core::data {

// A refused identity JSON text. The message is the whole user-facing text:
// the JSON reader's own (with line and column), an integer parser's, one of
// the fixed identity texts, or a catalogue error's display.
struct IdentityJsonError {
    std::string message;
    friend bool operator==(const IdentityJsonError&, const IdentityJsonError&) = default;
};

// The fixed relations an identity is checked against: the file format of a
// family, the publisher of a centre, and the prediction horizon of CODE's
// predicted products (none for every other centre).
ProductFormat family_format(ProductType family);
ProductPublisher center_publisher(AnalysisCenter center);
std::optional<std::uint8_t> center_prediction_horizon_days(AnalysisCenter center);

// Reads an identity JSON text (an object keyed by field name or an array of
// the fourteen values in declared order) and validates the identity.
std::expected<ProductIdentity, IdentityJsonError> identity_from_json(std::string_view text);

// "direct", "nasa_cddis", "local_file" or "in_memory", exactly; anything
// else is "unknown distribution source".
std::expected<DistributionSource, IdentityJsonError> distribution_source_from_text(std::string_view text);

}  // namespace veldrian_core::data
