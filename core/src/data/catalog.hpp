// The product catalogue's fixed knowledge: product families, analysis
// centres with their products, issue times and naming eras, validated
// product dates, sample rules, the catalogue error, product identities and
// where a centre's SP3 content starts. Pure functions over static tables.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace veldrian_core::data {

enum class ProductType : std::uint8_t { Sp3 = 0, Clk = 1, Nav = 2, Ionex = 3 };
// "sp3", "clk", "nav", "ionex".
std::string_view product_type_code(ProductType type);
// "Sp3", "Clk", "Nav", "Ionex".
std::string_view product_type_debug_name(ProductType type);
std::optional<ProductType> product_type_from_code(std::string_view code);

enum class AnalysisCenter : std::uint8_t {
    Igs = 0,
    CodRap = 1,
    CodPrd1 = 2,
    CodPrd2 = 3,
    Esa = 4,
    Cod = 5,
    Gfz = 6,
    IgsUlt = 7,
    CodUlt = 8,
    EsaUlt = 9,
    GfzUlt = 10,
    WumNrt = 11,
};
// "igs", "cod_rap", ... "wum_nrt".
std::string_view center_code(AnalysisCenter center);
// "Igs", "CodRap", ... "WumNrt".
std::string_view center_debug_name(AnalysisCenter center);
// Exact, case-sensitive codes only.
std::optional<AnalysisCenter> center_from_code(std::string_view code);
// The centre's daily issue times "HHMM", ascending; empty for centres that
// issue once per product day.
std::span<const std::string_view> center_issues(AnalysisCenter center);

class DataCatalogError;
// Parsing with the catalogue's refusals: UnknownCenter / UnknownProductType
// carrying the text as passed.
std::expected<AnalysisCenter, DataCatalogError> center_from_str(std::string_view code);
std::expected<ProductType, DataCatalogError> product_type_from_str(std::string_view code);

// A civil Gregorian date, year 1 to 9999.
struct ProductDate {
    std::int32_t year = 2000;
    std::uint8_t month = 1;
    std::uint8_t day = 1;

    // InvalidDate with the fields as passed for an impossible date.
    static std::expected<ProductDate, DataCatalogError> make(std::int32_t year, std::uint8_t month, std::uint8_t day);
    // "2024-03-05".
    std::string display() const;
    // 1 for January 1.
    std::uint16_t day_of_year() const;
    // Whole weeks since 1980-01-06; DateBeforeGpsEpoch before it.
    std::expected<std::uint32_t, DataCatalogError> gps_week() const;
    // 0 for Sunday to 6 for Saturday; DateBeforeGpsEpoch before 1980-01-06.
    std::expected<std::uint8_t, DataCatalogError> gps_day_of_week() const;

    friend bool operator==(const ProductDate&, const ProductDate&) = default;
};

// Whether the date exists: 1 <= year <= 9999, a month, a day of that month.
bool is_valid_product_date(std::int32_t year, std::uint8_t month, std::uint8_t day);

enum class SolutionClass : std::uint8_t {
    Final = 0,
    Rapid = 1,
    UltraRapid = 2,
    Predicted = 3,
    NearRealTime = 4,
    Broadcast = 5,
};
// "final", "rapid", "ultra_rapid", "predicted", "near_real_time", "broadcast".
std::string_view solution_class_code(SolutionClass value);
std::optional<SolutionClass> solution_class_from_code(std::string_view code);

enum class Campaign : std::uint8_t { Ops = 0, Mgn = 1, Mgx = 2, Brd = 3 };
// "OPS", "MGN", "MGX", "BRD".
std::string_view campaign_code(Campaign value);
std::optional<Campaign> campaign_from_code(std::string_view code);

enum class ProductPublisher : std::uint8_t { Igs = 0, Cod = 1, Esa = 2, Gfz = 3, Wum = 4 };
// "IGS", "COD", "ESA", "GFZ", "WUM".
std::string_view publisher_code(ProductPublisher value);
std::optional<ProductPublisher> publisher_from_code(std::string_view code);

enum class ProductFormat : std::uint8_t { Sp3 = 0, Ionex = 1, RinexClk = 2, RinexNav = 3 };
// "SP3", "IONEX", "RINEX_CLK", "RINEX_NAV".
std::string_view product_format_code(ProductFormat value);
std::optional<ProductFormat> product_format_from_code(std::string_view code);

