/*
 * Answers questions about GNSS product files from constant tables: what an analysis centre
 * publishes, from which date, at which sampling interval and issue time, and what its older files
 * are called. Enumeration values serve as indexes into the text tables, so table order is part of
 * the contract with the header. The validators build on one another: a centre and type select a
 * convention row, the date is tested against the start of the naming era, then sample and issue
 * are matched against lists. Failures come back as DataCatalogError values, whose two text forms
 * are built here. Apart from one cache filled on first use, nothing is mutable, and calendar rules
 * go through day numbers, so dates compare as plain integers.
 */
#include "data/catalog.hpp"

#include <array>
#include <bit>
#include <cstdio>
#include <vector>

#include "astro/time/civil.hpp"
#include "data/hosts.hpp"
#include "error/text_forms.hpp"

namespace veldrian_core::data {

namespace {

// A Sunday, and day 0 of week 0: gps_week and gps_day_of_week count from this number, which must
// use the same day numbering as astro::time::civil::day_number.
constexpr std::int64_t kGpsEpochDayNumber = 2444245;  // 1980-01-06

// These lists hold the exact HHMM texts accepted for a centre. The same arrays are handed out by
// center_issues and referenced from kCatalog, so an edit here reaches both.
constexpr std::array<std::string_view, 4> kIgsUltIssues = {"0000", "0600", "1200", "1800"};
constexpr std::array<std::string_view, 1> kCodUltIssues = {"0000"};
constexpr std::array<std::string_view, 4> kEsaUltIssues = {"0000", "0600", "1200", "1800"};
constexpr std::array<std::string_view, 8> kGfzUltIssues = {"0000", "0300", "0600", "0900",
                                                           "1200", "1500", "1800", "2100"};
constexpr std::array<std::string_view, 24> kWumNrtIssues = {
    "0000", "0100", "0200", "0300", "0400", "0500", "0600", "0700", "0800", "0900", "1000", "1100",
    "1200", "1300", "1400", "1500", "1600", "1700", "1800", "1900", "2000", "2100", "2200", "2300"};

// Consecutive dates differ by one, so differences of these numbers are day counts across month and
// year ends.
std::int64_t day_number(const ProductDate& date) {
    return astro::time::civil::day_number(date.year, date.month, date.day);
}

std::int64_t day_number(std::int32_t year, int month, int day) {
    return astro::time::civil::day_number(year, month, day);
}

std::string date_debug(const ProductDate& date) {
    return "ProductDate { year: " + std::to_string(date.year) + ", month: " + std::to_string(date.month) +
           ", day: " + std::to_string(date.day) + " }";
}

// Century years are leap only when divisible by 400: 2000 is leap, 1900 is not.
bool is_leap_year(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Four ASCII digits HHMM with HH <= 23 and MM <= 59.
bool valid_issue_text(std::string_view issue) {
    // The length is tested first because the code below reads four characters by index.
    if (issue.size() != 4) return false;
    for (char c : issue) {
        if (c < '0' || c > '9') return false;
    }
    // Safe to convert only after the digit loop. "2359" passes with 23 and 59, while "2400" fails
    // on the hour and "1260" on the minute.
    const int hours = (issue[0] - '0') * 10 + (issue[1] - '0');
    const int minutes = (issue[2] - '0') * 10 + (issue[3] - '0');
    return hours <= 23 && minutes <= 59;
}

}  // namespace

std::string_view product_type_code(ProductType type) {
    switch (type) {
        case ProductType::Sp3: return "sp3";
        case ProductType::Clk: return "clk";
        case ProductType::Nav: return "nav";
        case ProductType::Ionex: return "ionex";
    }
    // Reached only by a value outside the four enumerators; the empty text matches no code in
    // product_type_from_code.
    return "";
}

std::string_view product_type_debug_name(ProductType type) {
    switch (type) {
        case ProductType::Sp3: return "Sp3";
        case ProductType::Clk: return "Clk";
        case ProductType::Nav: return "Nav";
        case ProductType::Ionex: return "Ionex";
    }
    return "";
}

// Searches through product_type_code instead of a second table, so the two directions cannot
// disagree. The comparison is exact and case-sensitive: "SP3" gives nullopt. A new product type
// must also be added to this list to be found.
std::optional<ProductType> product_type_from_code(std::string_view code) {
    for (auto type : {ProductType::Sp3, ProductType::Clk, ProductType::Nav, ProductType::Ionex}) {
        if (product_type_code(type) == code) return type;
    }
    return std::nullopt;
}

namespace {
struct CenterNames {
    std::string_view code;
    std::string_view debug;
};
// Indexed by the numeric value of AnalysisCenter, so row order must equal the order of the
// enumerators: "igs" is row 0 and "cod_rap" row 1. kCatalog is ordered differently and must not be
// used with the same index.
constexpr std::array<CenterNames, 12> kCenterNames = {{
    {"igs", "Igs"},
    {"cod_rap", "CodRap"},
    {"cod_prd1", "CodPrd1"},
    {"cod_prd2", "CodPrd2"},
    {"esa", "Esa"},
    {"cod", "Cod"},
    {"gfz", "Gfz"},
    {"igs_ult", "IgsUlt"},
    {"cod_ult", "CodUlt"},
    {"esa_ult", "EsaUlt"},
    {"gfz_ult", "GfzUlt"},
    {"wum_nrt", "WumNrt"},
}};
}  // namespace

// The lookup has no bounds check, so the value must be one of the enumerators with a row in
// kCenterNames.
std::string_view center_code(AnalysisCenter center) { return kCenterNames[static_cast<std::size_t>(center)].code; }

std::string_view center_debug_name(AnalysisCenter center) {
    return kCenterNames[static_cast<std::size_t>(center)].debug;
}

// The row number found is cast back to the enumerator, the inverse of center_code. Matching is
// exact, and an unlisted or empty text gives nullopt.
std::optional<AnalysisCenter> center_from_code(std::string_view code) {
    for (std::size_t i = 0; i < kCenterNames.size(); ++i) {
        if (kCenterNames[i].code == code) return static_cast<AnalysisCenter>(i);
    }
    return std::nullopt;
}

// An empty span means that the centre takes no issue time at all, which validate_issue_for_center
// turns into a refusal of a supplied one. The spans view static arrays and stay valid for the life
// of the program.
std::span<const std::string_view> center_issues(AnalysisCenter center) {
    switch (center) {
        case AnalysisCenter::IgsUlt: return kIgsUltIssues;
        case AnalysisCenter::CodUlt: return kCodUltIssues;
        case AnalysisCenter::EsaUlt: return kEsaUltIssues;
        case AnalysisCenter::GfzUlt: return kGfzUltIssues;
        case AnalysisCenter::WumNrt: return kWumNrtIssues;
        default: return {};
    }
}

bool is_valid_product_date(std::int32_t year, std::uint8_t month, std::uint8_t day) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month range has to be settled before the next statement uses month - 1 as an index. The
    // year limit keeps the year within four digits.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    // February is 29 days only in leap years: 2024-02-29 is accepted, 2023-02-29 has a limit of 28
    // and is refused.
    const int length = month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
    return day <= length;
}

// The rejected fields travel in the error unchanged, so the message can show what was passed, for
// example month 13.
std::expected<ProductDate, DataCatalogError> ProductDate::make(std::int32_t year, std::uint8_t month,
                                                               std::uint8_t day) {
    if (!is_valid_product_date(year, month, day)) {
        return std::unexpected(DataCatalogError::InvalidDate{year, month, day});
    }
    return ProductDate{year, month, day};
}

std::string ProductDate::display() const {
    // Large enough even for three int values of eleven characters each, which with the two dashes
    // and the terminator need 36 bytes.
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day));
    return text;
}

