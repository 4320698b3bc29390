// Validated product requests: a centre's product of one type, day, sample
// and issue, with the default samples a request falls back on, and the
// calendar arithmetic on product dates and date-times.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/catalog.hpp"

namespace veldrian_core::data {

// A product date with a time of day; the operand and result of
// add_product_seconds. Orders by date, then time.
struct ProductDateTime {
    ProductDate date;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;

    friend bool operator==(const ProductDateTime&, const ProductDateTime&) = default;
    friend std::strong_ordering operator<=>(const ProductDateTime& a, const ProductDateTime& b) {
        if (auto c = a.date.year <=> b.date.year; c != 0) return c;
        if (auto c = a.date.month <=> b.date.month; c != 0) return c;
        if (auto c = a.date.day <=> b.date.day; c != 0) return c;
        if (auto c = a.hour <=> b.hour; c != 0) return c;
        if (auto c = a.minute <=> b.minute; c != 0) return c;
        return a.second <=> b.second;
    }
};

struct DistributionLocation;

// A product request that has passed validate_product; only make() and
// product() build one.
class ProductSpec {
public:
    // InvalidDate for an impossible date, then validate_product's refusals.
    static std::expected<ProductSpec, DataCatalogError> make(AnalysisCenter center, ProductType product_type,
                                                             const ProductDate& date, std::string_view sample,
                                                             const std::optional<std::string>& issue);

    AnalysisCenter center() const { return center_; }
    ProductType product_type() const { return product_type_; }
    const ProductDate& date() const { return date_; }
    const std::string& sample() const { return sample_; }
    const std::optional<std::string>& issue() const { return issue_; }

    // The name the centre publishes the file under, without compression.
    std::expected<std::string, DataCatalogError> canonical_filename() const;
    // The file on the centre's own archive, compression suffix included.
    std::expected<std::string, DataCatalogError> archive_url() const;
    // The exact identity of the file this request names.
    std::expected<ProductIdentity, DataCatalogError> identity() const;

    friend bool operator==(const ProductSpec&, const ProductSpec&) = default;

private:
    ProductSpec() = default;
    AnalysisCenter center_ = AnalysisCenter::Igs;
    ProductType product_type_ = ProductType::Sp3;
    ProductDate date_;
    std::string sample_;
    std::optional<std::string> issue_;
};

// The request with a missing sample filled by the product issue's default.
std::expected<ProductSpec, DataCatalogError> product(AnalysisCenter center, ProductType product_type,
                                                     const ProductDate& date, const std::optional<std::string>& sample,
                                                     const std::optional<std::string>& issue);

// Product row, sample syntax, issue, naming era and catalogue sample, in
// that order; the product row on success.
std::expected<CenterProductConvention, DataCatalogError> validate_product(AnalysisCenter center,
                                                                          ProductType product_type,
                                                                          const ProductDate& date,
                                                                          std::string_view sample,
                                                                          const std::optional<std::string>& issue);

// The sample rule after validating the date, the product row, the naming
// era and the issue (a centre with issue times is checked with "0000" when
// none is given).
std::expected<std::vector<std::string_view>, DataCatalogError> supported_samples(
    AnalysisCenter center, ProductType product_type, const ProductDate& date, const std::optional<std::string>& issue);

// The product row's sample.
std::expected<std::string_view, DataCatalogError> default_sample(AnalysisCenter center, ProductType product_type);
std::expected<std::string_view, DataCatalogError> default_sample_for_date(AnalysisCenter center,
                                                                          ProductType product_type,
                                                                          const ProductDate& date);
// The sample a request without one takes: the row's, or the one the
// centre used on that day and issue.
std::expected<std::string_view, DataCatalogError> default_sample_for_product_issue(
    AnalysisCenter center, ProductType product_type, const ProductDate& date, const std::optional<std::string>& issue);

// The Gregorian date of a Julian day number; DateOutOfRange outside years
// 1 to 9999.
std::expected<ProductDate, DataCatalogError> product_date_from_jdn(std::int64_t day_number);
// The date-time `seconds` later (or earlier); DateOutOfRange when the
// result leaves years 1 to 9999 or the sum leaves 64 bits.
std::expected<ProductDateTime, DataCatalogError> add_product_seconds(const ProductDateTime& date_time,
                                                                     std::int64_t seconds);

}  // namespace veldrian_core::data