enum class DistributionSource : std::uint8_t { Direct = 0, NasaCddis = 1, LocalFile = 2, InMemory = 3 };
// "direct", "nasa_cddis", "local_file", "in_memory".
std::string_view distribution_source_code(DistributionSource value);
// "Direct", "NasaCddis", "LocalFile", "InMemory".
std::string_view distribution_source_debug_name(DistributionSource value);
std::optional<DistributionSource> distribution_source_from_code(std::string_view code);

enum class ArchiveProtocol : std::uint8_t { Http = 0, Https = 1, Ftp = 2 };
enum class ArchiveCompression : std::uint8_t { Gzip = 0, UnixCompress = 1, None = 2 };
enum class ArchiveLayout : std::uint8_t {
    GfzRapidWeek = 0,
    GfzUltraWeek = 1,
    Week = 2,
    ProductsWeek = 3,
    BrdcDay = 4,
    ObsDay = 5,
    CodeMgexYear = 6,
    CodeYear = 7,
    CodeRoot = 8,
};

// The catalogue's error, shared by every catalogue operation. Variants in
// their declaration order; display texts are the catalogue's own.
class DataCatalogError {
public:
    struct UnknownCenter {
        std::string text;
        friend bool operator==(const UnknownCenter&, const UnknownCenter&) = default;
    };
    struct UnknownProductType {
        std::string text;
        friend bool operator==(const UnknownProductType&, const UnknownProductType&) = default;
    };
    struct UnsupportedProduct {
        AnalysisCenter center;
        ProductType product_type;
        friend bool operator==(const UnsupportedProduct&, const UnsupportedProduct&) = default;
    };
    struct UnsupportedDistribution {
        DistributionSource source;
        ProductType product_type;
        friend bool operator==(const UnsupportedDistribution&, const UnsupportedDistribution&) = default;
    };
    struct UnsupportedProductEra {
        AnalysisCenter center;
        ProductType product_type;
        ProductDate date;
        friend bool operator==(const UnsupportedProductEra&, const UnsupportedProductEra&) = default;
    };
    struct UnsupportedDistributionEra {
        DistributionSource source;
        AnalysisCenter center;
        ProductType product_type;
        ProductDate date;
        friend bool operator==(const UnsupportedDistributionEra&, const UnsupportedDistributionEra&) = default;
    };
    struct NoDistributionSources {
        friend bool operator==(const NoDistributionSources&, const NoDistributionSources&) = default;
    };
    struct InvalidOfficialFilename {
        std::string text;
        friend bool operator==(const InvalidOfficialFilename&, const InvalidOfficialFilename&) = default;
    };
    struct InconsistentProductIdentity {
        std::string_view field;  // a fixed field name
        friend bool operator==(const InconsistentProductIdentity&, const InconsistentProductIdentity&) = default;
    };
    struct NoOpenMirror {
        std::string center;
        std::string product_type;
        friend bool operator==(const NoOpenMirror&, const NoOpenMirror&) = default;
    };
    struct InvalidDate {
        std::int32_t year;
        std::uint8_t month;
        std::uint8_t day;
        friend bool operator==(const InvalidDate&, const InvalidDate&) = default;
    };
    struct DateOutOfRange {
        friend bool operator==(const DateOutOfRange&, const DateOutOfRange&) = default;
    };
    struct DateBeforeGpsEpoch {
        ProductDate date;
        friend bool operator==(const DateBeforeGpsEpoch&, const DateBeforeGpsEpoch&) = default;
    };
    struct InvalidGpsDayOfWeek {
        std::uint8_t value;
        friend bool operator==(const InvalidGpsDayOfWeek&, const InvalidGpsDayOfWeek&) = default;
    };
    struct InvalidSample {
        std::string text;
        friend bool operator==(const InvalidSample&, const InvalidSample&) = default;
    };
    struct UnsupportedSample {
        AnalysisCenter center;
        ProductType product_type;
        std::string sample;
        friend bool operator==(const UnsupportedSample&, const UnsupportedSample&) = default;
    };
    struct InvalidSpan {
        std::string text;
        friend bool operator==(const InvalidSpan&, const InvalidSpan&) = default;
    };
    struct InvalidIssue {
        std::string issue;
        friend bool operator==(const InvalidIssue&, const InvalidIssue&) = default;
    };
    struct MissingIssue {
        AnalysisCenter center;
        friend bool operator==(const MissingIssue&, const MissingIssue&) = default;
    };
    struct UnexpectedIssue {
        AnalysisCenter center;
        friend bool operator==(const UnexpectedIssue&, const UnexpectedIssue&) = default;
    };
    struct UnsupportedIssue {
        AnalysisCenter center;
        std::string issue;
        friend bool operator==(const UnsupportedIssue&, const UnsupportedIssue&) = default;
    };
    struct InvalidDateTime {
        std::uint8_t hour;
        std::uint8_t minute;
        std::uint8_t second;
        friend bool operator==(const InvalidDateTime&, const InvalidDateTime&) = default;
    };
    struct NoUltraIssue {
        friend bool operator==(const NoUltraIssue&, const NoUltraIssue&) = default;
    };
    struct NoAvailableUltraIssue {
        friend bool operator==(const NoAvailableUltraIssue&, const NoAvailableUltraIssue&) = default;
    };
    struct UnsupportedNominalSchedule {
        AnalysisCenter center;
        ProductType product_type;
        friend bool operator==(const UnsupportedNominalSchedule&, const UnsupportedNominalSchedule&) = default;
    };
    struct UnrecognizedArchiveListing {
        std::string reason;
        friend bool operator==(const UnrecognizedArchiveListing&, const UnrecognizedArchiveListing&) = default;
    };
    struct InvalidStation {
        std::string text;
        friend bool operator==(const InvalidStation&, const InvalidStation&) = default;
    };
    struct InvalidCoordinate {
        std::uint64_t lat_deg_bits;
        std::uint64_t lon_deg_bits;
        friend bool operator==(const InvalidCoordinate&, const InvalidCoordinate&) = default;
    };
    struct InvalidTileIndex {
        std::int32_t lat_index;
        std::int32_t lon_index;
        friend bool operator==(const InvalidTileIndex&, const InvalidTileIndex&) = default;
    };
    struct InvalidTileId {
        std::string text;
        friend bool operator==(const InvalidTileId&, const InvalidTileId&) = default;
    };

