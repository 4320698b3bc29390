// Product file names and archive locations: the canonical long names, the
// legacy short names' era, archive directories and compression, the URL on
// a centre's own archive and on CDDIS, and the hosts an acquisition layer
// may contact.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "data/catalog.hpp"
#include "data/request.hpp"

namespace veldrian_core::data {

// "gzip", "unix_compress", "none".
std::string_view archive_compression_text(ArchiveCompression compression);
// ".gz", ".Z", "".
std::string_view archive_compression_suffix(ArchiveCompression compression);

// "filename_epoch", "filename_epoch_minus_one_day".
std::string_view sp3_content_start_text(Sp3ContentStart start);
// Seconds added to the epoch a file name states to reach the file's first
// epoch: 0 or -86400.
std::int64_t sp3_content_start_offset_s(Sp3ContentStart start);

// The name the centre publishes under: the request's row with the default
// sample of the product issue when none is given.
std::expected<std::string, DataCatalogError> canonical_filename(AnalysisCenter center, ProductType product_type,
                                                                const ProductDate& date,
                                                                const std::optional<std::string>& sample,
                                                                const std::optional<std::string>& issue);

// The directory of an archive layout for a date; week layouts refuse dates
// before the GPS epoch.
std::expected<std::string, DataCatalogError> dir_path(ArchiveLayout layout, const ProductDate& date);
// The centre's directory: CODE's predicted ionosphere maps share one
// directory whatever the layout.
std::expected<std::string, DataCatalogError> product_dir_path(AnalysisCenter center, ArchiveLayout layout,
                                                              const ProductDate& date);
// The row's compression, or Unix compress for the legacy IGS final and
// CODE products.
std::expected<ArchiveCompression, DataCatalogError> product_archive_compression(AnalysisCenter center,
                                                                                ProductType product_type,
                                                                                const ProductDate& date,
                                                                                ArchiveCompression compression);

std::expected<std::string, DataCatalogError> archive_url(AnalysisCenter center, ProductType product_type,
                                                         const ProductDate& date,
                                                         const std::optional<std::string>& sample,
                                                         const std::optional<std::string>& issue);

// The identity's file on CDDIS, compression suffix included.
std::expected<std::string, DataCatalogError> cddis_archive_url(const ProductIdentity& identity);

// The eleven hosts an acquisition layer may contact, in a fixed order.
std::span<const std::string_view> allowed_hosts();

}  // namespace veldrian_core::data
