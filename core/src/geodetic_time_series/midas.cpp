// MIDAS: slopes of sample pairs about one dominant period apart, so that
// seasonal signals cancel within each pair; the median of the slopes left
// after trimming the outlying ones is the rate.
#include <algorithm>
#include <cmath>

#include "geodetic_time_series/geodetic_time_series.hpp"
#include "geodetic_time_series/series_internal.hpp"
#include "algorithm/stable.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::geodetic_time_series {

namespace {

using Err = GeodeticTimeSeriesError;

// 3 sqrt(pi / 2): the MIDAS sigma scale.
constexpr double kSigmaScale = 3.7599424119465006;

// The partner search of one sample over the candidates `next(0)`,
// `next(1)`, ... (later samples forward, earlier ones backward) with their
// positive separations. Returns the partner's index or `none`.
struct PartnerSearch {
    double period = 0.0;
    double tolerance = 0.0;
    double low = 0.0;   // P - T
    double high = 0.0;  // P + T

    // The early exit relies on `separation(s)` never falling as s grows, which holds when the
    // samples are sorted by epoch. With P = 1 and T = 0.01, separations 0.995, 1.002, 1.02 give
    // distances 0.005, 0.002, 0.02: the second wins, and the third ends the scan because it lies
    // past `high` with an inside partner already held.
    template <typename Separation>
    std::size_t find(std::size_t first, std::size_t count, Separation separation) const {
        constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        std::size_t best = kNone;
        bool best_inside = false;
        double best_distance = 0.0;
        for (std::size_t s = first; s < count; ++s) {
            const double delta = separation(s);
            if (delta < low) continue;
            const double distance = std::fabs(delta - period);
            const bool inside = distance <= tolerance;
            // A candidate within the tolerance beats one outside it. If none is within, the
            // nearest one past `high` is still returned, so a data gap can yield a longer pair.
            // The strict comparison keeps the earlier-scanned, shorter separation on a tie.
            if (best == kNone || (inside && !best_inside) ||
                (inside == best_inside && distance < best_distance)) {
                best = s;
                best_inside = inside;
                best_distance = distance;
            }
            if ((inside && delta == period) || (delta > high && best_inside)) break;
        }
        return best;
    }
};

}  // namespace

SeriesResult<void> check_midas_options(const MidasOptions& o) {
    if (!std::isfinite(o.dominant_period_years)) {
        return std::unexpected(Err::invalid("dominant_period_years", "not finite"));
    }
    if (!(o.dominant_period_years > 0.0)) {
        return std::unexpected(Err::invalid("dominant_period_years", "must be positive"));
    }
    if (!std::isfinite(o.period_tolerance_years)) {
        return std::unexpected(Err::invalid("period_tolerance_years", "not finite"));
    }
    if (o.period_tolerance_years < 0.0) {
        return std::unexpected(Err::invalid("period_tolerance_years", "must be non-negative"));
    }
    // At least one pair is required so that the medians in midas_component never see an empty list
    // and its division by the root of the kept count stays defined.
    if (o.min_pairs < 1) return std::unexpected(Err::invalid("min_pairs", "must be positive"));
    return {};
}

// `prepared` must be in strictly ascending epoch order, as prepare_samples leaves it. Each sample
// seeks one partner forward and one backward, hence at most 2n pairs; the result is sorted by
// (earlier, later) without repeats.
std::vector<Pair> select_midas_pairs(std::span<const PreparedSample> prepared, const MidasOptions& options) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t n = prepared.size();
    const double p = options.dominant_period_years;
    const double t = options.period_tolerance_years;
    const PartnerSearch search{p, t, p - t, p + t};
    std::vector<Pair> pairs;
    pairs.reserve(2 * n);
    // Samples closer than P - T are passed over by the scan itself; the
    // first one that is not only moves forward with the scanned sample, so
    // each scan starts there.
    std::size_t start = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const double tj = prepared[j].epoch;
        // When T >= P, `low` is not positive and would admit the sample itself; starting at j + 1
        // keeps every separation, and so each slope's divisor, above zero.
        start = std::max(start, j + 1);
        while (start < n && prepared[start].epoch - tj < search.low) ++start;
        const std::size_t k = search.find(start, n, [&](std::size_t s) { return prepared[s].epoch - tj; });
        if (k != kNone) pairs.push_back({j, k});
    }
    const std::size_t forward = pairs.size();
    // Backward: the earlier samples 0 .. end-1 are the ones at least P - T
    // before j, scanned from end-1 down; `end` only moves down with j.
    std::size_t end = n;
    for (std::size_t j = n; j-- > 0;) {
        const double tj = prepared[j].epoch;
        end = std::min(end, j);
        while (end > 0 && tj - prepared[end - 1].epoch < search.low) --end;
        // Candidate c counts backwards from the nearest admissible sample, so separations rise as
        // `find` expects. The hit is mapped back the same way: with end = 5 and s = 2 the partner
        // is sample 2.
        const std::size_t s = search.find(0, end, [&](std::size_t c) { return tj - prepared[end - 1 - c].epoch; });
        if (s != kNone) pairs.push_back({end - 1 - s, j});
    }
    auto less = [](const Pair& a, const Pair& b) {
        return a.earlier != b.earlier ? a.earlier < b.earlier : a.later < b.later;
    };
    std::reverse(pairs.begin() + static_cast<std::ptrdiff_t>(forward), pairs.end());
    // The merge below needs both halves sorted. The forward half already is, having at most one
    // pair per rising j; the backward half was collected with falling j.
    std::sort(pairs.begin() + static_cast<std::ptrdiff_t>(forward), pairs.end(), less);
    veldrian_core::algorithm::stable_merge(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(forward), pairs.end(), less);
    // The two directions often choose the same pair. Epochs 0, 1, 2 with P = 1 and T = 0.01 give
    // (0,1), (1,2) forward and (1,2), (0,1) backward; dropping repeats leaves two pairs, so none
    // weighs double in the medians.
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