    using Variant =
        std::variant<UnknownCenter, UnknownProductType, UnsupportedProduct, UnsupportedDistribution,
                     UnsupportedProductEra, UnsupportedDistributionEra, NoDistributionSources,
                     InvalidOfficialFilename, InconsistentProductIdentity, NoOpenMirror, InvalidDate, DateOutOfRange,
                     DateBeforeGpsEpoch, InvalidGpsDayOfWeek, InvalidSample, UnsupportedSample, InvalidSpan,
                     InvalidIssue, MissingIssue, UnexpectedIssue, UnsupportedIssue, InvalidDateTime, NoUltraIssue,
                     NoAvailableUltraIssue, UnsupportedNominalSchedule, UnrecognizedArchiveListing, InvalidStation,
                     InvalidCoordinate, InvalidTileIndex, InvalidTileId>;

    template <class Case>
        requires std::is_constructible_v<Variant, Case&&> && (!std::is_same_v<std::decay_t<Case>, DataCatalogError>)
    DataCatalogError(Case&& value) : value_(std::forward<Case>(value)) {}

    const Variant& value() const { return value_; }
    // "invalid product date 2023-02-29", "igs_ult requires an issue time", ...
    std::string display() const;
    // The variant name with its fields: InvalidDate { year: 2023, month: 2, day: 29 }.
    std::string debug() const;

    friend bool operator==(const DataCatalogError&, const DataCatalogError&) = default;

private:
    Variant value_;
};

// One product a centre publishes, fields in catalogue order.
struct CenterProductConvention {
    std::string_view prefix;
    std::string_view span;
    std::string_view sample;
    ArchiveLayout layout;
    ProductType product_type;
    ArchiveCompression compression;
};

// The static record of one centre.
struct CenterCatalogEntry {
    std::string_view code;
    std::string_view host;
    std::string_view base_url;
    std::span<const CenterProductConvention> products;
    std::span<const std::string_view> issues;
    AnalysisCenter center;
    ArchiveProtocol protocol;
};

// The record of any of the twelve centres.
const CenterCatalogEntry& center_catalog(AnalysisCenter center);
// The twelve records in catalogue order.
std::span<const CenterCatalogEntry> center_catalog_entries();

// Per product type: the content code and format extension of the long name,
// and whether the type is named in the receiver (broadcast) form.
struct ProductTypeConvention {
    std::string_view content;
    std::string_view format;
    ProductType product_type;
    bool receiver_form;
};
const ProductTypeConvention& product_type_convention(ProductType type);

