/*
 * Turns a product request into a file name, a directory and a URL. The name and the compression
 * both depend on the product's date, so a URL is joined only once name, directory and compression
 * have been settled. The free canonical_filename and archive_url build a ProductSpec through
 * product() and hand over to its methods, while cddis_archive_url starts from a ProductIdentity
 * that already carries its file name. Nothing is stored between calls, and a refusal travels back
 * as the error of the step that raised it.
 */
#include "data/names.hpp"

#include <array>

#include "data/hosts.hpp"

namespace veldrian_core::data {

namespace {

using A = AnalysisCenter;
using T = ProductType;
using E = DataCatalogError;

// Weeks below this one take the short names, so Saturday 2022-11-26, in week 2237, is the last day
// of that era. request.cpp keeps a constant of the same value to choose default samples; the two
// have to change together, or a request would pair one era's sample with the other's name.
constexpr std::uint32_t kLongNameWeek = 2238;  // 2022-11-27

// Fills with zeros on the left and never shortens: 7 at width 3 gives 007, and 12345 at width 4
// stays 12345. The size test also guards the subtraction, which is unsigned and would wrap for a
// longer text.
std::string padded(std::uint64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

std::unexpected<DataCatalogError> invalid_date(const ProductDate& date) {
    return std::unexpected<DataCatalogError>(E::InvalidDate{date.year, date.month, date.day});
}

// The legacy era of the two centres whose products had short names, by
// GPS week; the week is taken only for those products.
std::expected<bool, DataCatalogError> legacy_era(AnalysisCenter center, ProductType product_type,
                                                 const ProductDate& date) {
    auto igs = uses_legacy_igs_final_name(center, product_type, date);
    // An error and a yes both end here. Only a plain no goes on to the CODE question, so a failed
    // IGS test is not mistaken for the long-name era.
    if (!igs || *igs) return igs;
    return uses_legacy_code_name(center, product_type, date);
}

}  // namespace

std::string_view archive_compression_text(ArchiveCompression compression) {
    switch (compression) {
        case ArchiveCompression::Gzip: return "gzip";
        case ArchiveCompression::UnixCompress: return "unix_compress";
        case ArchiveCompression::None: return "none";
    }
    return "none";
}

std::string_view archive_compression_suffix(ArchiveCompression compression) {
    switch (compression) {
        case ArchiveCompression::Gzip: return ".gz";
        case ArchiveCompression::UnixCompress: return ".Z";
        case ArchiveCompression::None: return "";
    }
    return "";
}

std::string_view sp3_content_start_text(Sp3ContentStart start) {
    return start == Sp3ContentStart::FilenameEpoch ? "filename_epoch" : "filename_epoch_minus_one_day";
}

// With the minus-one-day start, a name stating 2024-01-02 00:00 belongs to a file beginning
// 2024-01-01 00:00. Whatever is not FilenameEpoch counts as minus one day, here and in the text
// above, so a further enumerator would need its own case in both.
std::int64_t sp3_content_start_offset_s(Sp3ContentStart start) {
    return start == Sp3ContentStart::FilenameEpoch ? 0 : -86400;
}

std::expected<std::string, DataCatalogError> ProductSpec::canonical_filename() const {
    // Only make() creates a spec, after the date check and validate_product
    // accepted these very fields; the tables are constant, so checking
    // again would give the same row, which is the product's convention.
    auto row = product_convention(center_, product_type_);
    if (!row) return std::unexpected(row.error());
    if (center_ == A::Igs && product_type_ == T::Sp3) {
        auto week = date_.gps_week();
        if (!week) return std::unexpected(week.error());
        // The short name holds just the week and the day of the week: 2022-11-26, a Saturday in
        // week 2237, gives igs22376.sp3. Sample and issue leave no trace in it, so requests
        // differing only in those share a name.
        if (*week < kLongNameWeek) {
            auto dow = date_.gps_day_of_week();
            if (!dow) return std::unexpected(dow.error());
            return "igs" + padded(*week, 4) + std::to_string(*dow) + ".sp3";
        }
    }
    // The test is for Cod alone, so CodPrd1 and CodPrd2 go on to the long name at any date, as
    // does CODE's navigation product.
    if (center_ == A::Cod && product_type_ != T::Nav) {
        auto week = date_.gps_week();
        if (!week) return std::unexpected(week.error());
        if (*week < kLongNameWeek) return legacy_code_filename(product_type_, date_);
    }
    const ProductTypeConvention& type = product_type_convention(product_type_);
    std::string name;
    name.reserve(64);
    name += row->prefix;
    // The receiver form has no sample field, and its date block is built without the issue even
    // when the request has one. The other form writes both, in the order date block, span, sample.
    if (type.receiver_form) {
        name += "_R_";
        name += date_block(date_, std::nullopt);
        name += '_';
        name += row->span;
    } else {
        name += '_';
        name += date_block(date_, issue_);
        name += '_';
        name += row->span;
        name += '_';
        name += sample_;
    }
    name += "_";
    name += type.content;
    name += ".";
    name += type.format;
    return name;
}

std::expected<std::string, DataCatalogError> canonical_filename(AnalysisCenter center, ProductType product_type,
                                                                const ProductDate& date,
                                                                const std::optional<std::string>& sample,
                                                                const std::optional<std::string>& issue) {
    auto spec = product(center, product_type, date, sample, issue);
    if (!spec) return std::unexpected(spec.error());
    return spec->canonical_filename();
}

std::expected<std::string, DataCatalogError> dir_path(ArchiveLayout layout, const ProductDate& date) {
    using L = ArchiveLayout;
    // Week layouts are the ones that can fail, because a date may have no GPS week. The number
    // goes in without padding: week 934 under products/ becomes products/934.
    const auto week_dir = [&](std::string_view head) -> std::expected<std::string, DataCatalogError> {
        auto week = date.gps_week();
        if (!week) return std::unexpected(week.error());
        return std::string(head) + std::to_string(*week);
    };
    switch (layout) {
        case L::GfzRapidWeek: return week_dir("rapid/w");
        case L::GfzUltraWeek: return week_dir("ultra/w");
        case L::Week: return week_dir("");
        case L::ProductsWeek: return week_dir("products/");
        // The day of the year takes three digits, so 2024-02-01 is BRDC/2024/032.
        case L::BrdcDay: return "BRDC/" + std::to_string(date.year) + "/" + padded(date.day_of_year(), 3);
        case L::ObsDay: return "obs/" + std::to_string(date.year) + "/" + padded(date.day_of_year(), 3);
        case L::CodeMgexYear: return "CODE_MGEX/CODE/" + std::to_string(date.year);
        case L::CodeYear: return "CODE/" + std::to_string(date.year);
        case L::CodeRoot: return std::string("CODE");
    }
    return std::string("CODE");
}

std::expected<std::string, DataCatalogError> product_dir_path(AnalysisCenter center, ArchiveLayout layout,
                                                              const ProductDate& date) {
    if (center == A::CodPrd1 || center == A::CodPrd2) return std::string("CODE/IONO/PRD");
    return dir_path(layout, date);
}

std::expected<ArchiveCompression, DataCatalogError> product_archive_compression(AnalysisCenter center,
                                                                                ProductType product_type,
                                                                                const ProductDate& date,
                                                                                ArchiveCompression compression) {
    auto legacy = legacy_era(center, product_type, date);
    if (!legacy) return std::unexpected(legacy.error());
    return *legacy ? ArchiveCompression::UnixCompress : compression;
}

std::expected<std::string, DataCatalogError> ProductSpec::archive_url() const {
    if (!is_valid_product_date(date_.year, date_.month, date_.day)) return invalid_date(date_);
    // The row is needed here for its layout and compression, which the spec does not store.
    auto row = validate_product(center_, product_type_, date_, sample_, issue_);
    if (!row) return std::unexpected(row.error());
    if (center_ == A::Igs && product_type_ == T::Sp3) {
        auto week = date_.gps_week();
        if (!week) return std::unexpected(week.error());
        // canonical_filename can still name these older IGS orbits, but no direct URL is given for
        // them. cddis_archive_url is the function that locates that era.
        if (*week < kLongNameWeek) {
            return std::unexpected(E::UnsupportedDistributionEra{DistributionSource::Direct, center_, product_type_, date_});
        }
    }
    auto name = canonical_filename();
    if (!name) return name;
    auto compression = product_archive_compression(center_, product_type_, date_, row->compression);
    if (!compression) return std::unexpected(compression.error());
    auto dir = product_dir_path(center_, row->layout, date_);
    if (!dir) return dir;
    return std::string(center_catalog(center_).base_url) + "/" + *dir + "/" + *name +
           std::string(archive_compression_suffix(*compression));
}

std::expected<std::string, DataCatalogError> archive_url(AnalysisCenter center, ProductType product_type,
                                                         const ProductDate& date,
                                                         const std::optional<std::string>& sample,
                                                         const std::optional<std::string>& issue) {
    auto spec = product(center, product_type, date, sample, issue);
    if (!spec) return std::unexpected(spec.error());
    return spec->archive_url();
}

std::expected<std::string, DataCatalogError> cddis_archive_url(const ProductIdentity& identity) {
    // The identity's file name is copied into the URL as it stands and not rebuilt from the other
    // fields, so the identity has to pass its own check first.
    if (auto ok = identity.validate(); !ok) return std::unexpected(ok.error());
    const ProductDate& date = identity.date;
    auto week = date.gps_week();
    if (!week) return std::unexpected(week.error());
    const auto era = [&] {
        return std::unexpected(E::UnsupportedDistributionEra{DistributionSource::NasaCddis, identity.analysis_center,
                                                             identity.family, date});
    };
    // This comes before the family is looked at, so WumNrt clocks and navigation files are refused
    // for their era and not as an unsupported family.
    if (identity.analysis_center == A::WumNrt) return era();
    const std::string base(hosts::kCddisBase);
    switch (identity.family) {
        case T::Ionex:
            // Ionosphere maps are filed by year and day of the year, not by week: 2023-01-05 lies
            // under ionex/2023/005. Before the long names there is no location to give.
            if (*week < kLongNameWeek) return era();
            return base + "/archive/gnss/products/ionex/" + std::to_string(date.year) + "/" +
                   padded(date.day_of_year(), 3) + "/" + identity.official_filename + ".gz";
        case T::Clk:
        case T::Nav:
            return std::unexpected(E::UnsupportedDistribution{DistributionSource::NasaCddis, identity.family});
        case T::Sp3: break;
    }
    // Only SP3 requests get this far. ESA's are refused at any date, while its ionosphere maps
    // have already been answered above.
    if (identity.analysis_center == A::Esa) return era();
    if (*week >= kLongNameWeek) {
        return base + "/archive/gnss/products/" + padded(*week, 4) + "/" + identity.official_filename + ".gz";
    }
    // In the short-name era IGS alone has a location, and its files end in .Z instead of .gz. For
    // 2022-11-26 the directory is products/2237; one day later it is products/2238 with the .gz
    // ending.
    if (identity.analysis_center != A::Igs) return era();
    return base + "/archive/gnss/products/" + padded(*week, 4) + "/" + identity.official_filename + ".Z";
}

std::span<const std::string_view> allowed_hosts() { return hosts::kAllowedHosts; }

}  // namespace veldrian_core::data
