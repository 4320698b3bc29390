/*
 * Civil dates become Julian day numbers, are shifted or compared as integers, and return to dates
 * through product_date_from_jdn. next_issue_due builds candidates over a window of days and keeps
 * the one with the earliest due time not before the target. ultra_issue_candidates lists issues
 * newest first, and latest_ultra_issue takes the first one that fits. The ionosphere functions
 * share predicted_day_offset, so they shift a product date alike. No state is kept between calls,
 * and failures come back as DataCatalogError values.
 */
#include "data/schedules.hpp"

#include "astro/time/civil.hpp"
#include "data/identity_encoding.hpp"

namespace veldrian_core::data {

namespace {

using A = AnalysisCenter;
using T = ProductType;
using E = DataCatalogError;

constexpr std::int64_t kGpsEpochDayNumber = 2444245;  // 1980-01-06
// Inclusive bounds that gim_date_candidates tests before it converts day numbers without looking
// at the result.
constexpr std::int64_t kFirstDayNumber = 1721426;     // 0001-01-01
constexpr std::int64_t kLastDayNumber = 5373484;      // 9999-12-31
constexpr std::int64_t kDay = 86400;

// Cannot report a bad date, so callers that take unchecked input run check_date first.
std::int64_t day_number(const ProductDate& date) {
    return astro::time::civil::day_number(date.year, date.month, date.day);
}

std::expected<void, DataCatalogError> check_date(const ProductDate& date) {
    if (!is_valid_product_date(date.year, date.month, date.day)) {
        return std::unexpected(E::InvalidDate{date.year, date.month, date.day});
    }
    return {};
}

// The date is checked first, so its error wins over a bad time. A second of 60 is refused, which
// leaves no way to name a leap second.
std::expected<void, DataCatalogError> check_date_time(const ProductDateTime& at) {
    if (auto ok = check_date(at.date); !ok) return ok;
    if (at.hour > 23 || at.minute > 59 || at.second > 59) {
        return std::unexpected(E::InvalidDateTime{at.hour, at.minute, at.second});
    }
    return {};
}

// Going through the day number handles month and year ends: 2024-03-01 with -1 gives 2024-02-29. A
// result that is not a representable date comes back as the error of product_date_from_jdn.
std::expected<ProductDate, DataCatalogError> add_days(const ProductDate& date, std::int64_t days) {
    return product_date_from_jdn(day_number(date) + days);
}

bool is_ultra_rapid(AnalysisCenter center) {
    return center == A::IgsUlt || center == A::CodUlt || center == A::EsaUlt || center == A::GfzUlt;
}

// Seconds from the nominal time (or, for ultra-rapid centres, from the end
// of the observed span) to the issue's due time.
std::int64_t due_latency_s(AnalysisCenter center, ProductType product_type) {
    // Weekly products wait longest: 1209599 is 14 days less one second, 1036799 is 12 days less
    // one second and 968400 is 11 days 5 hours. 143100 is 1 day 15 h 45 min. The negative values
    // put a prediction's due time before its nominal time. The ultra-rapid centres other than
    // IgsUlt take the default of 2 h 50 min.
    switch (center) {
        case A::Igs: return 1209599;
        case A::Esa:
        case A::Cod: return product_type == T::Ionex ? 1036799 : 968400;
        case A::CodRap:
        case A::Gfz: return product_type == T::Ionex ? 86400 : 143100;
        case A::CodPrd1: return -86400;
        case A::CodPrd2: return -172800;
        case A::IgsUlt: return 10800;
        default: return 10200;
    }
}

// A candidate wins over the current best by due time, then by the smaller
// official file name; on a tie the one found first stays.
bool earlier(const NominalIssue& candidate, const NominalIssue& best) {
    if (candidate.due != best.due) return candidate.due < best.due;
    return candidate.identity.official_filename < best.identity.official_filename;
}

}  // namespace

std::expected<UltraIssue, DataCatalogError> UltraIssue::make(std::string issue, const ProductDate& date) {
    // Only the issue text is validated; the date is stored as given.
    if (auto ok = validate_issue(issue); !ok) return std::unexpected(ok.error());
    return UltraIssue{std::move(issue), date};
}

std::expected<std::int64_t, DataCatalogError> issue_ordering_minutes(const ProductDate& date, std::string_view issue) {
    auto minutes = issue_minutes(issue);
    if (!minutes) return std::unexpected(minutes.error());
    // A day holds 1440 minutes, so "2359" and the next day's "0000" get keys exactly one apart.
    return day_number(date) * 1440 + *minutes;
}

std::expected<NominalIssue, DataCatalogError> next_issue_due(AnalysisCenter center, ProductType product_type,
                                                             const ProductDateTime& target) {
    if (auto ok = check_date_time(target); !ok) return std::unexpected(ok.error());
    // Only the failure matters here: a pair without a catalogue row is refused before the search
    // starts.
    if (auto row = product_convention(center, product_type); !row) return std::unexpected(row.error());
    if (center == A::WumNrt || product_type == T::Nav || (center == A::Igs && product_type != T::Sp3)) {
        return std::unexpected(E::UnsupportedNominalSchedule{center, product_type});
    }
    const bool weekly = center == A::Igs || center == A::Esa || center == A::Cod;
    const bool ultra = is_ultra_rapid(center);
    const bool listed = !center_issues(center).empty();
    static constexpr std::string_view kMidnight[] = {"0000"};
    // Centres that are not ultra-rapid are scheduled once a day at midnight, even if the catalogue
    // lists issues for them.
    const std::span<const std::string_view> issues = ultra ? center_issues(center) : std::span(kMidnight);
    const std::int64_t latency = due_latency_s(center, product_type);

    std::optional<NominalIssue> best;
    const std::int64_t target_day = day_number(target.date);
    // The longest latency is just under 14 days, so 28 days back reaches every issue that can
    // still be due. Days after the target are needed because predictions are due up to two days
    // before their nominal date.
    for (std::int64_t jdn = target_day - 28; jdn <= target_day + 42; ++jdn) {
        auto day = product_date_from_jdn(jdn);
        if (!day) continue;
        if (weekly) {
            // This comes before the Saturday test, so a weekly centre is refused as soon as the
            // window touches a day before the epoch, that is for targets before 1980-02-03.
            if (jdn < kGpsEpochDayNumber) return std::unexpected(E::DateBeforeGpsEpoch{*day});
            // Day number modulo 7 is 0 on Monday: 2024-01-06 is 2460316, which leaves 5.
            if (jdn % 7 != 5) continue;  // Saturdays only
        }
        for (const std::string_view issue_text : issues) {
            // A centre without listed issues must be asked with no issue at all, not with "0000".
            const std::optional<std::string> issue =
                listed ? std::optional<std::string>(std::string(issue_text)) : std::nullopt;
            auto identity = product_identity(center, product_type, *day, std::nullopt, issue);
            if (!identity) {
                // The window may straddle the start or end of a product's era, so such days are
                // skipped; any other error ends the search.
                if (std::holds_alternative<E::UnsupportedProductEra>(identity.error().value())) continue;
                return std::unexpected(identity.error());
            }
            // The four digits are read as HHMM, so "1830" becomes 18 and 30.
            const ProductDateTime nominal{*day, static_cast<std::uint8_t>((issue_text[0] - '0') * 10 + (issue_text[1] - '0')),
                                          static_cast<std::uint8_t>((issue_text[2] - '0') * 10 + (issue_text[3] - '0')),
                                          0};
            // Only the content start may move back a day; the nominal time stays, since other
            // centres count their latency from it.
            ProductDateTime start = nominal;
            if (product_type == T::Sp3) {
                auto convention = sp3_content_start_convention(center, *day, issue);
                if (!convention) return std::unexpected(convention.error());
                if (*convention == Sp3ContentStart::FilenameEpochMinusOneDay) {
                    auto shifted = add_product_seconds(nominal, -kDay);
                    if (!shifted) return std::unexpected(shifted.error());
                    start = *shifted;
                }
            }
            std::int64_t span_s = 0;
            if (identity->span == "01D") {
                span_s = kDay;
            } else if (identity->span == "02D") {
                span_s = 2 * kDay;
            } else {
                return std::unexpected(E::InconsistentProductIdentity{"nominal_coverage_span"});
            }
            auto end = add_product_seconds(start, span_s);
            if (!end) return std::unexpected(end.error());
            // The identity is moved from here on, so later steps read candidate.identity. The
            // nominal time only fills the due field until it is computed below.
            NominalIssue candidate{std::move(*identity), std::nullopt, std::nullopt, nominal};
            // A two-day ultra-rapid product is half observed, half predicted. If its content
            // starts a day before a nominal 2024-01-10 06:00, the observed part ends at that
            // nominal time, and an IgsUlt issue is due at 09:00.
            if (span_s == 2 * kDay && candidate.identity.solution_class == SolutionClass::UltraRapid) {
                auto middle = add_product_seconds(start, kDay);
                if (!middle) return std::unexpected(middle.error());
                candidate.observed = DateTimeSpan{start, *middle};
                candidate.predicted = DateTimeSpan{*middle, *end};
            } else if (candidate.identity.solution_class == SolutionClass::Predicted) {
                candidate.predicted = DateTimeSpan{start, *end};
            } else {
                candidate.observed = DateTimeSpan{start, *end};
            }
            std::expected<ProductDateTime, DataCatalogError> due = nominal;
            if (ultra) {
                if (!candidate.observed) {
                    return std::unexpected(E::InconsistentProductIdentity{"nominal_ultra_observed_coverage"});
                }
                due = add_product_seconds(candidate.observed->second, latency);
            } else {
                due = add_product_seconds(nominal, latency);
            }
            if (!due) return std::unexpected(due.error());
            candidate.due = *due;
            // An issue due exactly at the target still counts.
            if (candidate.due < target) continue;
            if (!best || earlier(candidate, *best)) best = std::move(candidate);
        }
    }
    if (!best) return std::unexpected(E::DateOutOfRange{});
    return std::move(*best);
}

std::expected<std::vector<UltraIssue>, DataCatalogError> ultra_issue_candidates(AnalysisCenter center,
                                                                                const ProductDateTime& target) {
    if (auto ok = open_mirror_code(center_code(center), "sp3"); !ok) return std::unexpected(ok.error());
    bool has_sp3 = false;
    for (const auto& row : center_catalog(center).products) has_sp3 = has_sp3 || row.product_type == T::Sp3;
    const auto issues = center_issues(center);
    if (!has_sp3 || issues.empty()) return std::unexpected(E::UnsupportedProduct{center, T::Sp3});
    if (auto ok = check_date(target.date); !ok) return std::unexpected(ok.error());
    if (auto ok = validate_product_date(center, T::Sp3, target.date); !ok) return std::unexpected(ok.error());
    auto previous = add_days(target.date, -1);
    if (!previous) return std::unexpected(previous.error());
    // Seconds are dropped, so an issue counts from the start of its minute.
    const int target_minutes = target.hour * 60 + target.minute;

    std::vector<UltraIssue> out;
    // Walking backwards gives newest first only while the catalogue lists issues in ascending
    // order. With 0000, 0600, 1200 and 1800 and a target of 07:30, this adds 0600 and 0000; the
    // day before then adds all four from 1800 down.
    for (auto it = issues.rbegin(); it != issues.rend(); ++it) {
        auto minutes = issue_minutes(*it);
        if (minutes && *minutes <= target_minutes) out.push_back(UltraIssue{std::string(*it), target.date});
    }
    auto previous_era = validate_product_date(center, T::Sp3, *previous);
    // A previous day outside the product's era merely adds no candidates.
    if (!previous_era && !std::holds_alternative<E::UnsupportedProductEra>(previous_era.error().value())) {
        return std::unexpected(previous_era.error());
    }
    if (previous_era) {
        for (auto it = issues.rbegin(); it != issues.rend(); ++it) out.push_back(UltraIssue{std::string(*it), *previous});
    }
    return out;
}

std::expected<UltraIssue, DataCatalogError> latest_ultra_issue(AnalysisCenter center, const ProductDateTime& target,
                                                               const std::optional<std::vector<UltraIssue>>& available) {
    auto candidates = ultra_issue_candidates(center, target);
    if (!candidates) return std::unexpected(candidates.error());
    if (candidates->empty()) return std::unexpected(E::NoUltraIssue{});
    if (!available || available->empty()) return candidates->front();
    // The candidates form the outer loop, so the newest match wins whatever the order of the
    // available list. A match needs both the same date and the same issue text.
    for (const auto& candidate : *candidates) {
        for (const auto& listed : *available) {
            if (candidate == listed) return candidate;
        }
    }
    return std::unexpected(E::NoAvailableUltraIssue{});
}

std::expected<std::int64_t, DataCatalogError> published_issue_age_minutes(const PublishedProduct& published,
                                                                          const ProductDateTime& now) {
    auto minutes = issue_minutes(published.issue);
    if (!minutes) return std::unexpected(minutes.error());
    // An issue of 1800 seen at 03:30 the next day gives 210 + 1440 - 1080 = 570 minutes.
    return std::int64_t{now.hour} * 60 + now.minute + 1440 * (day_number(now.date) - day_number(published.date)) -
           *minutes;
}

std::int32_t predicted_day_offset(AnalysisCenter center) { return center == A::CodPrd2 ? 1 : 0; }

std::expected<ProductSpec, DataCatalogError> predicted_ionex(AnalysisCenter center, const ProductDate& date,
                                                             const std::optional<std::string>& sample) {
    if (center != A::CodPrd1 && center != A::CodPrd2) return std::unexpected(E::UnsupportedProduct{center, T::Ionex});
    if (auto ok = check_date(date); !ok) return std::unexpected(ok.error());
    auto product_date = add_days(date, predicted_day_offset(center));
    if (!product_date) return std::unexpected(product_date.error());
    if (sample) return ProductSpec::make(center, T::Ionex, *product_date, *sample, std::nullopt);
    // The default sample is looked up for the shifted product date, not for the date the caller
    // passed.
    auto fallback = default_sample_for_product_issue(center, T::Ionex, *product_date, std::nullopt);
    if (!fallback) return std::unexpected(fallback.error());
    return ProductSpec::make(center, T::Ionex, *product_date, *fallback, std::nullopt);
}

std::expected<std::vector<ProductSpec>, DataCatalogError> predicted_ionex_line_candidates(
    const ProductDate& date, const std::optional<std::string>& sample) {
    auto one_day = predicted_ionex(A::CodPrd1, date, sample);
    if (!one_day) return std::unexpected(one_day.error());
    // predicted_ionex adds one day for CodPrd2, so asking for the day before lands both products
    // on the same date. The first call has already validated the date.
    auto day_before = add_days(date, -1);
    if (!day_before) return std::unexpected(day_before.error());
    auto two_day = predicted_ionex(A::CodPrd2, *day_before, sample);
    if (!two_day) return std::unexpected(two_day.error());
    // Guards that pairing: if the offset and the step back ever disagree, the call fails instead
    // of returning products of different days.
    if (one_day->date() != date || two_day->date() != date) {
        return std::unexpected(E::InconsistentProductIdentity{"predicted_ionex_map_date"});
    }
    return std::vector<ProductSpec>{std::move(*one_day), std::move(*two_day)};
}

std::expected<std::vector<ProductDate>, DataCatalogError> gim_date_candidates(AnalysisCenter center,
                                                                              const ProductDate& date,
                                                                              std::uint32_t lookback) {
    if (auto ok = open_mirror_code(center_code(center), "ionex"); !ok) return std::unexpected(ok.error());
    bool has_ionex = false;
    for (const auto& row : center_catalog(center).products) has_ionex = has_ionex || row.product_type == T::Ionex;
    if (!has_ionex) return std::unexpected(E::UnsupportedProduct{center, T::Ionex});
    if (auto ok = check_date(date); !ok) return std::unexpected(ok.error());
    const std::int64_t start = day_number(date) + predicted_day_offset(center);
    // Both ends are checked before the list exists, so a huge lookback is
    // refused without allocating for it.
    if (start > kLastDayNumber || start - std::int64_t{lookback} < kFirstDayNumber) {
        return std::unexpected(E::DateOutOfRange{});
    }
    std::vector<ProductDate> out;
    // The start day itself is included, so a lookback of 0 yields one date. For CodPrd2,
    // 2024-05-10 with a lookback of 2 yields 11, 10 and 9 May.
    out.reserve(std::size_t{lookback} + 1);
    for (std::int64_t jdn = start; jdn >= start - std::int64_t{lookback}; --jdn) {
        out.push_back(*product_date_from_jdn(jdn));
    }
    return out;
}

}  // namespace veldrian_core::data
