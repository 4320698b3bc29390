/*
 * Picks one product from a caller's list to serve a time range, in two independent searches that
 * share an error type and a metadata record. Both check the cap, the list and the range first,
 * then look for a product covering the whole range, and fall back to an older one only when none
 * does. The SP3 fallback returns the product untouched with its age; the IONEX fallback moves the
 * map epochs forward by whole days, using overflow-checked integer seconds. The SP3 result then
 * acts as an ephemeris source by handing each query to the source it wraps.
 */
#include "staleness/selection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "error/text_forms.hpp"
#include "ionex/ionex.hpp"
#include "sp3/epoch_span.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::staleness {

namespace {

namespace se = selection_error;
using error::display_f64;

// Integer twin of kSecondsPerDay, so that the IONEX day count and shift stay in 64-bit whole
// seconds and never round through a double.
constexpr std::int64_t kDay_s = 86400;

// Wraps any error alternative so that one return statement converts to either selection's or
// either span's expected type.
std::unexpected<SelectionError> refuse(SelectionError::Variant v) { return std::unexpected(SelectionError{std::move(v)}); }

// Zero is a valid cap: covering products still pass, but any fallback is refused, since an SP3
// fallback ends before the range does and an IONEX shift is at least one day.
bool valid_cap(double cap) { return std::isfinite(cap) && !(cap < 0.0); }

// Source and requested epoch are the same here, so both staleness figures are zero. Callers pass
// the end of the range, not its start.
StalenessMetadata exact(double requested) { return {requested, requested, 0.0, 0.0, DegradationKind::Exact}; }

// Among covering spans keep the latest start, then the earliest end; a full
// tie keeps the one seen first.
template <typename T>
bool better_cover(const std::pair<T, T>& candidate, const std::pair<T, T>& kept) {
    // For the range [60, 80], a span [50, 120] beats [0, 100] on its later start, and [50, 90]
    // then beats [50, 120] on its earlier end.
    if (candidate.first != kept.first) return candidate.first > kept.first;
    return candidate.second < kept.second;
}

// The builtin returns true when the exact result does not fit in 64 bits, so a wrapped value never
// leaves this helper or the two below. Callers must test the optional before using it.
std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}
std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out)) return std::nullopt;
    return out;
}
std::optional<std::int64_t> checked_mul(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// The whole second at or after a UTC query time.
std::optional<std::int64_t> ceil_second(const ionex::UtcQueryTime& t) {
    // 10.25 gives 11 and 10.0 stays 10. It is empty only when the second is already the largest
    // 64-bit value and a fraction would push it up by one.
    return t.fraction > 0.0 ? checked_add(t.second, 1) : std::optional<std::int64_t>(t.second);
}

// Used for error values and metadata only. Coverage and ordering are decided on the separate
// second and fraction, because the sum can round for large values.
double as_seconds(const ionex::UtcQueryTime& t) { return static_cast<double>(t.second) + t.fraction; }

}  // namespace

std::string_view degradation_label(DegradationKind kind) {
    switch (kind) {
        case DegradationKind::Exact: return "exact";
        case DegradationKind::NearestPrior: return "nearest_prior";
        case DegradationKind::DiurnalShift: return "diurnal_shift";
    }
    // Reached only by a value outside the three enumerators. With no default in the switch,
    // compilers can warn when a new enumerator has no case.
    return "exact";
}

std::string_view SelectionError::kind_name() const {
    // Indexed by the variant's alternative number, so the order must match SelectionError::Variant
    // exactly. Reordering the alternatives without this table still compiles but gives errors the
    // wrong name.
    static constexpr std::array<std::string_view, 8> kKinds = {
        "empty_product_set", "invalid_range", "no_prior_product", "beyond_staleness_cap",
        "invalid_product",   "invalid_policy", "overflow",        "ionex_epoch",
    };
    return kKinds[value.index()];
}

