#include "data/catalog.hpp"

#include <array>
#include <cstdio>

#include "astro/time/civil.hpp"
#include "error/text_forms.hpp"

namespace veldrian_core::data {

namespace {

constexpr std::int64_t kGpsEpochDayNumber = 2444245;  // 1980-01-06

constexpr std::array<std::string_view, 4> kIgsUltIssues = {"0000", "0600", "1200", "1800"};
constexpr std::array<std::string_view, 1> kCodUltIssues = {"0000"};
constexpr std::array<std::string_view, 4> kEsaUltIssues = {"0000", "0600", "1200", "1800"};
constexpr std::array<std::string_view, 8> kGfzUltIssues = {"0000", "0300", "0600", "0900",
                                                           "1200", "1500", "1800", "2100"};
constexpr std::array<std::string_view, 24> kWumNrtIssues = {
    "0000", "0100", "0200", "0300", "0400", "0500", "0600", "0700", "0800", "0900", "1000", "1100",
    "1200", "1300", "1400", "1500", "1600", "1700", "1800", "1900", "2000", "2100", "2200", "2300"};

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

bool is_leap_year(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Four ASCII digits HHMM with HH <= 23 and MM <= 59.
bool valid_issue_text(std::string_view issue) {
    if (issue.size() != 4) return false;
    for (char c : issue) {
        if (c < '0' || c > '9') return false;
    }
    const int hours = (issue[0] - '0') * 10 + (issue[1] - '0');
    const int minutes = (issue[2] - '0') * 10 + (issue[3] - '0');
    return hours <= 23 && minutes <= 59;
}

bool publishes_sp3(AnalysisCenter center) {
    switch (center) {
        case AnalysisCenter::CodRap:
        case AnalysisCenter::CodPrd1:
        case AnalysisCenter::CodPrd2: return false;
        default: return true;
    }
}

// The SP3 naming era of the centre: from which date the catalogue's file
// names and layouts hold.
std::expected<void, DataCatalogError> validate_sp3_date(AnalysisCenter center, const ProductDate& date) {
    const std::int64_t jdn = day_number(date);
    const bool needs_week = center == AnalysisCenter::Igs || center == AnalysisCenter::Cod ||
                            center == AnalysisCenter::IgsUlt || center == AnalysisCenter::CodUlt;
    if (needs_week && jdn < kGpsEpochDayNumber) {
        return std::unexpected(DataCatalogError::DateBeforeGpsEpoch{date});
    }
    const std::int64_t week = (jdn - kGpsEpochDayNumber) / 7;
    bool accepted = true;
    switch (center) {
        case AnalysisCenter::Igs: accepted = week >= 730; break;
        case AnalysisCenter::Cod: accepted = week >= 2238 || jdn >= day_number(2014, 1, 1); break;
        case AnalysisCenter::Esa: accepted = jdn >= day_number(2014, 1, 5); break;
        case AnalysisCenter::Gfz: accepted = jdn >= day_number(2020, 5, 13); break;
        case AnalysisCenter::EsaUlt: accepted = jdn >= day_number(2022, 10, 4); break;
        case AnalysisCenter::GfzUlt: accepted = jdn >= day_number(2020, 10, 6); break;
        case AnalysisCenter::WumNrt: accepted = jdn >= day_number(2024, 7, 3); break;
        case AnalysisCenter::IgsUlt:
        case AnalysisCenter::CodUlt: accepted = week >= 2238; break;
        default: break;
    }
    if (!accepted) return std::unexpected(DataCatalogError::UnsupportedProductEra{center, ProductType::Sp3, date});
    return {};
}

std::expected<void, DataCatalogError> validate_issue_for_center(AnalysisCenter center,
                                                                const std::optional<std::string>& issue) {
    const auto issues = center_issues(center);
    if (issues.empty()) {
        if (issue) return std::unexpected(DataCatalogError::UnexpectedIssue{center});
        return {};
    }
    if (!issue) return std::unexpected(DataCatalogError::MissingIssue{center});
    if (!valid_issue_text(*issue)) return std::unexpected(DataCatalogError::InvalidIssue{*issue});
    for (const auto listed : issues) {
        if (listed == *issue) return {};
    }
    return std::unexpected(DataCatalogError::UnsupportedIssue{center, *issue});
}

}  // namespace

std::string_view product_type_code(ProductType type) {
    switch (type) {
        case ProductType::Sp3: return "sp3";
        case ProductType::Clk: return "clk";
        case ProductType::Nav: return "nav";
        case ProductType::Ionex: return "ionex";
    }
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

std::string_view center_code(AnalysisCenter center) { return kCenterNames[static_cast<std::size_t>(center)].code; }

std::string_view center_debug_name(AnalysisCenter center) {
    return kCenterNames[static_cast<std::size_t>(center)].debug;
}

std::optional<AnalysisCenter> center_from_code(std::string_view code) {
    for (std::size_t i = 0; i < kCenterNames.size(); ++i) {
        if (kCenterNames[i].code == code) return static_cast<AnalysisCenter>(i);
    }
    return std::nullopt;
}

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
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const int length = month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
    return day <= length;
}

std::expected<ProductDate, DataCatalogError> ProductDate::make(std::int32_t year, std::uint8_t month,
                                                               std::uint8_t day) {
    if (!is_valid_product_date(year, month, day)) {
        return std::unexpected(DataCatalogError::InvalidDate{year, month, day});
    }
    return ProductDate{year, month, day};
}

std::string ProductDate::display() const {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(year), static_cast<int>(month),
                  static_cast<int>(day));
    return text;
}

std::string DataCatalogError::display() const {
    struct Visitor {
        std::string operator()(const UnsupportedProduct& e) const {
            return std::string(center_code(e.center)) + " does not serve " +
                   std::string(product_type_code(e.product_type));
        }
        std::string operator()(const UnsupportedProductEra& e) const {
            return std::string(center_code(e.center)) + "/" + std::string(product_type_code(e.product_type)) +
                   " has no cataloged naming convention for " + e.date.display();
        }
        std::string operator()(const InvalidDate& e) const {
            // The fields as passed, which need not form a date.
            char text[64];
            std::snprintf(text, sizeof text, "invalid product date %04d-%02d-%02d", static_cast<int>(e.year),
                          static_cast<int>(e.month), static_cast<int>(e.day));
            return text;
        }
        std::string operator()(const DateBeforeGpsEpoch& e) const {
            return "product date " + e.date.display() + " is before the GPS week epoch";
        }
        std::string operator()(const InvalidIssue& e) const {
            return "invalid issue time " + error::debug_str(e.issue);
        }
        std::string operator()(const MissingIssue& e) const {
            return std::string(center_code(e.center)) + " requires an issue time";
        }
        std::string operator()(const UnexpectedIssue& e) const {
            return std::string(center_code(e.center)) + " does not take an issue time";
        }
        std::string operator()(const UnsupportedIssue& e) const {
            return std::string(center_code(e.center)) + " does not publish issue " + error::debug_str(e.issue);
        }
    };
    return std::visit(Visitor{}, value_);
}

std::string DataCatalogError::debug() const {
    struct Visitor {
        std::string operator()(const UnsupportedProduct& e) const {
            return "UnsupportedProduct { center: " + std::string(center_debug_name(e.center)) +
                   ", product_type: " + std::string(product_type_debug_name(e.product_type)) + " }";
        }
        std::string operator()(const UnsupportedProductEra& e) const {
            return "UnsupportedProductEra { center: " + std::string(center_debug_name(e.center)) +
                   ", product_type: " + std::string(product_type_debug_name(e.product_type)) +
                   ", date: " + date_debug(e.date) + " }";
        }
        std::string operator()(const InvalidDate& e) const {
            return "InvalidDate { year: " + std::to_string(e.year) + ", month: " + std::to_string(e.month) +
                   ", day: " + std::to_string(e.day) + " }";
        }
        std::string operator()(const DateBeforeGpsEpoch& e) const {
            return "DateBeforeGpsEpoch(" + date_debug(e.date) + ")";
        }
        std::string operator()(const InvalidIssue& e) const {
            return "InvalidIssue(" + error::debug_str(e.issue) + ")";
        }
        std::string operator()(const MissingIssue& e) const {
            return "MissingIssue { center: " + std::string(center_debug_name(e.center)) + " }";
        }
        std::string operator()(const UnexpectedIssue& e) const {
            return "UnexpectedIssue { center: " + std::string(center_debug_name(e.center)) + " }";
        }
        std::string operator()(const UnsupportedIssue& e) const {
            return "UnsupportedIssue { center: " + std::string(center_debug_name(e.center)) +
                   ", issue: " + error::debug_str(e.issue) + " }";
        }
    };
    return std::visit(Visitor{}, value_);
}

std::expected<Sp3ContentStart, DataCatalogError> sp3_content_start_convention(AnalysisCenter center,
                                                                              const ProductDate& date,
                                                                              const std::optional<std::string>& issue) {
    if (!is_valid_product_date(date.year, date.month, date.day)) {
        return std::unexpected(DataCatalogError::InvalidDate{date.year, date.month, date.day});
    }
    // No catalogue centre lacks an open mirror for SP3.
    if (!publishes_sp3(center)) return std::unexpected(DataCatalogError::UnsupportedProduct{center, ProductType::Sp3});
    if (auto era = validate_sp3_date(center, date); !era) return std::unexpected(era.error());
    if (auto checked = validate_issue_for_center(center, issue); !checked) return std::unexpected(checked.error());
    if (center != AnalysisCenter::GfzUlt) return Sp3ContentStart::FilenameEpoch;

    // GFZ ultra-rapid files moved their first epoch onto the named day over
    // two days of issues.
    const std::int64_t jdn = day_number(date);
    const std::int64_t first_day = day_number(2022, 9, 7);
    if (jdn < first_day) return Sp3ContentStart::FilenameEpochMinusOneDay;
    if (jdn > first_day + 1) return Sp3ContentStart::FilenameEpoch;
    const std::string_view text = issue ? std::string_view(*issue) : std::string_view();
    const bool first = jdn == first_day;
    static constexpr std::array<std::string_view, 1> kFirstOnTime = {"0000"};
    static constexpr std::array<std::string_view, 7> kFirstEarly = {"0300", "0600", "0900", "1200",
                                                                    "1500", "1800", "2100"};
    static constexpr std::array<std::string_view, 6> kSecondOnTime = {"0000", "0900", "1200", "1500", "1800", "2100"};
    static constexpr std::array<std::string_view, 2> kSecondEarly = {"0300", "0600"};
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