SeriesResult<MidasComponent> midas_component(std::span<const PreparedSample> prepared, std::span<const Pair> pairs,
                                             std::size_t component, std::uint64_t min_pairs) {
    std::vector<double> slopes(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const PreparedSample& a = prepared[pairs[i].earlier];
        const PreparedSample& b = prepared[pairs[i].later];
        slopes[i] = (b.enu[component] - a.enu[component]) / (b.epoch - a.epoch);
    }
    if (slopes.size() < min_pairs) return std::unexpected(Err::insufficient_pairs(slopes.size(), min_pairs));
    // Extreme positions can overflow a slope to infinity, and median_by_selection requires finite
    // input, so this check has to come before it.
    for (double s : slopes) {
        if (!std::isfinite(s)) return std::unexpected(values_not_finite());
    }
    // The selection reorders its input, so it works on a copy and `slopes` keeps the order of the
    // pairs.
    std::vector<double> scratch(slopes);
    const double m1 = median_by_selection(scratch);
    auto sigma1 = estimation::primitives::mad_spread(slopes, 0.0);
    if (!sigma1) return std::unexpected(from_primitive(sigma1.error()));
    std::vector<double> kept;
    kept.reserve(slopes.size());
    for (double s : slopes) {
        // With a zero spread the strict test would reject even slopes equal to the median. Slopes
        // 1, 1, 1, 5 have median 1 and spread 0, so the three equal ones are kept and the 5 is
        // dropped.
        const bool keep = *sigma1 == 0.0 ? s == m1 : std::fabs(s - m1) < 2.0 * *sigma1;
        if (keep) kept.push_back(s);
    }
    const std::size_t r = kept.size();
    // Trimming can take the count below the minimum even though the first check passed.
    if (r < min_pairs) return std::unexpected(Err::insufficient_pairs(r, min_pairs));
    scratch.assign(kept.begin(), kept.end());
    const double m2 = median_by_selection(scratch);
    auto sigma2 = estimation::primitives::mad_spread(kept, 0.0);
    if (!sigma2) return std::unexpected(from_primitive(sigma2.error()));
    // The kept pairs count as a quarter as many independent ones: 100 kept give 25, so sigma is
    // about 3.76 / 5 = 0.75 times the second spread.
    const double effective = static_cast<double>(r) / 4.0;
    MidasComponent out;
    out.rate = m2;
    out.sigma = kSigmaScale * *sigma2 / std::sqrt(effective);
    out.stats = {slopes.size(), r, *sigma2, effective};
    return out;
}

SeriesResult<Velocity> velocity_midas(const PositionSeries& series, const MidasOptions& options) {
    if (auto ok = check_midas_options(options); !ok) return std::unexpected(ok.error());
    auto prepared = prepare_samples(series);
    if (!prepared) return std::unexpected(prepared.error());
    const std::size_t n = prepared->size();
    if (n < 2) return std::unexpected(Err::insufficient_samples(n, 2));
    const double span = prepared->back().epoch - prepared->front().epoch;
    // A series shorter than one period is refused with a pair count of 0 before any search, even
    // where P - T alone would admit a pair, such as a span of 0.95 with P = 1 and T = 0.1.
    if (span < options.dominant_period_years) return std::unexpected(Err::insufficient_pairs(0, options.min_pairs));
    // Pairing depends on epochs alone, so one selection serves all three components.
    const std::vector<Pair> pairs = select_midas_pairs(*prepared, options);
    if (pairs.size() < options.min_pairs) {
        return std::unexpected(Err::insufficient_pairs(pairs.size(), options.min_pairs));
    }
    Velocity v;
    for (std::size_t c = 0; c < 3; ++c) {
        interrupt::poll();
        auto comp = midas_component(*prepared, pairs, c, options.min_pairs);
        if (!comp) return std::unexpected(comp.error());
        v.rate_enu_m_per_yr[c] = comp->rate;
        v.sigma_enu_m_per_yr[c] = comp->sigma;
        // The components are estimated separately, so only variances are written here and no cross
        // terms are computed.
        v.covariance_enu_m2_per_yr2[c][c] = comp->sigma * comp->sigma;
        v.component_stats[c] = comp->stats;
    }
    v.sample_count = n;
    v.span_years = span;
    // With a one-year period, a span of 2.9 years is marked ShortSpan and one of exactly 3 years
    // Nominal.
    v.quality = span < 3.0 * options.dominant_period_years ? TimeSeriesQuality::ShortSpan : TimeSeriesQuality::Nominal;
    return v;
}

}  // namespace veldrian_core::geodetic_time_series