std::string SelectionError::display() const {
    // std::visit needs an overload for each alternative, all with the same return type, so a new
    // error kind without its text fails to compile here, unlike in the name table.
    struct Visitor {
        std::string operator()(const se::EmptyProductSet&) const { return "product set is empty"; }
        std::string operator()(const se::InvalidRange& e) const {
            return "invalid epoch range [" + display_f64(e.start_epoch_j2000_s) + ", " +
                   display_f64(e.end_epoch_j2000_s) + "]";
        }
        std::string operator()(const se::NoPriorProduct& e) const {
            return "no product at or before requested epoch " + display_f64(e.requested_epoch_j2000_s) + " J2000 s";
        }
        std::string operator()(const se::BeyondStalenessCap& e) const {
            return "nearest product (epoch " + display_f64(e.source_epoch_j2000_s) + " J2000 s) is " +
                   display_f64(e.staleness_s) + " s stale for requested epoch " +
                   display_f64(e.requested_epoch_j2000_s) + " J2000 s, over the " + display_f64(e.max_staleness_s) +
                   " s cap";
        }
        std::string operator()(const se::InvalidProduct& e) const { return "invalid product in set: " + e.message; }
        std::string operator()(const se::InvalidPolicy& e) const {
            return "staleness cap " + display_f64(e.max_staleness_s) +
                   " s is not a finite, non-negative number of seconds";
        }
        std::string operator()(const se::Overflow& e) const { return "epoch arithmetic overflow: " + e.context; }
        std::string operator()(const se::IonexEpoch& e) const { return e.error.display(); }
    };
    return std::visit(Visitor{}, value);
}

// ------------------------------------------------------------------ spans

std::expected<std::pair<double, double>, SelectionError> sp3_span(const sp3::Sp3& product) {
    const auto span = sp3::epoch_span_j2000_seconds(product);
    // A product without epochs is an error rather than an empty span, and both SP3 passes hand it
    // straight to the caller.
    if (!span) return refuse(se::InvalidProduct{"SP3 product has no epochs"});
    return *span;
}

std::expected<std::pair<std::int64_t, std::int64_t>, SelectionError> ionex_span(const ionex::grid::Ionex& product) {
    // The span is read by position, not by searching for the smallest and largest, so it is the
    // true extent only if the list ascends.
    const std::vector<std::int64_t>& epochs = product.map_epochs_s();
    // Must come before front() and back(), which are undefined on an empty vector.
    if (epochs.empty()) return refuse(se::InvalidProduct{"IONEX product has no maps"});
    return std::pair{epochs.front(), epochs.back()};
}

// ------------------------------------------------------------------ SP3

std::expected<Sp3Selection, SelectionError> select_sp3_over_range(std::span<const sp3::Sp3* const> products,
                                                                  double start, double end, double cap) {
    // The order of these checks decides which error wins: a bad cap is reported even when the list
    // is empty or the range is invalid too.
    if (!valid_cap(cap)) return refuse(se::InvalidPolicy{cap});
    if (products.empty()) return refuse(se::EmptyProductSet{});
    // The finiteness tests are needed because any comparison with NaN is false, so end < start
    // alone would let it through. Equal ends pass, which is how a single epoch is asked for.
    if (!std::isfinite(start) || !std::isfinite(end) || end < start) return refuse(se::InvalidRange{start, end});

    const sp3::Sp3* chosen = nullptr;
    std::pair<double, double> chosen_span;
    for (const sp3::Sp3* product : products) {
        auto span = sp3_span(*product);
        // One unreadable product fails the whole call, even if another one already covers the
        // range. The pointers are dereferenced unchecked, so the list must hold no nulls.
        if (!span) return std::unexpected(std::move(span.error()));
        // Both bounds are inclusive. The null test comes first because chosen_span holds no real
        // span until something has been chosen.
        if (span->first <= start && end <= span->second && (chosen == nullptr || better_cover(*span, chosen_span))) {
            chosen = product;
            chosen_span = *span;
        }
    }
    // The cap plays no part when the range is covered.
    if (chosen != nullptr) return Sp3Selection(*chosen, exact(end));

    // The most recent product that began by the start; it may end before
    // the range or part-way into it.
    for (const sp3::Sp3* product : products) {
        auto span = sp3_span(*product);
        if (!span) return std::unexpected(std::move(span.error()));
        // For the range [100, 200], [120, 180] is skipped because it begins too late, and [50,
        // 150] beats [0, 90] on its later end. The strict comparison keeps the first of several
        // products with equal ends.
        if (span->first <= start && span->second < end && (chosen == nullptr || span->second > chosen_span.second)) {
            chosen = product;
            chosen_span = *span;
        }
    }
    // Reached when every product begins after the start of the range, though the error carries the
    // range's end.
    if (chosen == nullptr) return refuse(se::NoPriorProduct{end});
    const double last = chosen_span.second;
    // Age is counted from the product's last epoch to the end of the range, so a product reaching
    // 150 for the range [100, 200] is 50 s stale even though it covers the first half.
    const double staleness = end - last;
    // An age equal to the cap is accepted. The negated form would also refuse a NaN.
    if (!(staleness <= cap)) return refuse(se::BeyondStalenessCap{end, last, staleness, cap});
    return Sp3Selection(*chosen,
                        StalenessMetadata{end, last, staleness, staleness / kSecondsPerDay, DegradationKind::NearestPrior});
}