// NoOpenMirror for the centre code and product-type text pairs that no open
// mirror carries.
std::expected<void, DataCatalogError> open_mirror_code(std::string_view code, std::string_view product);
// The first row of the centre for the type, after the open-mirror rule.
std::expected<CenterProductConvention, DataCatalogError> product_convention(AnalysisCenter center,
                                                                            ProductType product_type);

// Sample grammar: two digits and a unit letter (InvalidSample otherwise).
std::expected<void, DataCatalogError> validate_sample(std::string_view text);
// Four digits HHMM, HH <= 23, MM <= 59 (InvalidIssue otherwise).
std::expected<void, DataCatalogError> validate_issue(std::string_view issue);
std::expected<std::uint16_t, DataCatalogError> issue_minutes(std::string_view issue);
std::expected<void, DataCatalogError> validate_issue_for_center(AnalysisCenter center,
                                                                const std::optional<std::string>& issue);
// The naming era: the first date from which the catalogue's names hold.
std::expected<void, DataCatalogError> validate_product_date(AnalysisCenter center, ProductType product_type,
                                                            const ProductDate& date);
// The COD sample of a product type before GPS week 2238; none before the
// first dated entry and for nav.
std::optional<std::string_view> legacy_code_sample(ProductType product_type, const ProductDate& date);
// The sample codes the centre publishes for that day and issue, in order.
std::expected<std::vector<std::string_view>, DataCatalogError> supported_samples_inner(
    AnalysisCenter center, ProductType product_type, const ProductDate& date, const std::optional<std::string>& issue);
std::expected<void, DataCatalogError> validate_catalog_sample(AnalysisCenter center, ProductType product_type,
                                                              const ProductDate& date, std::string_view sample,
                                                              const std::optional<std::string>& issue);

std::expected<SolutionClass, DataCatalogError> product_solution_class(AnalysisCenter center,
                                                                      ProductType product_type);
// The last three characters of a long-name prefix ("FIN", "P0D", ...).
std::expected<std::string, DataCatalogError> sampled_solution_token(
    SolutionClass solution_class, std::optional<std::uint8_t> prediction_horizon_days);
// The campaign at byte positions 4 to 6 of a prefix, if it names one.
std::optional<Campaign> convention_campaign(std::string_view prefix);

// Year, three-digit day of year, then the issue or "0000".
std::string date_block(const ProductDate& date, const std::optional<std::string>& issue);
// The short names CODE used before GPS week 2238.
std::expected<std::string, DataCatalogError> legacy_code_filename(ProductType product_type, const ProductDate& date);
std::expected<bool, DataCatalogError> uses_legacy_code_name(AnalysisCenter center, ProductType product_type,
                                                            const ProductDate& date);
std::expected<bool, DataCatalogError> uses_legacy_igs_final_name(AnalysisCenter center, ProductType product_type,
                                                                 const ProductDate& date);

// One exact published product file. Fields in their declared order.
struct ProductIdentity {
    ProductType family = ProductType::Sp3;
    AnalysisCenter analysis_center = AnalysisCenter::Igs;
    ProductPublisher publisher = ProductPublisher::Igs;
    SolutionClass solution_class = SolutionClass::Final;
    Campaign campaign = Campaign::Ops;
    std::uint8_t filename_version = 0;
    ProductDate date;
    std::optional<std::string> issue;
    std::string span;
    std::string sample;
    std::string official_filename;
    ProductFormat format = ProductFormat::Sp3;
    std::optional<std::string> format_version;
    std::optional<std::uint8_t> prediction_horizon_days;

    // Every rule that makes an identity acceptable, in a fixed order; the
    // first failure wins.
    std::expected<void, DataCatalogError> validate() const;
    // The fourteen field texts in declared order joined by single NUL
    // bytes, after validation: the input of the identity hashes.
    std::expected<std::vector<std::uint8_t>, DataCatalogError> canonical_bytes() const;

    friend bool operator==(const ProductIdentity&, const ProductIdentity&) = default;
};

// Where a centre's SP3 file puts its first epoch relative to the date in
// its name.
enum class Sp3ContentStart : std::uint8_t { FilenameEpoch = 0, FilenameEpochMinusOneDay = 1 };

// The content-start convention of an SP3 product of the centre, date and
// issue: the date must be valid, the centre must publish SP3 under the
// catalogue's naming on that date, and the issue must suit the centre.
std::expected<Sp3ContentStart, DataCatalogError> sp3_content_start_convention(AnalysisCenter center,
                                                                              const ProductDate& date,
                                                                              const std::optional<std::string>& issue);

}  // namespace veldrian_core::data
