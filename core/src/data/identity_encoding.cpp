/*
 * Turns a product request into a checked identity, finds the name and address its file has at one
 * distribution source, and writes the identity as JSON. A request goes through product() to a
 * spec, and the spec fills an identity from the convention tables and validates it before handing
 * it out. The location step validates the identity again, because it takes one from its caller
 * rather than from a spec. Failures at each step travel back as the error value of the expected
 * result.
 */
#include "data/identity_encoding.hpp"

#include <cstdio>

#include "data/identity.hpp"
#include "data/names.hpp"
#include "format/json.hpp"

namespace veldrian_core::data {

namespace {

using A = AnalysisCenter;
using T = ProductType;
using E = DataCatalogError;

// Comparisons use less-than, so week 2238 itself is already the new era and 2022-11-26, in week
// 2237, is the last legacy day.
constexpr std::uint32_t kLongNameWeek = 2238;  // 2022-11-27

std::string date_text(const ProductDate& date) {
    // Three ints of up to 11 characters, two dashes and the terminator need 36 bytes, so no date
    // is cut short. March 5 of 2024 gives 2024-03-05.
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(date.year), static_cast<int>(date.month),
                  static_cast<int>(date.day));
    return text;
}

}  // namespace

std::expected<ProductIdentity, DataCatalogError> ProductSpec::identity() const {
    // Only make() creates a spec, after validate_product accepted these very
    // fields; the tables are constant, so validating again would give the
    // same row, which is the product's convention.
    auto row = product_convention(center_, product_type_);
    if (!row) return std::unexpected(row.error());
    const ProductTypeConvention& type = product_type_convention(product_type_);
    ProductIdentity id;
    // Receiver-form types have a fixed campaign; for the others it is derived from the row's file
    // name prefix, and a prefix without a campaign is an error rather than a default.
    if (type.receiver_form) {
        id.campaign = Campaign::Brd;
    } else if (auto campaign = convention_campaign(row->prefix)) {
        id.campaign = *campaign;
    } else {
        return std::unexpected(E::InconsistentProductIdentity{"campaign"});
    }
    id.family = product_type_;
    id.analysis_center = center_;
    id.publisher = center_publisher(center_);
    auto solution = product_solution_class(center_, product_type_);
    if (!solution) return std::unexpected(solution.error());
    id.solution_class = *solution;
    id.filename_version = 0;
    id.date = date_;
    // A spec without an issue gets 0000 here, so outside the receiver form the issue is set.
    // Receiver-form identities leave it unset.
    if (!type.receiver_form) id.issue = issue_ ? *issue_ : std::string("0000");
    id.span = std::string(row->span);
    id.sample = sample_;
    auto name = canonical_filename();
    if (!name) return std::unexpected(name.error());
    id.official_filename = std::move(*name);
    id.format = family_format(product_type_);
    id.prediction_horizon_days = center_prediction_horizon_days(center_);
    // Runs last because the fields must all be filled before they can be checked together.
    if (auto ok = id.validate(); !ok) return std::unexpected(ok.error());
    return id;
}

std::expected<ProductIdentity, DataCatalogError> product_identity(AnalysisCenter center, ProductType product_type,
                                                                  const ProductDate& date,
                                                                  const std::optional<std::string>& sample,
                                                                  const std::optional<std::string>& issue) {
    auto spec = product(center, product_type, date, sample, issue);
    if (!spec) return std::unexpected(spec.error());
    return spec->identity();
}

