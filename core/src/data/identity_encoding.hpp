// Identities of catalogue requests, where an identity's file lies at each
// distribution source, and the identity JSON text. The canonical bytes are
// a method of ProductIdentity (catalog.hpp).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "data/catalog.hpp"
#include "data/request.hpp"

namespace veldrian_core::data {

// An identity's file as stored at one source.
struct DistributionLocation {
    std::string file_name;           // official file name plus compression suffix
    std::optional<std::string> url;  // for Direct and NasaCddis
    ArchiveCompression compression = ArchiveCompression::None;
    DistributionSource source = DistributionSource::Direct;
    friend bool operator==(const DistributionLocation&, const DistributionLocation&) = default;
};

// The identity of the request for a centre's product on a date; a missing
// sample is the product issue's default.
std::expected<ProductIdentity, DataCatalogError> product_identity(AnalysisCenter center, ProductType product_type,
                                                                  const ProductDate& date,
                                                                  const std::optional<std::string>& sample,
                                                                  const std::optional<std::string>& issue);

std::expected<DistributionLocation, DataCatalogError> distribution_location_for_identity(
    const ProductIdentity& identity, DistributionSource source);

// The compact identity JSON object, keys in declared field order.
std::string identity_json(const ProductIdentity& identity);

}  // namespace veldrian_core::data