// ------------------------------------------------------------------ IONEX

std::expected<IonexSelection, SelectionError> select_ionex_over_range(
    std::span<const ionex::grid::Ionex* const> products, const astro::time::model::Instant& start_instant,
    const astro::time::model::Instant& end_instant, double cap) {
    if (!valid_cap(cap)) return refuse(se::InvalidPolicy{cap});
    if (products.empty()) return refuse(se::EmptyProductSet{});
    const auto start = ionex::utc_query_time(start_instant);
    // The start is converted before the end, so if both fail the caller sees the start's error.
    if (!start) return refuse(se::IonexEpoch{start.error()});
    const auto end = ionex::utc_query_time(end_instant);
    if (!end) return refuse(se::IonexEpoch{end.error()});
    // Compares whole seconds first and fractions only on a tie, which keeps sub-second order exact
    // where a combined double could lose it.
    if (end->second < start->second || (end->second == start->second && end->fraction < start->fraction)) {
        return refuse(se::InvalidRange{as_seconds(*start), as_seconds(*end)});
    }
    const std::int64_t start_floor = start->second;
    const auto start_ceil = ceil_second(*start);
    // Map epochs are whole seconds, so coverage is tested on the range widened outward: 10.25 to
    // 20.5 needs maps from 10 to 21. The start's ceiling serves the opposite test, finding
    // products that ended earlier: one ending at 10 is before 10.25 because 10 < 11.
    const auto end_ceil = ceil_second(*end);
    if (!start_ceil || !end_ceil) return refuse(se::Overflow{"ceil of a fractional epoch"});
    const double requested = as_seconds(*end);

    const ionex::grid::Ionex* chosen = nullptr;
    std::pair<std::int64_t, std::int64_t> chosen_span;
    for (const ionex::grid::Ionex* product : products) {
        auto span = ionex_span(*product);
        if (!span) return std::unexpected(std::move(span.error()));
        if (span->first <= start_floor && span->second >= *end_ceil &&
            (chosen == nullptr || better_cover(*span, chosen_span))) {
            chosen = product;
            chosen_span = *span;
        }
    }
    if (chosen != nullptr) return IonexSelection(*chosen, exact(requested));

    // Keeps each span beside its borrowed product, so sorting and shifting need not read the epoch
    // list again.
    struct Candidate {
        const ionex::grid::Ionex* product;
        std::int64_t first;
        std::int64_t last;
    };
    std::vector<Candidate> candidates;
    for (const ionex::grid::Ionex* product : products) {
        auto span = ionex_span(*product);
        if (!span) return std::unexpected(std::move(span.error()));
        // Stricter than the SP3 fallback: a product must end before the range starts. For the
        // range [100, 200], one spanning [50, 150] is not a candidate.
        if (span->second < *start_ceil) candidates.push_back({product, span->first, span->second});
    }
    if (candidates.empty()) return refuse(se::NoPriorProduct{requested});
    // Latest end first; on equal ends the longer product first.
    veldrian_core::algorithm::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // A later end needs no larger shift, so candidates are tried from least to most stale.
        // Equal ends need the same shift, and then the earlier first epoch has the better chance
        // of still reaching back to the start.
        if (a.last != b.last) return a.last > b.last;
        return a.first < b.first;
    });

    std::optional<std::string> overflow;
    auto remember = [&](const char* context) {
        // Keeps only the first overflow. It does not stop the search, and is reported only if no
        // later candidate returns a result or an error.
        if (!overflow) overflow = context;
    };
    for (const Candidate& c : candidates) {
        // The gap is rounded up to whole days so that the shifted end reaches the range's end.
        // With the end at 200000 and a last map at 100000, the gap of 100000 s becomes 2 days, and
        // the last map moves to 272800.
        const auto gap = checked_sub(*end_ceil, c.last);
        if (!gap) {
            remember("end - hi");
            continue;
        }
        // gap >= 1: the candidate ends before the range starts.
        const std::int64_t days = *gap / kDay_s + (*gap % kDay_s != 0 ? 1 : 0);
        // Rounding up can carry the product past the 64-bit limit even though the gap itself
        // fitted.
        const auto shift = checked_mul(days, kDay_s);
        if (!shift) {
            remember("days * 86400");
            continue;
        }
        // The source epoch is the requested end moved back by the shift, not the product's last
        // map: 200000 less 172800 gives 27200. The fraction is added back below.
        const auto source_whole = checked_sub(end->second, *shift);
        if (!source_whole) {
            remember("end - staleness");
            continue;
        }
        // The cap is held against the whole-day shift, not the gap, so a gap of 100000 s counts as
        // 172800 s and a cap of 100000 refuses it.
        const double staleness = static_cast<double>(*shift);
        const double source = end->fraction + static_cast<double>(*source_whole);
        // Every later candidate needs at least this shift.
        if (cap < staleness) return refuse(se::BeyondStalenessCap{requested, source, staleness, cap});
        const auto shifted_first = checked_add(c.first, *shift);
        const auto shifted_last = checked_add(c.last, *shift);
        if (!shifted_first || !shifted_last) {
            remember("epoch + staleness");
            continue;
        }
        // Rounding up already secures the end, so the start decides. For the range [150000,
        // 200000] and a shift of 172800, a product [20000, 100000] would begin at 192800 and is
        // skipped, while [-30000, 100000] begins at 142800 and fits.
        if (*shifted_first > start_floor || *shifted_last < *end_ceil) continue;
        // Copying waits until every check has passed, so at most one product is duplicated per
        // call. If the copy fails, the search ends without trying the remaining candidates.
        auto copy = c.product->with_map_epochs_shifted_days(days);
        if (!copy) return refuse(se::InvalidProduct{copy.error().display()});
        // The shared pointer gives the selection ownership of the re-dated copy, which would
        // otherwise end with this scope.
        return IonexSelection(std::make_shared<const ionex::grid::Ionex>(std::move(*copy)),
                              StalenessMetadata{requested, source, staleness, static_cast<double>(days),
                                                DegradationKind::DiurnalShift});
    }
    // An overflow outranks the coverage message, because a candidate skipped for arithmetic was
    // never tested against the range.
    if (overflow) return refuse(se::Overflow{*overflow});
    return refuse(se::InvalidProduct{"no prior IONEX product covers requested range [" + std::to_string(start_floor) +
                                     ", " + std::to_string(*end_ceil) +
                                     "] J2000 s after a whole-day diurnal shift"});
}

