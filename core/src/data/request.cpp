/*
 * Checks product requests and supplies what they leave out. product() finds a default sample if
 * none is given and passes everything to ProductSpec::make, which copies the fields into a spec
 * only after the date check and validate_product have succeeded. Defaults follow the history of
 * each centre: the date, and for one centre the issue, decides between an older sample and the
 * catalogue row's. The same day numbers that order those changes also carry the date arithmetic at
 * the end.
 */
#include "data/request.hpp"

#include "astro/time/civil.hpp"

namespace veldrian_core::data {

namespace {

using A = AnalysisCenter;
using T = ProductType;
using E = DataCatalogError;

// names.cpp switches file names at the same week, so the sample chosen here must switch with it.
constexpr std::uint32_t kLongNameWeek = 2238;  // 2022-11-27
// Both bounds are inclusive and span the 3652059 days of years 1 to 9999.
constexpr std::int64_t kFirstDayNumber = 1721426;  // 0001-01-01
constexpr std::int64_t kLastDayNumber = 5373484;   // 9999-12-31
constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t day_number(const ProductDate& date) {
    return astro::time::civil::day_number(date.year, date.month, date.day);
}
std::int64_t day_number(std::int32_t year, int month, int day) {
    return astro::time::civil::day_number(year, month, day);
}

std::unexpected<DataCatalogError> invalid_date(const ProductDate& date) {
    return std::unexpected<DataCatalogError>(E::InvalidDate{date.year, date.month, date.day});
}

}  // namespace

std::expected<CenterProductConvention, DataCatalogError> validate_product(AnalysisCenter center,
                                                                          ProductType product_type,
                                                                          const ProductDate& date,
                                                                          std::string_view sample,
                                                                          const std::optional<std::string>& issue) {
    // The row is fetched first and handed back at the end, which spares callers a second lookup.
    // make() and archive_url() both run is_valid_product_date before they call this.
    auto row = product_convention(center, product_type);
    if (!row) return row;
    if (auto ok = validate_sample(sample); !ok) return std::unexpected(ok.error());
    if (auto ok = validate_issue_for_center(center, issue); !ok) return std::unexpected(ok.error());
    if (auto ok = validate_product_date(center, product_type, date); !ok) return std::unexpected(ok.error());
    // The catalogue check depends on date and issue together, so it runs after each has been
    // accepted alone. Moving it up would change which error a doubly wrong request reports.
    if (auto ok = validate_catalog_sample(center, product_type, date, sample, issue); !ok) {
        return std::unexpected(ok.error());
    }
    return row;
}

std::expected<ProductSpec, DataCatalogError> ProductSpec::make(AnalysisCenter center, ProductType product_type,
                                                               const ProductDate& date, std::string_view sample,
                                                               const std::optional<std::string>& issue) {
    if (!is_valid_product_date(date.year, date.month, date.day)) return invalid_date(date);
    if (auto row = validate_product(center, product_type, date, sample, issue); !row) {
        return std::unexpected(row.error());
    }
    // The default-constructed spec is an IGS orbit with no sample, a state that must not leave
    // this function. Setting the fields after the checks ensures that, and copying the sample into
    // a string frees the spec from the caller's buffer.
    ProductSpec spec;
    spec.center_ = center;
    spec.product_type_ = product_type;
    spec.date_ = date;
    spec.sample_ = std::string(sample);
    spec.issue_ = issue;
    return spec;
}

std::expected<ProductSpec, DataCatalogError> product(AnalysisCenter center, ProductType product_type,
                                                     const ProductDate& date, const std::optional<std::string>& sample,
                                                     const std::optional<std::string>& issue) {
    // Presence is tested, not content: a sample that is given goes to make() unchanged and is
    // refused there if it does not fit, never replaced by a default.
    if (sample) return ProductSpec::make(center, product_type, date, *sample, issue);
    auto fallback = default_sample_for_product_issue(center, product_type, date, issue);
    if (!fallback) return std::unexpected(fallback.error());
    // The default is validated like a caller's own sample. This matters for the issue, which the
    // default lookup checks for EsaUlt only.
    return ProductSpec::make(center, product_type, date, *fallback, issue);
}

std::expected<std::vector<std::string_view>, DataCatalogError> supported_samples(
    AnalysisCenter center, ProductType product_type, const ProductDate& date,
    const std::optional<std::string>& issue) {
    if (!is_valid_product_date(date.year, date.month, date.day)) return invalid_date(date);
    // The row itself is not used; the lookup just refuses a centre that lacks the product.
    if (auto row = product_convention(center, product_type); !row) return std::unexpected(row.error());
    if (auto ok = validate_product_date(center, product_type, date); !ok) return std::unexpected(ok.error());
    // A centre with issue times is asked about its midnight issue when the
    // caller names none; the rule itself still sees the caller's issue.
    const std::optional<std::string> checked =
        !issue && !center_issues(center).empty() ? std::optional<std::string>("0000") : issue;
    if (auto ok = validate_issue_for_center(center, checked); !ok) return std::unexpected(ok.error());
    return supported_samples_inner(center, product_type, date, issue);
}

std::expected<std::string_view, DataCatalogError> default_sample(AnalysisCenter center, ProductType product_type) {
    auto row = product_convention(center, product_type);
    if (!row) return std::unexpected(row.error());
    // No date enters here, so the answer can differ from the dated lookups below for days before a
    // centre changed its sampling.
    return row->sample;
}

std::expected<std::string_view, DataCatalogError> default_sample_for_date(AnalysisCenter center,
                                                                          ProductType product_type,
                                                                          const ProductDate& date) {
    // Without an issue, EsaUlt is treated as its midnight issue, so 2025-02-02 gives 15M here
    // although later issues of that day may not.
    return default_sample_for_product_issue(center, product_type, date, std::nullopt);
}

std::expected<std::string_view, DataCatalogError> default_sample_for_product_issue(
    AnalysisCenter center, ProductType product_type, const ProductDate& date,
    const std::optional<std::string>& issue) {
    if (!is_valid_product_date(date.year, date.month, date.day)) return invalid_date(date);
    auto row = product_convention(center, product_type);
    if (!row) return std::unexpected(row.error());
    if (auto ok = validate_product_date(center, product_type, date); !ok) return std::unexpected(ok.error());
    if (center == A::Cod && product_type != T::Nav) {
        auto week = date.gps_week();
        if (!week) return std::unexpected(week.error());
        if (*week < kLongNameWeek) {
            // A product missing from the legacy table is an error and does not fall through to the
            // row, whose sample belongs to the long-name era.
            if (auto legacy = legacy_code_sample(product_type, date)) return *legacy;
            return std::unexpected(E::UnsupportedProductEra{A::Cod, product_type, date});
        }
    }
    if (product_type == T::Sp3) {
        const std::int64_t jdn = day_number(date);
        // The comparison is strict, so the named day already has the row's sample: 2021-05-17 is
        // the last 15M day for Gfz, and 2021-05-15 for GfzUlt.
        if (center == A::Gfz && jdn < day_number(2021, 5, 18)) return "15M";
        if (center == A::GfzUlt && jdn < day_number(2021, 5, 16)) return "15M";
        if (center == A::EsaUlt) {
            const std::optional<std::string> checked = issue ? issue : std::optional<std::string>("0000");
            // The issue is checked on every date, even where the date alone decides, so a bad
            // issue is refused the same way before and after the change.
            if (auto ok = validate_issue_for_center(center, checked); !ok) return std::unexpected(ok.error());
            const std::int64_t change = day_number(2025, 2, 2);
            if (jdn < change) return "15M";
            // This change fell within a day, so the issue decides on that day. On 2025-02-02,
            // issue 0600 is minute 360 and gives 15M, while 1200 is minute 720 and takes the row's
            // sample.
            if (jdn == change) {
                auto minutes = issue_minutes(*checked);
                if (!minutes) return std::unexpected(minutes.error());
                // Issues up to and including 06:00 were still 15-minute.
                if (*minutes < 361) return "15M";
            }
        }
    }
    return row->sample;
}

std::expected<ProductDate, DataCatalogError> product_date_from_jdn(std::int64_t jdn) {
    // The range is tested before the conversion, so the narrowing casts below receive only years 1
    // to 9999 with their months and days.
    if (jdn < kFirstDayNumber || jdn > kLastDayNumber) return std::unexpected(E::DateOutOfRange{});
    const auto civil = astro::time::civil::civil_date_from_day_number(jdn);
    return ProductDate{static_cast<std::int32_t>(civil.year), static_cast<std::uint8_t>(civil.month),
                       static_cast<std::uint8_t>(civil.day)};
}

std::expected<ProductDateTime, DataCatalogError> add_product_seconds(const ProductDateTime& date_time,
                                                                     std::int64_t seconds) {
    // Every step is checked: a sum that leaves 64 bits is as far out of
    // range as any other, and must not wrap into a plausible date.
    const std::int64_t time_of_day =
        std::int64_t{date_time.hour} * 3600 + std::int64_t{date_time.minute} * 60 + std::int64_t{date_time.second};
    std::int64_t t = 0;
    // The steps run left to right and stop at the first overflow, so no later addition works on a
    // wrapped value. The time fields are not range-checked: hour 24 simply carries into the next
    // day.
    if (__builtin_mul_overflow(day_number(date_time.date), kSecondsPerDay, &t) ||
        __builtin_add_overflow(t, time_of_day, &t) || __builtin_add_overflow(t, seconds, &t)) {
        return std::unexpected(E::DateOutOfRange{});
    }
    std::int64_t day = t / kSecondsPerDay;
    std::int64_t rest = t % kSecondsPerDay;
    // Division truncates toward zero, so a negative total needs moving to the day before: -1
    // second splits into day 0 and rest -1, corrected to day -1 and rest 86399. The rest then
    // always lies in 0 to 86399.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --day;
    }
    // Sums that fit in 64 bits but leave the calendar are refused here. Adding 60 seconds to
    // 2024-02-28 23:59:30 gives 86430 seconds into that day, hence the next day with rest 30:
    // 2024-02-29 00:00:30.
    auto date = product_date_from_jdn(day);
    if (!date) return std::unexpected(date.error());
    return ProductDateTime{*date, static_cast<std::uint8_t>(rest / 3600), static_cast<std::uint8_t>((rest % 3600) / 60),
                           static_cast<std::uint8_t>(rest % 60)};
}

}  // namespace veldrian_core::data