std::expected<DistributionLocation, DataCatalogError> distribution_location_for_identity(
    const ProductIdentity& identity, DistributionSource source) {
    if (auto ok = identity.validate(); !ok) return std::unexpected(ok.error());
    const AnalysisCenter center = identity.analysis_center;
    const ProductType family = identity.family;
    const ProductDate& date = identity.date;
    DistributionLocation location;
    location.source = source;
    switch (source) {
        case DistributionSource::LocalFile:
        case DistributionSource::InMemory:
            // Nothing is fetched for these two sources, so the name carries no compression suffix
            // and the url stays unset.
            location.file_name = identity.official_filename;
            location.compression = ArchiveCompression::None;
            return location;
        case DistributionSource::Direct: {
            auto row = product_convention(center, family);
            if (!row) return std::unexpected(row.error());
            // This source refuses IGS SP3 before week 2238, while the NasaCddis case below accepts
            // the same identity as a UnixCompress file.
            if (center == A::Igs && family == T::Sp3) {
                auto week = date.gps_week();
                if (!week) return std::unexpected(week.error());
                if (*week < kLongNameWeek) {
                    return std::unexpected(E::UnsupportedDistributionEra{source, center, family, date});
                }
            }
            ArchiveCompression compression = row->compression;
            // For COD products other than Nav the era overrides the compression of the convention
            // row: week 2237 gives UnixCompress, week 2238 keeps the row's value.
            if (center == A::Cod && family != T::Nav) {
                auto week = date.gps_week();
                if (!week) return std::unexpected(week.error());
                if (*week < kLongNameWeek) compression = ArchiveCompression::UnixCompress;
            }
            auto dir = product_dir_path(center, row->layout, date);
            if (!dir) return std::unexpected(dir.error());
            location.compression = compression;
            // The suffix comes from the same value stored in the location, so name, url and
            // compression agree.
            location.file_name = identity.official_filename + std::string(archive_compression_suffix(compression));
            location.url = std::string(center_catalog(center).base_url) + "/" + *dir + "/" + location.file_name;
            return location;
        }
        case DistributionSource::NasaCddis: {
            auto week = date.gps_week();
            if (!week) return std::unexpected(week.error());
            const bool legacy = *week < kLongNameWeek;
            // WumNrt and ESA SP3 are refused at every date. Before week 2238, SP3 is refused for
            // centres other than IGS, and Ionex for all centres.
            const bool refused = center == A::WumNrt || (center == A::Esa && family == T::Sp3) ||
                                 (family == T::Sp3 && center != A::Igs && legacy) || (family == T::Ionex && legacy);
            if (refused) return std::unexpected(E::UnsupportedDistributionEra{source, center, family, date});
            // Legacy COD SP3 and Ionex were refused above, so for COD this choice matters only for
            // the remaining families other than Nav.
            const bool unix_compress =
                legacy && ((center == A::Igs && family == T::Sp3) || (center == A::Cod && family != T::Nav));
            location.compression = unix_compress ? ArchiveCompression::UnixCompress : ArchiveCompression::Gzip;
            // The url is built from the identity alone, so a change to the compression chosen
            // above does not reach it by itself.
            auto url = cddis_archive_url(identity);
            if (!url) return std::unexpected(url.error());
            location.url = std::move(*url);
            location.file_name =
                identity.official_filename + std::string(archive_compression_suffix(location.compression));
            return location;
        }
    }
    // The cases above all return, so only a value outside the listed sources gets here, with
    // neither name nor url.
    return location;
}

std::string identity_json(const ProductIdentity& identity) {
    std::string out = "{\"family\":";
    // The keys are appended without an opening quote for the value, so append_string has to supply
    // the quotes.
    format::json::append_string(out, product_type_code(identity.family));
    out += ",\"analysis_center\":";
    format::json::append_string(out, center_code(identity.analysis_center));
    out += ",\"publisher\":";
    format::json::append_string(out, publisher_code(identity.publisher));
    out += ",\"solution_class\":";
    format::json::append_string(out, solution_class_code(identity.solution_class));
    out += ",\"campaign\":";
    format::json::append_string(out, campaign_code(identity.campaign));
    out += ",\"filename_version\":" + std::to_string(identity.filename_version);
    out += ",\"date\":";
    format::json::append_string(out, date_text(identity.date));
    out += ",\"issue\":";
    // A missing issue is written as an empty string, whereas a missing format version or
    // prediction horizon becomes null. Readers of the JSON have to treat the two differently.
    format::json::append_string(out, identity.issue.value_or(std::string()));
    out += ",\"span\":";
    format::json::append_string(out, identity.span);
    out += ",\"sample\":";
    format::json::append_string(out, identity.sample);
    out += ",\"official_filename\":";
    format::json::append_string(out, identity.official_filename);
    out += ",\"format\":";
    format::json::append_string(out, product_format_code(identity.format));
    out += ",\"format_version\":";
    if (identity.format_version) {
        format::json::append_string(out, *identity.format_version);
    } else {
        out += "null";
    }
    out += ",\"prediction_horizon_days\":";
    out += identity.prediction_horizon_days ? std::to_string(*identity.prediction_horizon_days) : "null";
    out += '}';
    return out;
}

}  // namespace veldrian_core::data
