// The product catalogue's fixed knowledge that exact SP3 requests rely on:
// product families, analysis centres with their issue times, validated
// product dates, the catalogue error, product identities and where a
// centre's SP3 content starts. Pure functions over static tables.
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

// A civil Gregorian date, year 1 to 9999.
class DataCatalogError;

struct ProductDate {
    std::int32_t year = 2000;
    std::uint8_t month = 1;
    std::uint8_t day = 1;

    // InvalidDate with the fields as passed for an impossible date.
    static std::expected<ProductDate, DataCatalogError> make(std::int32_t year, std::uint8_t month, std::uint8_t day);
    // "2024-03-05".
    std::string display() const;

    friend bool operator==(const ProductDate&, const ProductDate&) = default;
};

// Whether the date exists: 1 <= year <= 9999, a month, a day of that month.
bool is_valid_product_date(std::int32_t year, std::uint8_t month, std::uint8_t day);

// The catalogue's error. Holds the variants the exact-product checks can
// meet; display texts are the catalogue's own.
class DataCatalogError {
public:
    struct UnsupportedProduct {
        AnalysisCenter center;
        ProductType product_type;
        friend bool operator==(const UnsupportedProduct&, const UnsupportedProduct&) = default;
    };
    struct UnsupportedProductEra {
        AnalysisCenter center;
        ProductType product_type;
        ProductDate date;
        friend bool operator==(const UnsupportedProductEra&, const UnsupportedProductEra&) = default;
    };
    struct InvalidDate {
        std::int32_t year;
        std::uint8_t month;
        std::uint8_t day;
        friend bool operator==(const InvalidDate&, const InvalidDate&) = default;
    };
    struct DateBeforeGpsEpoch {
        ProductDate date;
        friend bool operator==(const DateBeforeGpsEpoch&, const DateBeforeGpsEpoch&) = default;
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

    using Variant = std::variant<UnsupportedProduct, UnsupportedProductEra, InvalidDate, DateBeforeGpsEpoch,
                                 InvalidIssue, MissingIssue, UnexpectedIssue, UnsupportedIssue>;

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

enum class ProductPublisher : std::uint8_t { Igs = 0, Cod = 1, Esa = 2, Gfz = 3, Wum = 4 };
enum class SolutionClass : std::uint8_t {
    Final = 0,
    Rapid = 1,
    UltraRapid = 2,
    Predicted = 3,
    NearRealTime = 4,
    Broadcast = 5,
};
enum class Campaign : std::uint8_t { Ops = 0, Mgn = 1, Mgx = 2, Brd = 3 };
enum class ProductFormat : std::uint8_t { Sp3 = 0, Ionex = 1, RinexClk = 2, RinexNav = 3 };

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