namespace {

std::string code_text(AnalysisCenter c) { return std::string(center_code(c)); }
std::string type_text(ProductType t) { return std::string(product_type_code(t)); }
std::string center_dbg(AnalysisCenter c) { return std::string(center_debug_name(c)); }
std::string type_dbg(ProductType t) { return std::string(product_type_debug_name(t)); }

// InvalidCoordinate stores latitude and longitude as the bit patterns of doubles. display()
// converts them back through this, while debug() prints the stored integers as they are.
double f64_of_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace

// Builds the sentence form of the error, using the lower-case codes of centres, types and
// distributors. debug() is the counterpart that shows the alternative's name and its fields.
std::string DataCatalogError::display() const {
    using E = DataCatalogError;
    // std::visit needs a call operator that accepts every alternative of value_, so a new error
    // kind does not compile until it has a text here and in the visitor of debug().
    struct Visitor {
        std::string operator()(const E::UnknownCenter& e) const {
            return "unknown analysis center " + error::debug_str(e.text);
        }
        std::string operator()(const E::UnknownProductType& e) const {
            return "unknown product type " + error::debug_str(e.text);
        }
        std::string operator()(const E::UnsupportedProduct& e) const {
            return code_text(e.center) + " does not serve " + type_text(e.product_type);
        }
        std::string operator()(const E::UnsupportedDistribution& e) const {
            return "distributor " + std::string(distribution_source_code(e.source)) + " does not serve " +
                   type_text(e.product_type);
        }
        std::string operator()(const E::UnsupportedProductEra& e) const {
            return code_text(e.center) + "/" + type_text(e.product_type) + " has no cataloged naming convention for " +
                   e.date.display();
        }
        std::string operator()(const E::UnsupportedDistributionEra& e) const {
            return "distributor " + std::string(distribution_source_code(e.source)) + " has no cataloged " +
                   code_text(e.center) + "/" + type_text(e.product_type) + " layout for " + e.date.display();
        }
        std::string operator()(const E::NoDistributionSources&) const {
            return "exact product request has no distributors";
        }
        std::string operator()(const E::InvalidOfficialFilename& e) const {
            return "invalid official product filename " + error::debug_str(e.text);
        }
        std::string operator()(const E::InconsistentProductIdentity& e) const {
            return "product identity field " + error::debug_str(e.field) + " disagrees with its official filename";
        }
        // Centre and type are held as text here, unlike the neighbouring errors, because
        // open_mirror_code also refuses codes such as "grg" that have no AnalysisCenter
        // enumerator.
        std::string operator()(const E::NoOpenMirror& e) const {
            return e.center + "/" + e.product_type + " has no open mirror";
        }
        std::string operator()(const E::InvalidDate& e) const {
            // The fields as passed, which need not form a date.
            char text[64];
            std::snprintf(text, sizeof text, "invalid product date %04d-%02d-%02d", static_cast<int>(e.year),
                          static_cast<int>(e.month), static_cast<int>(e.day));
            return text;
        }
        std::string operator()(const E::DateOutOfRange&) const { return "product date is out of range"; }
        std::string operator()(const E::DateBeforeGpsEpoch& e) const {
            return "product date " + e.date.display() + " is before the GPS week epoch";
        }
        std::string operator()(const E::InvalidGpsDayOfWeek& e) const {
            return "invalid GPS day-of-week " + std::to_string(e.value);
        }
        std::string operator()(const E::InvalidSample& e) const {
            return "invalid sample code " + error::debug_str(e.text);
        }
        std::string operator()(const E::UnsupportedSample& e) const {
            return code_text(e.center) + "/" + type_text(e.product_type) + " does not publish sample interval " +
                   error::debug_str(e.sample);
        }
        std::string operator()(const E::InvalidSpan& e) const {
            return "invalid coverage span " + error::debug_str(e.text);
        }
        std::string operator()(const E::InvalidIssue& e) const {
            return "invalid issue time " + error::debug_str(e.issue);
        }
        std::string operator()(const E::MissingIssue& e) const { return code_text(e.center) + " requires an issue time"; }
        std::string operator()(const E::UnexpectedIssue& e) const {
            return code_text(e.center) + " does not take an issue time";
        }
        std::string operator()(const E::UnsupportedIssue& e) const {
            return code_text(e.center) + " does not publish issue " + error::debug_str(e.issue);
        }
        std::string operator()(const E::InvalidDateTime& e) const {
            // The fixed text takes 21 characters; three int values of up to eleven characters, two
            // colons and the terminator bring the worst case to 57 bytes.
            char text[64];
            std::snprintf(text, sizeof text, "invalid product time %02d:%02d:%02d", static_cast<int>(e.hour),
                          static_cast<int>(e.minute), static_cast<int>(e.second));
            return text;
        }
        std::string operator()(const E::NoUltraIssue&) const { return "no ultra-rapid issue at or before target"; }
        std::string operator()(const E::NoAvailableUltraIssue&) const {
            return "no available ultra-rapid issue at or before target";
        }
        std::string operator()(const E::UnsupportedNominalSchedule& e) const {
            return code_text(e.center) + "/" + type_text(e.product_type) + " has no nominal due-time schedule";
        }
        std::string operator()(const E::UnrecognizedArchiveListing& e) const {
            return "unrecognized archive listing: " + e.reason;
        }
        std::string operator()(const E::InvalidStation& e) const {
            return "invalid station code " + error::debug_str(e.text);
        }
        std::string operator()(const E::InvalidCoordinate& e) const {
            return "invalid terrain coordinate lat=" + error::display_f64(f64_of_bits(e.lat_deg_bits)) +
                   " lon=" + error::display_f64(f64_of_bits(e.lon_deg_bits));
        }
        std::string operator()(const E::InvalidTileIndex& e) const {
            return "invalid terrain tile index lat=" + std::to_string(e.lat_index) +
                   " lon=" + std::to_string(e.lon_index);
        }
        std::string operator()(const E::InvalidTileId& e) const {
            return "invalid skadi tile id " + error::debug_str(e.text);
        }
    };
    return std::visit(Visitor{}, value_);
}

// Produces one of three shapes: the bare name for an error without data, Name(value) where one
// unnamed value is enough, and Name { field: value } where the fields are named. Centres and types
// appear under their debug names, such as CodPrd1, not their codes.
std::string DataCatalogError::debug() const {
    using E = DataCatalogError;
    struct Visitor {
        static std::string tuple(std::string_view name, const std::string& inner) {
            return std::string(name) + "(" + inner + ")";
        }
        std::string operator()(const E::UnknownCenter& e) const { return tuple("UnknownCenter", error::debug_str(e.text)); }
        std::string operator()(const E::UnknownProductType& e) const {
            return tuple("UnknownProductType", error::debug_str(e.text));
        }
        std::string operator()(const E::UnsupportedProduct& e) const {
            return "UnsupportedProduct { center: " + center_dbg(e.center) + ", product_type: " + type_dbg(e.product_type) +
                   " }";
        }
        std::string operator()(const E::UnsupportedDistribution& e) const {
            return "UnsupportedDistribution { source: " + std::string(distribution_source_debug_name(e.source)) +
                   ", product_type: " + type_dbg(e.product_type) + " }";
        }
        std::string operator()(const E::UnsupportedProductEra& e) const {
            return "UnsupportedProductEra { center: " + center_dbg(e.center) + ", product_type: " +
                   type_dbg(e.product_type) + ", date: " + date_debug(e.date) + " }";
        }
        std::string operator()(const E::UnsupportedDistributionEra& e) const {
            return "UnsupportedDistributionEra { source: " + std::string(distribution_source_debug_name(e.source)) +
                   ", center: " + center_dbg(e.center) + ", product_type: " + type_dbg(e.product_type) +
                   ", date: " + date_debug(e.date) + " }";
        }
        std::string operator()(const E::NoDistributionSources&) const { return "NoDistributionSources"; }
        std::string operator()(const E::InvalidOfficialFilename& e) const {
            return tuple("InvalidOfficialFilename", error::debug_str(e.text));
        }
        std::string operator()(const E::InconsistentProductIdentity& e) const {
            return "InconsistentProductIdentity { field: " + error::debug_str(e.field) + " }";
        }
        std::string operator()(const E::NoOpenMirror& e) const {
            return "NoOpenMirror { center: " + error::debug_str(e.center) +
                   ", product_type: " + error::debug_str(e.product_type) + " }";
        }
        std::string operator()(const E::InvalidDate& e) const {
            return "InvalidDate { year: " + std::to_string(e.year) + ", month: " + std::to_string(e.month) +
                   ", day: " + std::to_string(e.day) + " }";
        }
        std::string operator()(const E::DateOutOfRange&) const { return "DateOutOfRange"; }
        std::string operator()(const E::DateBeforeGpsEpoch& e) const {
            return tuple("DateBeforeGpsEpoch", date_debug(e.date));
        }
        std::string operator()(const E::InvalidGpsDayOfWeek& e) const {
            return tuple("InvalidGpsDayOfWeek", std::to_string(e.value));
        }
        std::string operator()(const E::InvalidSample& e) const { return tuple("InvalidSample", error::debug_str(e.text)); }
        std::string operator()(const E::UnsupportedSample& e) const {
            return "UnsupportedSample { center: " + center_dbg(e.center) + ", product_type: " + type_dbg(e.product_type) +
                   ", sample: " + error::debug_str(e.sample) + " }";
        }
        std::string operator()(const E::InvalidSpan& e) const { return tuple("InvalidSpan", error::debug_str(e.text)); }
        std::string operator()(const E::InvalidIssue& e) const { return tuple("InvalidIssue", error::debug_str(e.issue)); }
        std::string operator()(const E::MissingIssue& e) const {
            return "MissingIssue { center: " + center_dbg(e.center) + " }";
        }
        std::string operator()(const E::UnexpectedIssue& e) const {
            return "UnexpectedIssue { center: " + center_dbg(e.center) + " }";
        }
        std::string operator()(const E::UnsupportedIssue& e) const {
            return "UnsupportedIssue { center: " + center_dbg(e.center) + ", issue: " + error::debug_str(e.issue) + " }";
        }
        std::string operator()(const E::InvalidDateTime& e) const {
            return "InvalidDateTime { hour: " + std::to_string(e.hour) + ", minute: " + std::to_string(e.minute) +
                   ", second: " + std::to_string(e.second) + " }";
        }
        std::string operator()(const E::NoUltraIssue&) const { return "NoUltraIssue"; }
        std::string operator()(const E::NoAvailableUltraIssue&) const { return "NoAvailableUltraIssue"; }
        std::string operator()(const E::UnsupportedNominalSchedule& e) const {
            return "UnsupportedNominalSchedule { center: " + center_dbg(e.center) +
                   ", product_type: " + type_dbg(e.product_type) + " }";
        }
        std::string operator()(const E::UnrecognizedArchiveListing& e) const {
            return "UnrecognizedArchiveListing { reason: " + error::debug_str(e.reason) + " }";
        }
        std::string operator()(const E::InvalidStation& e) const {
            return tuple("InvalidStation", error::debug_str(e.text));
        }
        std::string operator()(const E::InvalidCoordinate& e) const {
            return "InvalidCoordinate { lat_deg_bits: " + std::to_string(e.lat_deg_bits) +
                   ", lon_deg_bits: " + std::to_string(e.lon_deg_bits) + " }";
        }
        std::string operator()(const E::InvalidTileIndex& e) const {
            return "InvalidTileIndex { lat_index: " + std::to_string(e.lat_index) +
                   ", lon_index: " + std::to_string(e.lon_index) + " }";
        }
        std::string operator()(const E::InvalidTileId& e) const { return tuple("InvalidTileId", error::debug_str(e.text)); }
    };
    return std::visit(Visitor{}, value_);
}


// ---------------------------------------------------------------------------
// Text forms of the catalogue's enumerations

namespace {

// Finds the text and returns its position as the enumerator, the reverse of indexing the same
// array. The array must therefore list its texts in enumerator order without gaps. The Enum
// argument has to be written at the call because it cannot be deduced; the size is deduced.
template <class Enum, std::size_t N>
std::optional<Enum> from_texts(const std::array<std::string_view, N>& texts, std::string_view code) {
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == code) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// This and the four code tables after it are read in both directions, by index for value to text
// and through from_texts for text to value. Moving an entry changes the meaning of both.
constexpr std::array<std::string_view, 6> kSolutionClassCodes = {"final",     "rapid",          "ultra_rapid",
                                                                 "predicted", "near_real_time", "broadcast"};
constexpr std::array<std::string_view, 4> kCampaignCodes = {"OPS", "MGN", "MGX", "BRD"};
constexpr std::array<std::string_view, 5> kPublisherCodes = {"IGS", "COD", "ESA", "GFZ", "WUM"};
constexpr std::array<std::string_view, 4> kFormatCodes = {"SP3", "IONEX", "RINEX_CLK", "RINEX_NAV"};
constexpr std::array<std::string_view, 4> kSourceCodes = {"direct", "nasa_cddis", "local_file", "in_memory"};
// Runs parallel to kSourceCodes: the same index must name the same source in both arrays.
constexpr std::array<std::string_view, 4> kSourceDebugNames = {"Direct", "NasaCddis", "LocalFile", "InMemory"};

}  // namespace

// Like the other value-to-text functions below, this indexes without a range check and returns a
// view of a string literal, so the result never dangles.
std::string_view solution_class_code(SolutionClass value) {
    return kSolutionClassCodes[static_cast<std::size_t>(value)];
}
std::optional<SolutionClass> solution_class_from_code(std::string_view code) {
    return from_texts<SolutionClass>(kSolutionClassCodes, code);
}
std::string_view campaign_code(Campaign value) { return kCampaignCodes[static_cast<std::size_t>(value)]; }
std::optional<Campaign> campaign_from_code(std::string_view code) { return from_texts<Campaign>(kCampaignCodes, code); }
std::string_view publisher_code(ProductPublisher value) { return kPublisherCodes[static_cast<std::size_t>(value)]; }
std::optional<ProductPublisher> publisher_from_code(std::string_view code) {
    return from_texts<ProductPublisher>(kPublisherCodes, code);
}
std::string_view product_format_code(ProductFormat value) { return kFormatCodes[static_cast<std::size_t>(value)]; }
std::optional<ProductFormat> product_format_from_code(std::string_view code) {
    return from_texts<ProductFormat>(kFormatCodes, code);
}
std::string_view distribution_source_code(DistributionSource value) {
    return kSourceCodes[static_cast<std::size_t>(value)];
}
std::string_view distribution_source_debug_name(DistributionSource value) {
    return kSourceDebugNames[static_cast<std::size_t>(value)];
}
std::optional<DistributionSource> distribution_source_from_code(std::string_view code) {
    return from_texts<DistributionSource>(kSourceCodes, code);
}

// Same lookup as center_from_code, but an unknown code becomes an error that owns a copy of the
// text, so it may outlive the caller's view.
std::expected<AnalysisCenter, DataCatalogError> center_from_str(std::string_view code) {
    if (auto center = center_from_code(code)) return *center;
    return std::unexpected(DataCatalogError::UnknownCenter{std::string(code)});
}

std::expected<ProductType, DataCatalogError> product_type_from_str(std::string_view code) {
    if (auto type = product_type_from_code(code)) return *type;
    return std::unexpected(DataCatalogError::UnknownProductType{std::string(code)});
}

// ---------------------------------------------------------------------------
// Calendar

std::uint16_t ProductDate::day_of_year() const {
    // Leap days need no special case since the difference of day numbers already holds them:
    // 2024-03-01 lies 60 days after 2024-01-01 and gives 61.
    return static_cast<std::uint16_t>(day_number(*this) - day_number(year, 1, 1) + 1);
}

// Whole weeks since 1980-01-06. For 2022-11-27 the difference is 15666 days, which gives week
// 2238.
std::expected<std::uint32_t, DataCatalogError> ProductDate::gps_week() const {
    const std::int64_t jdn = day_number(*this);
    // Earlier dates must be refused before dividing: integer division truncates toward zero, so
    // 1980-01-05 with a difference of -1 would otherwise count as week 0.
    if (jdn < kGpsEpochDayNumber) return std::unexpected(DataCatalogError::DateBeforeGpsEpoch{*this});
    return static_cast<std::uint32_t>((jdn - kGpsEpochDayNumber) / 7);
}

// 0 is Sunday and 6 is Saturday, because the epoch day was a Sunday. The epoch check also keeps
// the remainder from being negative, which the unsigned result could not hold.
std::expected<std::uint8_t, DataCatalogError> ProductDate::gps_day_of_week() const {
    const std::int64_t jdn = day_number(*this);
    if (jdn < kGpsEpochDayNumber) return std::unexpected(DataCatalogError::DateBeforeGpsEpoch{*this});
    return static_cast<std::uint8_t>((jdn - kGpsEpochDayNumber) % 7);
}

// ---------------------------------------------------------------------------
// The centre table

namespace {

using L = ArchiveLayout;
using C = ArchiveCompression;
using T = ProductType;

// In this and the following rows the first text is the file name prefix. Characters 4 to 6 hold
// the campaign that convention_campaign reads, and the sampled solutions end in the token that
// sampled_solution_token produces, here "RAP".
constexpr std::array<CenterProductConvention, 1> kCodRapProducts = {
    {{"COD0OPSRAP", "01D", "01H", L::CodeRoot, T::Ionex, C::Gzip}}};
// "P0D" is the token for a prediction horizon of one day; the cod_prd2 row below carries "P1D" for
// two days.
constexpr std::array<CenterProductConvention, 1> kCodPrd1Products = {
    {{"COD0OPSP0D", "01D", "01H", L::CodeRoot, T::Ionex, C::Gzip}}};
constexpr std::array<CenterProductConvention, 1> kCodPrd2Products = {
    {{"COD0OPSP1D", "01D", "01H", L::CodeRoot, T::Ionex, C::Gzip}}};
// The navigation prefix does not follow the campaign pattern: characters 4 to 6 of "BRDC00WRD" are
// "00W", so convention_campaign finds nothing in it.
constexpr std::array<CenterProductConvention, 2> kIgsProducts = {{
    {"IGS0OPSFIN", "01D", "15M", L::ProductsWeek, T::Sp3, C::Gzip},
    {"BRDC00WRD", "01D", "01D", L::BrdcDay, T::Nav, C::Gzip},
}};
// The campaign differs by type within one centre: MGN for orbits and clocks, OPS for ionosphere
// maps. It has to be taken from the row, not from the centre.
constexpr std::array<CenterProductConvention, 3> kEsaProducts = {{
    {"ESA0MGNFIN", "01D", "05M", L::Week, T::Sp3, C::Gzip},
    {"ESA0MGNFIN", "01D", "30S", L::Week, T::Clk, C::Gzip},
    {"ESA0OPSFIN", "01D", "02H", L::Week, T::Ionex, C::Gzip},
}};
// These rows describe the long names used from week 2238 on. For earlier dates the name comes from
// legacy_code_filename and the sample from legacy_code_sample.
constexpr std::array<CenterProductConvention, 3> kCodProducts = {{
    {"COD0MGXFIN", "01D", "05M", L::CodeMgexYear, T::Sp3, C::Gzip},
    {"COD0MGXFIN", "01D", "30S", L::CodeMgexYear, T::Clk, C::Gzip},
    {"COD0OPSFIN", "01D", "01H", L::CodeYear, T::Ionex, C::Gzip},
}};
// The sample in an orbit row is not the last word: supported_samples_inner decides orbit samples
// by date, and for this centre answers "15M" before 2021-05-18.
constexpr std::array<CenterProductConvention, 2> kGfzProducts = {{
    {"GFZ0OPSRAP", "01D", "05M", L::GfzRapidWeek, T::Sp3, C::Gzip},
    {"GFZ0OPSRAP", "01D", "30S", L::GfzRapidWeek, T::Clk, C::Gzip},
}};
constexpr std::array<CenterProductConvention, 1> kIgsUltProducts = {
    {{"IGS0OPSULT", "02D", "15M", L::ProductsWeek, T::Sp3, C::Gzip}}};
// Differs from the other ultra-rapid rows in two ways that matter when building a path: the span
// is one day instead of two, and the file is not compressed.
constexpr std::array<CenterProductConvention, 1> kCodUltProducts = {
    {{"COD0OPSULT", "01D", "05M", L::CodeRoot, T::Sp3, C::None}}};
constexpr std::array<CenterProductConvention, 1> kEsaUltProducts = {
    {{"ESA0OPSULT", "02D", "05M", L::Week, T::Sp3, C::Gzip}}};
constexpr std::array<CenterProductConvention, 1> kGfzUltProducts = {
    {{"GFZ0OPSULT", "02D", "05M", L::GfzUltraWeek, T::Sp3, C::Gzip}}};
constexpr std::array<CenterProductConvention, 1> kWumNrtProducts = {
    {{"WUM0MGXNRT", "02D", "05M", L::Week, T::Sp3, C::Gzip}}};

// Archive hosts are deployment configuration; the paths after them are the
// archives' own.
using hosts::kAiubHost;
using hosts::kBkgHost;
using hosts::kEsaHost;
using hosts::kGfzHost;
using hosts::kWhuHost;

using A = AnalysisCenter;
// Row order is free, because center_catalog searches by the centre field, but the number of rows
// must equal the number of enumerators since product_convention uses it as the range of valid
// values. The empty braces mark centres without issue times, and the issue lists given here must
// stay the same as those in center_issues.
constexpr std::array<CenterCatalogEntry, 12> kCatalog = {{
    {"cod_rap", kAiubHost, "https://ftp.aiub.unibe.ch/download", kCodRapProducts, {}, A::CodRap,
     ArchiveProtocol::Https},
    {"cod_prd1", kAiubHost, "https://ftp.aiub.unibe.ch/download", kCodPrd1Products, {}, A::CodPrd1,
     ArchiveProtocol::Https},
    {"cod_prd2", kAiubHost, "https://ftp.aiub.unibe.ch/download", kCodPrd2Products, {}, A::CodPrd2,
     ArchiveProtocol::Https},
    {"igs", kBkgHost, "https://igs.bkg.bund.de/root_ftp/IGS", kIgsProducts, {}, A::Igs, ArchiveProtocol::Https},
    {"esa", kEsaHost, "https://navigation-office.esa.int/products/gnss-products", kEsaProducts, {}, A::Esa,
     ArchiveProtocol::Https},
    {"cod", kAiubHost, "https://ftp.aiub.unibe.ch/download", kCodProducts, {}, A::Cod, ArchiveProtocol::Https},
    {"gfz", kGfzHost, "https://isdc-data.gfz.de/gnss/products", kGfzProducts, {}, A::Gfz, ArchiveProtocol::Https},
    {"igs_ult", kBkgHost, "https://igs.bkg.bund.de/root_ftp/IGS", kIgsUltProducts, kIgsUltIssues, A::IgsUlt,
     ArchiveProtocol::Https},
    {"cod_ult", kAiubHost, "https://ftp.aiub.unibe.ch/download", kCodUltProducts, kCodUltIssues, A::CodUlt,
     ArchiveProtocol::Https},
    {"esa_ult", kEsaHost, "https://navigation-office.esa.int/products/gnss-products", kEsaUltProducts,
     kEsaUltIssues, A::EsaUlt, ArchiveProtocol::Https},
    {"gfz_ult", kGfzHost, "https://isdc-data.gfz.de/gnss/products", kGfzUltProducts, kGfzUltIssues, A::GfzUlt,
     ArchiveProtocol::Https},
    {"wum_nrt", kWhuHost, "ftp://igs.gnsswhu.cn/pub/gps/products/mgex", kWumNrtProducts, kWumNrtIssues, A::WumNrt,
     ArchiveProtocol::Ftp},
}};

// Indexed by the value of ProductType in product_type_convention, so the rows must keep the order
// of the enumerators: Sp3, Clk, Nav, Ionex.
constexpr std::array<ProductTypeConvention, 4> kTypeConventions = {{
    {"ORB", "SP3", T::Sp3, false},
    {"CLK", "CLK", T::Clk, false},
    {"MN", "rnx", T::Nav, true},
    {"GIM", "INX", T::Ionex, false},
}};

// First GPS week with long file names. The change falls on a week boundary, so Saturday 2022-11-26
// is still in week 2237 and takes the old name.
constexpr std::uint32_t kLongNameWeek = 2238;  // 2022-11-27

// One step in the sampling history of a product type: the sample holds from the given day until
// the next row of the same type.
struct LegacySample {
    ProductType type;
    std::int32_t year;
    int month;
    int day;
    std::string_view sample;
};
// Within a type the rows must ascend by date, because legacy_code_sample keeps the last row that
// has started. The first date of each type equals the earliest date that validate_product_date
// accepts for this centre, so an accepted old date finds a sample.
constexpr std::array<LegacySample, 9> kLegacyCodSamples = {{
    {T::Sp3, 2014, 1, 1, "15M"},
    {T::Sp3, 2017, 8, 6, "05M"},
    {T::Clk, 2014, 1, 1, "05M"},
    {T::Clk, 2017, 8, 13, "30S"},
    {T::Ionex, 1995, 1, 1, "01D"},
    {T::Ionex, 1997, 2, 2, "02H"},
    {T::Ionex, 1997, 2, 24, "01D"},
    {T::Ionex, 1998, 3, 28, "02H"},
    {T::Ionex, 2014, 10, 19, "01H"},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Pads on the left and never cuts: 5 at width 3 gives "005", and 1234 at width 3 stays "1234".
std::string zero_padded(std::uint64_t value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

}  // namespace

// Returns a reference into the constant table, valid for the life of the program. The search is by
// centre because the rows are not in enumerator order.
const CenterCatalogEntry& center_catalog(AnalysisCenter center) {
    for (const auto& entry : kCatalog) {
        if (entry.center == center) return entry;
    }
    return kCatalog.front();  // unreachable: every centre has a row
}

std::span<const CenterCatalogEntry> center_catalog_entries() { return kCatalog; }

const ProductTypeConvention& product_type_convention(ProductType type) {
    return kTypeConventions[static_cast<std::size_t>(type)];
}

// Works on plain texts, so it can also answer for codes the catalogue does not know. Success means
// only that the pair is not on the refusal list: an unknown code passes here and is caught by the
// lookups. Of the centres that have an enumerator, only "igs" with "ionex" is refused.
std::expected<void, DataCatalogError> open_mirror_code(std::string_view code, std::string_view product) {
    const bool orbit_or_clock = product == "sp3" || product == "clk";
    const bool refused = ((code == "grg" || code == "wum" || code == "grg_ult") && orbit_or_clock) ||
                         (code == "igs" && product == "ionex");
    if (refused) return std::unexpected(DataCatalogError::NoOpenMirror{std::string(code), std::string(product)});
    return {};
}

namespace {

std::expected<CenterProductConvention, DataCatalogError> find_product_convention(AnalysisCenter center,
                                                                                 ProductType product_type) {
    // Asked before the table search so that igs with ionex reports NoOpenMirror; the search alone
    // would report UnsupportedProduct.
    if (auto open = open_mirror_code(center_code(center), product_type_code(product_type)); !open) {
        return std::unexpected(open.error());
    }
    for (const auto& row : center_catalog(center).products) {
        if (row.product_type == product_type) return row;
    }
    return std::unexpected(DataCatalogError::UnsupportedProduct{center, product_type});
}

}  // namespace

// The result is a copy of the row, or the same error that the direct lookup gives, since refusals
// are cached along with the rows.
std::expected<CenterProductConvention, DataCatalogError> product_convention(AnalysisCenter center,
                                                                            ProductType product_type) {
    // Every identity asks for its row several times, and a schedule builds
    // hundreds of identities: the answers for the catalogued centres and
    // types are found once, from the same constant tables.
    using Answer = std::expected<CenterProductConvention, DataCatalogError>;
    // Initialised once on the first call, which the language makes safe between threads, and only
    // read afterwards.
    static const std::vector<Answer> kAnswers = [] {
        std::vector<Answer> answers;
        // Centres form the outer loop and types the inner one, and the index below relies on it.
        // With four types, cod_rap (1) and Ionex (3) are found at 1 * 4 + 3 = 7.
        for (std::size_t c = 0; c < kCatalog.size(); ++c) {
            for (std::size_t t = 0; t < kTypeConventions.size(); ++t) {
                answers.push_back(find_product_convention(static_cast<AnalysisCenter>(c), static_cast<ProductType>(t)));
            }
        }
        return answers;
    }();
    const auto c = static_cast<std::size_t>(center);
    const auto t = static_cast<std::size_t>(product_type);
    if (c < kCatalog.size() && t < kTypeConventions.size()) return kAnswers[c * kTypeConventions.size() + t];
    return find_product_convention(center, product_type);
}

// Checks only the form of the text, two digits and a unit letter. Whether a centre publishes that
// interval is decided by validate_catalog_sample.
std::expected<void, DataCatalogError> validate_sample(std::string_view text) {
    const auto refuse = [&] { return std::unexpected(DataCatalogError::InvalidSample{std::string(text)}); };
    if (text.size() != 3 || !is_digit(text[0]) || !is_digit(text[1])) return refuse();
    const int n = (text[0] - '0') * 10 + (text[1] - '0');
    bool ok = false;
    switch (text[2]) {
        // Multiples of 60, zero included, are refused: "30S" and "90M" pass, "00S" and "60M" do
        // not.
        case 'S':
        case 'M': ok = n % 60 != 0; break;
        // The same rule with 24: "02H" and "36H" pass, "00H" and "24H" are refused.
        case 'H': ok = n % 24 != 0; break;
        case 'D':
        case 'W':
        case 'L':
        case 'Y': ok = n >= 1; break;
        // The only unit that requires a count of zero, so "00U" is its single valid form.
        case 'U': ok = n == 0; break;
        default: break;
    }
    if (!ok) return refuse();
    return {};
}

// Checks the form and the clock range only. A well-formed time such as "0130" passes even if no
// centre publishes it.
std::expected<void, DataCatalogError> validate_issue(std::string_view issue) {
    if (!valid_issue_text(issue)) return std::unexpected(DataCatalogError::InvalidIssue{std::string(issue)});
    return {};
}

// Minutes since midnight: "0630" gives 6 * 60 + 30 = 390, and the largest result is 1439.
// Validation comes first because the arithmetic assumes four digits.
std::expected<std::uint16_t, DataCatalogError> issue_minutes(std::string_view issue) {
    if (auto ok = validate_issue(issue); !ok) return std::unexpected(ok.error());
    const int hours = (issue[0] - '0') * 10 + (issue[1] - '0');
    const int minutes = (issue[2] - '0') * 10 + (issue[3] - '0');
    return static_cast<std::uint16_t>(hours * 60 + minutes);
}

// Requires an issue exactly when the centre has a list of them. The order of the checks sets which
// error is seen: for igs_ult no issue gives MissingIssue, "2560" gives InvalidIssue, and "0300",
// well formed but not listed, gives UnsupportedIssue.
std::expected<void, DataCatalogError> validate_issue_for_center(AnalysisCenter center,
                                                                const std::optional<std::string>& issue) {
    const auto issues = center_issues(center);
    // For centres without issues even a well-formed time is an error, so a caller must pass
    // nullopt and not "0000".
    if (issues.empty()) {
        if (issue) return std::unexpected(DataCatalogError::UnexpectedIssue{center});
        return {};
    }
    if (!issue) return std::unexpected(DataCatalogError::MissingIssue{center});
    if (auto ok = validate_issue(*issue); !ok) return ok;
    for (const auto listed : issues) {
        if (listed == *issue) return {};
    }
    return std::unexpected(DataCatalogError::UnsupportedIssue{center, *issue});
}

// Tests only where an era begins. There is no upper limit, and a centre and type without a rule
// here succeed, so success does not show that the product exists; product_convention answers that.
std::expected<void, DataCatalogError> validate_product_date(AnalysisCenter center, ProductType product_type,
                                                            const ProductDate& date) {
    const auto era = [&] { return std::unexpected(DataCatalogError::UnsupportedProductEra{center, product_type, date}); };
    const std::int64_t jdn = day_number(date);
    // The start day itself is accepted: with 2020-05-13, that day passes and 2020-05-12 gives
    // UnsupportedProductEra.
    const auto from = [&](std::int32_t y, int m, int d) -> std::expected<void, DataCatalogError> {
        if (jdn < day_number(y, m, d)) return era();
        return {};
    };
    const bool orbit_or_clock = product_type == T::Sp3 || product_type == T::Clk;
    // Going through the week means that a date before 1980-01-06 reports DateBeforeGpsEpoch, not
    // the era error. Week 730 begins on 1994-01-02.
    if (center == A::Igs && product_type == T::Sp3) {
        auto week = date.gps_week();
        if (!week) return std::unexpected(week.error());
        if (*week < 730) return era();
        return {};
    }
    // Two eras meet here without a gap: long names from week 2238, and before that the old names
    // back to a start that depends on the type.
    if (center == A::Cod && (orbit_or_clock || product_type == T::Ionex)) {
        auto week = date.gps_week();
        if (!week) return std::unexpected(week.error());
        if (*week >= kLongNameWeek) return {};
        return product_type == T::Ionex ? from(1995, 1, 1) : from(2014, 1, 1);
    }
    // The centres that compare dates directly never compute a week, so for them a date before the
    // GPS epoch is reported as UnsupportedProductEra.
    switch (center) {
        case A::Esa:
            if (orbit_or_clock) return from(2014, 1, 5);
            break;
        case A::Gfz:
            if (orbit_or_clock) return from(2020, 5, 13);
            break;
        case A::EsaUlt:
            if (product_type == T::Sp3) return from(2022, 10, 4);
            break;
        case A::GfzUlt:
            if (product_type == T::Sp3) return from(2020, 10, 6);
            break;
        case A::WumNrt:
            if (product_type == T::Sp3) return from(2024, 7, 3);
            break;
        // These two have no older naming scheme here, since both uses_legacy functions return
        // false for them, so dates before the long names are refused outright.
        case A::IgsUlt:
        case A::CodUlt:
            if (product_type == T::Sp3) {
                auto week = date.gps_week();
                if (!week) return std::unexpected(week.error());
                if (*week < kLongNameWeek) return era();
            }
            break;
        default: break;
    }
    return {};
}

// Gives the sample in force on a date, or nullopt before the first row of the type and for
// navigation. It does not stop at week 2238; supported_samples_inner asks it only for earlier
// weeks.
std::optional<std::string_view> legacy_code_sample(ProductType product_type, const ProductDate& date) {
    std::optional<std::string_view> found;
    const std::int64_t jdn = day_number(date);
    for (const auto& entry : kLegacyCodSamples) {
        // Later rows overwrite earlier ones. For Ionex on 1997-02-10 the row of 1995 gives "01D",
        // the row of 1997-02-02 replaces it with "02H", and the row of 1997-02-24 has not started,
        // so "02H" remains.
        if (entry.type == product_type && day_number(entry.year, entry.month, entry.day) <= jdn) found = entry.sample;
    }
    return found;
}

// Lists the samples that may be asked for on a date. An empty list is not an error but means that
// nothing fits, which validate_catalog_sample reports as UnsupportedSample. The views point at
// string literals and outlive the call.
std::expected<std::vector<std::string_view>, DataCatalogError> supported_samples_inner(
    AnalysisCenter center, ProductType product_type, const ProductDate& date,
    const std::optional<std::string>& issue) {
    using Samples = std::vector<std::string_view>;
    // Navigation is left out so that it falls through to product_convention below, which reports
    // the product as unsupported.
    if (center == A::Cod && product_type != T::Nav) {
        auto week = date.gps_week();
        if (!week) return std::unexpected(week.error());
        if (*week < kLongNameWeek) {
            if (auto legacy = legacy_code_sample(product_type, date)) return Samples{*legacy};
            return Samples{};
        }
    }
    // Other types have one sample for all dates, taken from the convention row. Only orbit
    // sampling depends on the date or the issue.
    if (product_type != T::Sp3) {
        auto row = product_convention(center, product_type);
        if (!row) return std::unexpected(row.error());
        return Samples{row->sample};
    }
    const std::int64_t jdn = day_number(date);
    switch (center) {
        case A::Igs:
        case A::IgsUlt: return Samples{"15M"};
        case A::Esa:
        case A::Cod:
        case A::CodUlt:
        case A::WumNrt: return Samples{"05M"};
        // These centres publish no orbits. The result is an empty list, not an UnsupportedProduct
        // error, because the orbit branch does not consult the convention row.
        case A::CodRap:
        case A::CodPrd1:
        case A::CodPrd2: return Samples{};
        // 2021-05-17 is the last day with "15M", and 2021-05-18 the first with "05M".
        case A::Gfz: return Samples{jdn < day_number(2021, 5, 18) ? "15M" : "05M"};
        case A::GfzUlt: {
            // The switch to 5-minute sampling happened during 2021-05-15.
            const std::int64_t change = day_number(2021, 5, 15);
            if (jdn < change) return Samples{"15M"};
            if (jdn > change) return Samples{"05M"};
            // On the day of the change the midnight issue is accepted with either sample, and a
            // missing issue is treated like midnight. The other issues of that day take "15M"
            // only.
            if (!issue || *issue == "0000") return Samples{"15M", "05M"};
            return Samples{"15M"};
        }
        case A::EsaUlt: {
            const std::int64_t change = day_number(2025, 2, 2);
            if (jdn < change) return Samples{"15M"};
            if (jdn > change) return Samples{"05M"};
            // Only the day of the change needs the issue time. A missing issue counts as midnight,
            // and a malformed one ends here with InvalidIssue.
            auto minutes = issue_minutes(issue ? std::string_view(*issue) : std::string_view("0000"));
            if (!minutes) return std::unexpected(minutes.error());
            // 360 minutes is 06:00, so the issues "0000" and "0600" keep "15M", while "1200" and
            // "1800" have "05M".
            return Samples{*minutes <= 360 ? "15M" : "05M"};
        }
    }
    return Samples{};
}

// Compares texts exactly and does not call validate_sample, so a malformed sample is reported as
// UnsupportedSample, just like a well-formed one that is not published.
std::expected<void, DataCatalogError> validate_catalog_sample(AnalysisCenter center, ProductType product_type,
                                                              const ProductDate& date, std::string_view sample,
                                                              const std::optional<std::string>& issue) {
    auto samples = supported_samples_inner(center, product_type, date, issue);
    if (!samples) return std::unexpected(samples.error());
    for (const auto listed : *samples) {
        if (listed == sample) return {};
    }
    return std::unexpected(DataCatalogError::UnsupportedSample{center, product_type, std::string(sample)});
}

std::expected<SolutionClass, DataCatalogError> product_solution_class(AnalysisCenter center,
                                                                      ProductType product_type) {
    // Only the success of the lookup matters here. It removes pairs that are not served, and the
    // switch below depends on that.
    if (auto row = product_convention(center, product_type); !row) return std::unexpected(row.error());
    switch (center) {
        // After the lookup the only other product left for this centre is navigation, so
        // everything that is not an orbit can be called Broadcast.
        case A::Igs: return product_type == T::Sp3 ? SolutionClass::Final : SolutionClass::Broadcast;
        case A::Esa:
        case A::Cod: return SolutionClass::Final;
        case A::CodRap:
        case A::Gfz: return SolutionClass::Rapid;
        case A::CodPrd1:
        case A::CodPrd2: return SolutionClass::Predicted;
        case A::IgsUlt:
        case A::CodUlt:
        case A::EsaUlt:
        case A::GfzUlt: return SolutionClass::UltraRapid;
        case A::WumNrt: return SolutionClass::NearRealTime;
    }
    return SolutionClass::Final;
}

// Gives the three-character ending of a sampled product's name prefix. The horizon matters only
// for predicted solutions and is ignored for the rest.
std::expected<std::string, DataCatalogError> sampled_solution_token(
    SolutionClass solution_class, std::optional<std::uint8_t> prediction_horizon_days) {
    switch (solution_class) {
        case SolutionClass::Final: return "FIN";
        case SolutionClass::Rapid: return "RAP";
        case SolutionClass::UltraRapid: return "ULT";
        case SolutionClass::NearRealTime: return "NRT";
        case SolutionClass::Predicted:
            if (!prediction_horizon_days) return "PRD";
            // Zero must be refused because the subtraction below is done in int and would produce
            // "P-1D".
            if (*prediction_horizon_days == 0) {
                return std::unexpected(DataCatalogError::InconsistentProductIdentity{"prediction_horizon_days"});
            }
            // The token counts days beyond the first: one day is "P0D".
            return "P" + std::to_string(*prediction_horizon_days - 1) + "D";
        // Broadcast navigation has no such token, so it leaves the switch and gets the error for
        // the "solution" field.
        case SolutionClass::Broadcast: break;
    }
    return std::unexpected(DataCatalogError::InconsistentProductIdentity{"solution"});
}

// Reads the campaign from characters 4 to 6 of a name prefix: "COD0MGXFIN" gives Mgx. Any other
// text there gives nullopt, which includes the broadcast prefix.
std::optional<Campaign> convention_campaign(std::string_view prefix) {
    // Seven characters are the least that contain the code. The check also keeps the index and
    // substr below within the text.
    if (prefix.size() < 7) return std::nullopt;
    // A UTF-8 continuation byte at either end would split a character.
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    // Index 7 exists only in longer prefixes, hence the size test before it; a prefix of exactly
    // seven characters ends right after the code.
    if (continuation(prefix[4]) || (prefix.size() > 7 && continuation(prefix[7]))) return std::nullopt;
    const std::string_view code = prefix.substr(4, 3);
    if (code == "OPS") return Campaign::Ops;
    if (code == "MGN") return Campaign::Mgn;
    if (code == "MGX") return Campaign::Mgx;
    return std::nullopt;
}

// Year, three-digit day of year and issue run together without separators: 2024-03-01 with "0600"
// gives "20240610600". Without an issue the time is "0000". The issue is inserted as given, so it
// should have passed validate_issue_for_center before.
std::string date_block(const ProductDate& date, const std::optional<std::string>& issue) {
    return std::to_string(date.year) + zero_padded(date.day_of_year(), 3) + (issue ? *issue : std::string("0000"));
}

// Builds the old short name without any compression suffix. It does not test whether the date
// belongs to the old era; uses_legacy_code_name answers that.
std::expected<std::string, DataCatalogError> legacy_code_filename(ProductType product_type, const ProductDate& date) {
    if (product_type == T::Nav) return std::unexpected(DataCatalogError::UnsupportedProduct{A::Cod, T::Nav});
    if (product_type == T::Ionex) {
        // The remainder takes the sign of the year, so adding 100 and reducing again keeps the
        // result in 0 to 99, as the unsigned conversion below needs. For 2014-10-19, day 292, the
        // name is "CODG2920.14I".
        const int yy = ((date.year % 100) + 100) % 100;
        return "CODG" + zero_padded(date.day_of_year(), 3) + "0." + zero_padded(static_cast<std::uint64_t>(yy), 2) +
               "I";
    }
    auto week = date.gps_week();
    if (!week) return std::unexpected(week.error());
    auto dow = date.gps_day_of_week();
    if (!dow) return std::unexpected(dow.error());
    // The day of the week follows the four-digit week directly: 2017-08-06 is day 0 of week 1961,
    // so the orbit file is "COM19610.EPH".
    return "COM" + zero_padded(*week, 4) + std::to_string(*dow) + (product_type == T::Sp3 ? ".EPH" : ".CLK");
}

// For centres and types that never had the short names this returns false without looking at the
// date, so only the remaining cases can fail with DateBeforeGpsEpoch.
std::expected<bool, DataCatalogError> uses_legacy_code_name(AnalysisCenter center, ProductType product_type,
                                                            const ProductDate& date) {
    if (center != A::Cod || product_type == T::Nav) return false;
    auto week = date.gps_week();
    if (!week) return std::unexpected(week.error());
    return *week < kLongNameWeek;
}

// The same week limit as uses_legacy_code_name, applied to igs final orbits alone. The igs
// navigation files answer false for any date.
std::expected<bool, DataCatalogError> uses_legacy_igs_final_name(AnalysisCenter center, ProductType product_type,
                                                                 const ProductDate& date) {
    if (center != A::Igs || product_type != T::Sp3) return false;
    auto week = date.gps_week();
    if (!week) return std::unexpected(week.error());
    return *week < kLongNameWeek;
}


// Tells whether the first epoch in an orbit file is the one in its name or lies a day earlier. All
// inputs are checked before any rule is applied, so a refused request never gets an answer.
std::expected<Sp3ContentStart, DataCatalogError> sp3_content_start_convention(AnalysisCenter center,
                                                                              const ProductDate& date,
                                                                              const std::optional<std::string>& issue) {
    // The date has to be sound first, since the era test and the comparisons below turn it into a
    // day number.
    if (!is_valid_product_date(date.year, date.month, date.day)) {
        return std::unexpected(DataCatalogError::InvalidDate{date.year, date.month, date.day});
    }
    if (auto row = product_convention(center, ProductType::Sp3); !row) return std::unexpected(row.error());
    if (auto era = validate_product_date(center, ProductType::Sp3, date); !era) return std::unexpected(era.error());
    // For gfz_ult this leaves a present issue that is one of its eight listed times, and the lists
    // below rely on that.
    if (auto checked = validate_issue_for_center(center, issue); !checked) return std::unexpected(checked.error());
    if (center != AnalysisCenter::GfzUlt) return Sp3ContentStart::FilenameEpoch;

    // GFZ ultra-rapid files moved their first epoch onto the named day over
    // two days of issues.
    const std::int64_t jdn = day_number(date);
    const std::int64_t first_day = day_number(2022, 9, 7);
    if (jdn < first_day) return Sp3ContentStart::FilenameEpochMinusOneDay;
    if (jdn > first_day + 1) return Sp3ContentStart::FilenameEpoch;
    // The fallback to an empty text only keeps the expression valid without an issue; for this
    // centre the check above has already refused that case.
    const std::string_view text = issue ? std::string_view(*issue) : std::string_view();
    const bool first = jdn == first_day;
    // For each of the two days the on-time and early lists together cover all eight issues once.
    // An issue added to kGfzUltIssues must be entered here as well, or it ends in UnsupportedIssue
    // on these days.
    static constexpr std::array<std::string_view, 1> kFirstOnTime = {"0000"};
    static constexpr std::array<std::string_view, 7> kFirstEarly = {"0300", "0600", "0900", "1200",
                                                                    "1500", "1800", "2100"};
    // On the second day the change is not a single cut-off time: "0000" starts on the named day,
    // "0300" and "0600" start a day early again, and from "0900" on the files start on time. That
    // is why lists are compared and not minutes.
    static constexpr std::array<std::string_view, 6> kSecondOnTime = {"0000", "0900", "1200", "1500", "1800", "2100"};
    static constexpr std::array<std::string_view, 2> kSecondEarly = {"0300", "0600"};
    // The explicit span types are needed because the arrays differ in length, so the two branches
    // would otherwise have no common type.
    const std::span<const std::string_view> on_time = first ? std::span<const std::string_view>(kFirstOnTime)
                                                            : std::span<const std::string_view>(kSecondOnTime);
    const std::span<const std::string_view> early = first ? std::span<const std::string_view>(kFirstEarly)
                                                          : std::span<const std::string_view>(kSecondEarly);
    for (auto listed : on_time) {
        if (listed == text) return Sp3ContentStart::FilenameEpoch;
    }
    for (auto listed : early) {
        if (listed == text) return Sp3ContentStart::FilenameEpochMinusOneDay;
    }
    return std::unexpected(DataCatalogError::UnsupportedIssue{center, std::string(text)});
}

}  // namespace veldrian_core::data
