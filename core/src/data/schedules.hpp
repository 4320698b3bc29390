// The time side of the catalogue: when a product issue is nominally due,
// which ultra-rapid issues to try at a moment, how old a published issue
// is, and which predicted IONEX products and GIM dates to try. Pure over
// the caller's civil date-times; no clock is read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/catalog.hpp"
#include "data/request.hpp"

namespace veldrian_core::data {

// One issue of an ultra-rapid product.
struct UltraIssue {
    std::string issue;
    ProductDate date;

    // InvalidIssue unless the text is a valid issue time.
    static std::expected<UltraIssue, DataCatalogError> make(std::string issue, const ProductDate& date);
    friend bool operator==(const UltraIssue&, const UltraIssue&) = default;
};

using DateTimeSpan = std::pair<ProductDateTime, ProductDateTime>;

// One nominal issue of a product and when it is due.
struct NominalIssue {
    ProductIdentity identity;
    std::optional<DateTimeSpan> observed;
    std::optional<DateTimeSpan> predicted;
    ProductDateTime due;
    friend bool operator==(const NominalIssue&, const NominalIssue&) = default;
};

// A product object seen in an archive.
struct PublishedProduct {
    std::string issue;
    std::string filename;
    std::optional<std::string> modified;
    ProductDate date;
    friend bool operator==(const PublishedProduct&, const PublishedProduct&) = default;
};

// Minutes since the start of the Julian day count: the key that orders
// issues of different days.
std::expected<std::int64_t, DataCatalogError> issue_ordering_minutes(const ProductDate& date, std::string_view issue);

// The issue due next at or after `target`, searched from 28 days before to
// 42 days after the target's date.
std::expected<NominalIssue, DataCatalogError> next_issue_due(AnalysisCenter center, ProductType product_type,
                                                             const ProductDateTime& target);

// The ultra-rapid issues at or before `target`, newest first: the target
// day's, then all of the day before.
std::expected<std::vector<UltraIssue>, DataCatalogError> ultra_issue_candidates(AnalysisCenter center,
                                                                                const ProductDateTime& target);
// The newest candidate, restricted to `available` when that is given and
// not empty.
std::expected<UltraIssue, DataCatalogError> latest_ultra_issue(AnalysisCenter center, const ProductDateTime& target,
                                                               const std::optional<std::vector<UltraIssue>>& available);

// Minutes from the published issue's nominal time to `now` (negative when
// `now` is earlier); seconds are ignored.
std::expected<std::int64_t, DataCatalogError> published_issue_age_minutes(const PublishedProduct& published,
                                                                          const ProductDateTime& now);

// CODE's predicted ionosphere map for `date`: cod_prd1's product of that
// day or cod_prd2's of the next.
std::expected<ProductSpec, DataCatalogError> predicted_ionex(AnalysisCenter center, const ProductDate& date,
                                                             const std::optional<std::string>& sample);
// The one-day and the two-day prediction of the map of `date`.
std::expected<std::vector<ProductSpec>, DataCatalogError> predicted_ionex_line_candidates(
    const ProductDate& date, const std::optional<std::string>& sample);
// Product dates to try for a global ionosphere map, newest first.
std::expected<std::vector<ProductDate>, DataCatalogError> gim_date_candidates(AnalysisCenter center,
                                                                              const ProductDate& date,
                                                                              std::uint32_t lookback);
// Days between a centre's product date and the map date it predicts: 1 for
// cod_prd2, else 0.
std::int32_t predicted_day_offset(AnalysisCenter center);

}  // namespace veldrian_core::data