// ------------------------------------------------------------------ the selection as an ephemeris source

std::optional<spp::source::PositionClock> Sp3Selection::position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                                  double t) const {
    // Like the forwarders below, this returns the source's answer unchanged, including an empty
    // one. Forwarding each query lets callers that hold only the base interface reach the source's
    // own implementation.
    return source_.position_clock_at_j2000_s(satellite, t);
}
spp::source::PositionClockOutcome Sp3Selection::try_position_clock_group_delay_selected_at_exact_epoch(
    GnssSatelliteId satellite, const ExactEpoch& epoch, double select_j2000_s) const {
    return source_.try_position_clock_group_delay_selected_at_exact_epoch(satellite, epoch, select_j2000_s);
}
spp::source::TransmitClockOutcome Sp3Selection::try_transmit_epoch_clock_at_exact_epoch(GnssSatelliteId satellite,
                                                                                        const ExactEpoch& epoch,
                                                                                        double select_j2000_s) const {
    return source_.try_transmit_epoch_clock_at_exact_epoch(satellite, epoch, select_j2000_s);
}
spp::source::PositionClockOutcome Sp3Selection::try_position_clock_group_delay_selected_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection_epoch) const {
    // Both epochs have the same type, so swapping them would still compile; keep the query epoch
    // first and the selection epoch second.
    return source_.try_position_clock_group_delay_selected_at_epoch_query(satellite, epoch, selection_epoch);
}
spp::source::TransmitClockOutcome Sp3Selection::try_transmit_epoch_clock_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const ExactEpochQuery& selection_epoch) const {
    return source_.try_transmit_epoch_clock_at_epoch_query(satellite, epoch, selection_epoch);
}
std::optional<double> Sp3Selection::single_frequency_group_delay_s(GnssSatelliteId satellite, double t) const {
    return source_.single_frequency_group_delay_s(satellite, t);
}
ClockRelativity Sp3Selection::clock_relativity_s(GnssSatelliteId satellite, double t) const {
    return source_.clock_relativity_s(satellite, t);
}
ClockRelativity Sp3Selection::clock_relativity_for_state_s(GnssSatelliteId satellite, double t,
                                                           const std::array<double, 3>& position_ecef_m) const {
    return source_.clock_relativity_for_state_s(satellite, t, position_ecef_m);
}
ClockRelativity Sp3Selection::clock_relativity_for_state_at_epoch_query(
    GnssSatelliteId satellite, const ExactEpochQuery& epoch, const std::array<double, 3>& position_ecef_m) const {
    return source_.clock_relativity_for_state_at_epoch_query(satellite, epoch, position_ecef_m);
}
std::optional<spp::source::PositionClockGroupDelay> Sp3Selection::position_clock_group_delay_at_j2000_s(
    GnssSatelliteId satellite, double t) const {
    return source_.position_clock_group_delay_at_j2000_s(satellite, t);
}
spp::source::PositionClockOutcome Sp3Selection::try_position_clock_at_j2000_s(GnssSatelliteId satellite,
                                                                             double t) const {
    return source_.try_position_clock_at_j2000_s(satellite, t);
}
spp::source::PositionClockOutcome Sp3Selection::try_position_clock_group_delay_at_j2000_s(GnssSatelliteId satellite,
                                                                                         double t) const {
    return source_.try_position_clock_group_delay_at_j2000_s(satellite, t);
}
spp::source::PositionClockOutcome Sp3Selection::try_position_clock_group_delay_selected_at_j2000_s(
    GnssSatelliteId satellite, double t, double select_j2000_s) const {
    // Here t and select_j2000_s are both plain doubles, so the compiler cannot catch a swap.
    return source_.try_position_clock_group_delay_selected_at_j2000_s(satellite, t, select_j2000_s);
}
spp::source::TransmitClockOutcome Sp3Selection::try_transmit_epoch_clock_s(GnssSatelliteId satellite, double t,
                                                                           double select_j2000_s) const {
    return source_.try_transmit_epoch_clock_s(satellite, t, select_j2000_s);
}
const spp::source::SsrCorrectionSource* Sp3Selection::ssr_correction_source() const {
    // Passes on the source's raw pointer without taking or giving ownership.
    return source_.ssr_correction_source();
}
double Sp3Selection::ephemeris_variance_m2(GnssSatelliteId satellite, double t) const {
    // The variance is not enlarged for a stale product; a caller that wants to allow for age must
    // read metadata() itself.
    return source_.ephemeris_variance_m2(satellite, t);
}
double Sp3Selection::ephemeris_variance_at_epoch_query(GnssSatelliteId satellite, const ExactEpochQuery& epoch,
                                                       const ExactEpochQuery& selection_epoch) const {
    return source_.ephemeris_variance_at_epoch_query(satellite, epoch, selection_epoch);
}

}  // namespace veldrian_core::staleness
