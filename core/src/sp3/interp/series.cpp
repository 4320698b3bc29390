/*
 * Gathers one satellite's nodes from an SP3 product, fits them once, and evaluates position,
 * clock, relativity and variance from the result. Positions and clocks are kept as separate node
 * lists, because a record may have a position but no clock. Plain double times are split into
 * whole second and fraction before position interpolation, while epoch queries stay exact
 * throughout. The free functions refit the clock arcs on request; FittedPreciseSatSeries keeps the
 * arcs and node facts for reuse. PreciseSeriesCache builds its satellite index once, then fits a
 * series on first use and shares it between threads through an atomic slot.
 */
#include "sp3/interp/series.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "astro/time/exact_seconds.hpp"
#include "interrupt/interrupt.hpp"
#include "sp3/interp/exact_point.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::sp3::interp {

namespace {

using astro::time::exact::ExactSeconds;
using astro::time::model::Instant;
using astro::time::model::JulianDateSplit;
using astro::time::model::Nanos;

// Serves both as a direction for nextafter and as the variance returned when an accuracy value
// cannot be used.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kJ2000JulianDate = 2451545.0;
constexpr double kSecondsPerDay = 86400.0;

struct NanoSplit {
    __int128 whole = 0;  // floor(ns / 1e9)
    __int128 rest = 0;   // in [0, 1e9)
};

NanoSplit split_nanos(__int128 ns) {
    const __int128 per = 1000000000;
    NanoSplit s{ns / per, ns % per};
    // C++ division truncates toward zero, so negative counts need this shift to reach the floor.
    // For -1 ns the division gives whole 0 and rest -1, which becomes whole -1 and rest 999999999.
    if (s.rest < 0) {
        s.rest += per;
        s.whole -= 1;
    }
    return s;
}

// The larger distance from g to its neighbouring doubles.
double ulp_around(double g) {
    // The two gaps differ at powers of two: above 1.0 the next double is 2^-52 away, below it only
    // 2^-53. Taking the larger keeps the tolerance from halving there.
    const double up = std::nextafter(g, kInf) - g;
    const double down = g - std::nextafter(g, -kInf);
    return std::max(up, down);
}

Sp3State state_of(const std::array<double, 3>& position, std::optional<double> clock) {
    Sp3State s;
    s.position_m = position;
    s.clock_s = clock;
    return s;
}

std::array<Sp3AccuracyValue, 3> unknown3() {
    return {Sp3AccuracyValue::unknown(), Sp3AccuracyValue::unknown(), Sp3AccuracyValue::unknown()};
}

// Zero is accepted; NaN, infinities and negative values are not, which also keeps the later square
// roots real.
bool usable_variance(double v) { return std::isfinite(v) && v >= 0.0; }

// Count of epochs strictly before the query, by bisection with exact
// comparisons; none when a probed epoch is not finite.
template <class EpochAt>
std::optional<std::size_t> count_before(std::size_t n, EpochAt epoch_at, const ExactQueryPoint& q) {
    // Epochs must ascend. Those before lo are known to precede the query, and those from hi on do
    // not. With epochs 0, 900, 1800 and a query at 900, hi drops to 1, then lo rises to 1, so the
    // equal epoch is not counted. A query past the end gives n, which callers must clamp before
    // indexing.
    std::size_t lo = 0;
    std::size_t hi = n;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const auto sign = q.sign_minus(epoch_at(mid));
        if (!sign) return std::nullopt;
        if (*sign > 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// |q - t| exactly; none for a non-finite epoch.
std::optional<ExactSeconds> distance_to(const ExactSeconds& q, double t) {
    const auto e = ExactSeconds::from_f64(t);
    if (!e) return std::nullopt;
    ExactSeconds d = ExactSeconds::sub(q, *e);
    // Clearing the sign flag gives the absolute value without any rounding.
    d.negative = false;
    return d;
}

// Returns the position variance plus the clock variance in square metres. Infinity means an
// accuracy value was unusable, and 0 is returned when a probed epoch is not finite. Accuracies
// must be index-aligned with t, and clock_accuracies with clock_nodes. facts may be null; it then
// takes the node selection that works without precomputed facts.
double variance(std::span<const double> t, std::span<const std::array<Sp3AccuracyValue, 3>> accuracies,
                std::span<const ClockNode> clock_nodes, std::span<const Sp3AccuracyValue> clock_accuracies,
                double factor, const ExactEpochQuery& query, const PositionNodeFacts* facts) {
    const ExactQueryPoint point(query);
    const ExactSeconds& q = point.exact();
    const std::size_t n = t.size();

    // 1. The left node of the interval holding the query.
    std::size_t anchor = 0;
    if (n > 0) {
        const auto k = count_before(n, [&](std::size_t i) { return t[i]; }, point);
        if (!k) return 0.0;
        // With nodes 0, 900, 1800, a query at 1000 counts 2 and anchors at node 1, while a query
        // exactly at 900 counts 1 and anchors at node 0. A query at 2000 counts 3, is clamped to 2
        // and anchors at node 1, the left end of the last interval.
        const std::size_t kk = std::min(*k, n - 1);
        anchor = kk > 0 ? kk - 1 : 0;
    }
    // 2. The nearer of the clock nodes around the query.
    const std::size_t nc = clock_nodes.size();
    std::size_t j = 0;
    if (nc > 0) {
        const auto kc = count_before(nc, [&](std::size_t i) { return clock_nodes[i].epoch_j2000_s; }, point);
        if (!kc) return 0.0;
        // Starts at the first clock node not before the query, or at the last node when the query
        // is beyond them.
        j = std::min(*kc, nc - 1);
        if (j > 0) {
            const auto dj = distance_to(q, clock_nodes[j].epoch_j2000_s);
            const auto dp = distance_to(q, clock_nodes[j - 1].epoch_j2000_s);
            if (!dj || !dp) return 0.0;
            // Strictly less, so a tie keeps the later node. With clock nodes 0 and 900, a query at
            // 400 moves back to node 0, but one at 450 stays at 900.
            if (astro::time::exact::compare_exact(*dp, *dj) < 0) j -= 1;
        }
    }

    // 3. Position variance at the anchor node.
    double e = 0.0;
    bool grow = false;
    if (n > 0 && anchor < accuracies.size()) {
        bool any_known = false;
        for (const Sp3AccuracyValue& axis : accuracies[anchor]) {
            switch (axis.kind()) {
                // An unknown axis adds nothing and does not enable growth, so if all three are
                // unknown the position part stays 0.
                case Sp3AccuracyValue::Kind::Unknown: break;
                case Sp3AccuracyValue::Kind::Known: {
                    const double v = *axis.value();
                    if (!usable_variance(v)) return kInf;
                    e += v;
                    any_known = true;
                    break;
                }
                default: return kInf;
            }
        }
        grow = any_known;
    }
    // 4. Growth beyond the interpolation window.
    if (grow) {
        const auto range = facts ? select_position_nodes_at_epoch_query_known(n, t, *facts, query, factor)
                                 : select_position_nodes_at_epoch_query(n, t, query, factor);
        // A failed node selection is not an error here: the variance at the anchor is kept without
        // growth.
        if (range) {
            double y = 0.0;
            // The range is half-open, so its last node sits at end - 1.
            const auto last = ExactSeconds::from_f64(t[range->end - 1]);
            const auto first = ExactSeconds::from_f64(t[range->start]);
            if (last && first) {
                const auto after_last = ExactSeconds::sub(q, *last);
                const auto before_first = ExactSeconds::sub(*first, q);
                // At most one of the two differences can be positive, as the nodes ascend. A query
                // inside the window or on its edge leaves y at 0 and the variance unchanged.
                if (after_last.sign() > 0) {
                    y = ExactSeconds::div_to_f64(after_last, 1);
                } else if (before_first.sign() > 0) {
                    y = ExactSeconds::div_to_f64(before_first, 1);
                }
            }
            if (y > 0.0) {
                // Growth is added to the standard deviation, not to the variance, and rises with
                // the square of the time outside the window. With e = 4 and y = 10, sigma is 2
                // plus 50 times the growth constant, and its square replaces e.
                const double sigma = std::sqrt(e) + 0.5 * kPositionSigmaGrowth * (y * y);
                e = sigma * sigma;
            }
        }
    }
    // 5. Clock variance at the nearer clock node.
    double c = 0.0;
    if (nc > 0 && j < clock_accuracies.size()) {
        const Sp3AccuracyValue& acc = clock_accuracies[j];
        switch (acc.kind()) {
            case Sp3AccuracyValue::Kind::Unknown: break;
            case Sp3AccuracyValue::Kind::Known: {
                const double g = *acc.value();
                if (!usable_variance(g)) return kInf;
                // Clock error grows linearly with the distance to the nearer node, on either side
                // of it and also between nodes, whereas position error grows only outside its
                // window.
                const auto d = distance_to(q, clock_nodes[j].epoch_j2000_s);
                const double h = d ? ExactSeconds::div_to_f64(*d, 1) : 0.0;
                if (h > 0.0) {
                    const double sigma = std::sqrt(g) + kClockSigmaGrowthMS * h;
                    c = sigma * sigma;
                } else {
                    // On the node itself the stored variance is returned as it is, without a round
                    // trip through square root and square.
                    c = g;
                }
                break;
            }
            default: return kInf;
        }
    }
    return e + c;
}

}  // namespace

// Velocity is the forward difference over the step, and the result is -2 (r·v) / c² in seconds.
// For r·v = 1e9 m²/s that is about -2.2e-8 s; for motion at right angles to r it is zero.
// Regrouping the products or divisions can change the last bits of the result.
double relativity_term_s(const std::array<double, 3>& r, const std::array<double, 3>& stepped) {
    std::array<double, 3> v{};
    for (int i = 0; i < 3; ++i) v[i] = (stepped[i] - r[i]) / kEphposStepS;
    const double dot = (r[0] * v[0] + r[1] * v[1]) + r[2] * v[2];
    return dot * 2.0 / kSpeedOfLightMS / -kSpeedOfLightMS;
}

double instant_to_j2000_seconds(const Instant& instant) {
    if (const auto* n = std::get_if<Nanos>(&instant.repr)) {
        const NanoSplit s = split_nanos(n->count);
        // The sub-second part is scaled on its own before it is added, so it is not lost in a
        // large nanosecond count converted to double.
        return static_cast<double>(s.rest) / 1e9 + static_cast<double>(s.whole);
    }
    const auto& jd = std::get<JulianDateSplit>(instant.repr);
    // The epoch is subtracted from the whole part before the fraction comes in, which keeps the
    // fraction's precision. A split of 2451546.0 and 0.25 gives 86400 + 21600 = 108000 s.
    return (jd.jd_whole - kJ2000JulianDate) * kSecondsPerDay + jd.fraction * kSecondsPerDay;
}

double precise_node_j2000_seconds_from_instant(const Instant& instant) {
    // Within two ulps of a whole second is that second: a Julian-date split
    // cannot name a whole second exactly. Anything else keeps its fraction;
    // truncating it would move a GNSS satellite by kilometres.
    if (const auto* n = std::get_if<Nanos>(&instant.repr)) {
        const NanoSplit s = split_nanos(n->count);
        const __int128 rounded = s.rest >= 500000000 ? s.whole + 1 : s.whole;
        const double g = static_cast<double>(rounded);
        const __int128 off = n->count - rounded * 1000000000;
        const double off_s = static_cast<double>(off < 0 ? -off : off) / 1e9;
        // The tolerance scales with the size of the second. Near 8e8 s adjacent doubles are about
        // 1.19e-7 s apart, so a count 200 ns off a whole second snaps to it, while one 300 ns off
        // keeps its fraction.
        if (off_s <= 2.0 * ulp_around(g)) return g;
        return instant_to_j2000_seconds(instant);
    }
    const auto& jd = std::get<JulianDateSplit>(instant.repr);
    const double a = (jd.jd_whole - kJ2000JulianDate) * kSecondsPerDay;
    const double b = jd.fraction * kSecondsPerDay;
    // Only the fraction's seconds are rounded. The sum is a whole second because the first term
    // already is one when jd_whole ends in .0 or .5.
    const double rb = std::round(b);
    const double g = a + rb;
    // The spacing of doubles has no meaning around a non-finite value, so such input skips the
    // snap and the plain sum is returned.
    if (std::isfinite(g) && std::fabs(b - rb) <= 2.0 * ulp_around(g)) return g;
    return a + b;
}

// Fills two groups of parallel arrays: coordinates and accuracies grow by one for each epoch with
// a record, while clock nodes and clock accuracies grow only where the record has a clock. The
// variance code indexes by these pairings, so the pushes of a group must stay together. A
// satellite without records gives an empty series.
PreciseSatSeries gather_sp3_precise_series(const Sp3& sp3, GnssSatelliteId satellite) {
    PreciseSatSeries out;
    const std::vector<double> axis = sp3.epochs_j2000_seconds();
    const auto& raw = sp3.raw_nodes();
    // The shorter length bounds the loop, so the index is valid in both the epoch axis and the
    // node list.
    const std::size_t n = std::min(axis.size(), raw.size());
    for (std::size_t i = 0; i < n; ++i) {
        interrupt::poll_at_line(i);
        const RawNode* node = raw[i].find(satellite);
        if (!node) continue;
        // The epoch axis value itself, fraction included.
        const double t = axis[i];
        out.node_j2000_s.push_back(t);
        out.x_km.push_back(node->x_km);
        out.y_km.push_back(node->y_km);
        out.z_km.push_back(node->z_km);
        std::array<Sp3AccuracyValue, 3> position = unknown3();
        Sp3AccuracyValue clock = Sp3AccuracyValue::unknown();
        // Without an accuracy entry both values stay unknown, which adds nothing to the variance.
        // The clock sigma is in metres and is squared here, so it can later be summed with the
        // position variance.
        if (auto acc = sp3.record_accuracy(satellite, i); acc && acc->p) {
            position = acc->p->position_variance_m2();
            clock = acc->p->clock_sigma_m.squared();
        }
        out.accuracies.push_back(position);
        if (const auto us = node->clock_us()) {
            out.clock_nodes.push_back({t, *us, static_cast<std::uint8_t>(node->clock_event ? 1 : 0)});
            out.clock_accuracies.push_back(clock);
        }
    }
    return out;
}

std::expected<Sp3State, error::Error> interpolate_precise_state(GnssSatelliteId satellite,
                                                                const PreciseSatSeries& series, double t,
                                                                double factor) {
    // The arcs are fitted anew on each call; for repeated queries on one series, fit once and use
    // the variant that takes arcs, or FittedPreciseSatSeries.
    const std::vector<ClockSplineArc> arcs = fit_clock_spline_arcs(series.clock_nodes);
    return interpolate_precise_state_with_clock_arcs(satellite, series, arcs, t, factor);
}

std::expected<Sp3State, error::Error> interpolate_precise_state_with_clock_arcs(GnssSatelliteId satellite,
                                                                                const PreciseSatSeries& series,
                                                                                std::span<const ClockSplineArc> arcs,
                                                                                double t, double factor) {
    // Floor keeps the fraction non-negative before the epoch too: t = -0.25 becomes whole -1 and
    // fraction 0.75. The clock is evaluated at the unsplit t.
    const double whole = std::floor(t);
    auto p = interpolate_precise_position(satellite, series.node_j2000_s, series.x_km, series.y_km, series.z_km,
                                          whole, t - whole, factor);
    if (!p) return std::unexpected(std::move(p.error()));
    // Only a position failure is an error; a clock that cannot be given leaves clock_s empty in a
    // valid state.
    return state_of(*p, interpolate_fitted_clock(arcs, t));
}

std::expected<Sp3State, error::Error> interpolate_precise_state_at_epoch_query(GnssSatelliteId satellite,
                                                                               const PreciseSatSeries& series,
                                                                               const ExactEpochQuery& query,
                                                                               double factor) {
    const std::vector<ClockSplineArc> arcs = fit_clock_spline_arcs(series.clock_nodes);
    return interpolate_precise_state_with_clock_arcs_at_epoch_query(satellite, series, arcs, query, factor);
}

std::expected<Sp3State, error::Error> interpolate_precise_state_with_clock_arcs_at_epoch_query(
    GnssSatelliteId satellite, const PreciseSatSeries& series, std::span<const ClockSplineArc> arcs,
    const ExactEpochQuery& query, double factor) {
    // The query goes to both interpolators as it is, with no conversion to a double in between.
    auto p = interpolate_precise_position_at_epoch_query(satellite, series.node_j2000_s, series.x_km, series.y_km,
                                                         series.z_km, factor, query);
    if (!p) return std::unexpected(std::move(p.error()));
    return state_of(*p, interpolate_fitted_clock_at_epoch_query(arcs, query));
}

ClockRelativity peph2pos_clock_relativity(const std::expected<Sp3State, error::Error>& state,
                                          const std::expected<std::array<double, 3>, error::Error>& stepped) {
    if (!state || !state->clock_s || !stepped) return ClockRelativity::unavailable();
    return ClockRelativity::term(relativity_term_s(state->position_m, *stepped));
}

double precise_accuracy_variance_m2(std::span<const double> node_j2000_s,
                                    std::span<const std::array<Sp3AccuracyValue, 3>> accuracies,
                                    std::span<const ClockNode> clock_nodes,
                                    std::span<const Sp3AccuracyValue> clock_accuracies, double gap_threshold_factor,
                                    const ExactEpochQuery& query) {
    return variance(node_j2000_s, accuracies, clock_nodes, clock_accuracies, gap_threshold_factor, query, nullptr);
}

// Adds the step to the small fraction, because adding it to a large t would round it. For t =
// 10.9995 the fraction becomes 1.0005, and the carry gives whole 11 and fraction 0.0005, so the
// fraction stays below one second.
std::pair<double, double> split_after_ephpos_step(double t) {
    const double w = std::floor(t);
    const double h = (t - w) + kEphposStepS;
    const double fh = std::floor(h);
    return {w + fh, h - fh};
}

// ---------------------------------------------------------- fitted series

FittedPreciseSatSeries::FittedPreciseSatSeries(PreciseSatSeries series)
    : series_(std::move(series)),
      clock_arcs_(fit_clock_spline_arcs(series_.clock_nodes)),
      facts_(PositionNodeFacts::of(series_.node_j2000_s.size(), std::span<const double>(series_.node_j2000_s))) {}

// facts_ was computed from these same node epochs in the constructor, so the two must stay
// matched; changing series_ alone would leave the facts describing other nodes.
std::expected<std::array<double, 3>, error::Error> FittedPreciseSatSeries::position(GnssSatelliteId satellite,
                                                                                    double whole_s, double fraction_s,
                                                                                    double factor) const {
    return interpolate_precise_position_known(satellite, series_.node_j2000_s, series_.x_km, series_.y_km,
                                              series_.z_km, facts_, whole_s, fraction_s, factor);
}

std::expected<std::array<double, 3>, error::Error> FittedPreciseSatSeries::position(GnssSatelliteId satellite,
                                                                                    const ExactEpochQuery& query,
                                                                                    double factor) const {
    return interpolate_precise_position_at_epoch_query_known(satellite, series_.node_j2000_s, series_.x_km,
                                                             series_.y_km, series_.z_km, facts_, factor, query);
}

std::expected<Sp3State, error::Error> FittedPreciseSatSeries::state(GnssSatelliteId satellite, double t,
                                                                    double factor) const {
    const double whole = std::floor(t);
    auto p = position(satellite, whole, t - whole, factor);
    if (!p) return std::unexpected(std::move(p.error()));
    return state_of(*p, interpolate_fitted_clock(clock_arcs_, t));
}

// Gives the caller's memo to both the position and the clock evaluation. The memo lives with the
// caller, not in the series, so a shared const series is not modified by queries.
std::expected<Sp3State, error::Error> FittedPreciseSatSeries::state(GnssSatelliteId satellite, double t,
                                                                    double factor,
                                                                    QueryMemo& memo) const {
    const double whole = std::floor(t);
    auto p = interpolate_precise_position_known(satellite, series_.node_j2000_s, series_.x_km, series_.y_km,
                                                series_.z_km, facts_, whole, t - whole, factor, memo.position);
    if (!p) return std::unexpected(std::move(p.error()));
    return state_of(*p, interpolate_fitted_clock(clock_arcs_, t, memo.clock));
}

std::expected<Sp3State, error::Error> FittedPreciseSatSeries::state(GnssSatelliteId satellite, double t,
                                                                    double factor,
                                                                    NodeRotationMemo& rotation) const {
    const double whole = std::floor(t);
    // Only the position uses this memo; the clock takes the plain path.
    auto p = interpolate_precise_position_known(satellite, series_.node_j2000_s, series_.x_km, series_.y_km,
                                                series_.z_km, facts_, whole, t - whole, factor, rotation);
    if (!p) return std::unexpected(std::move(p.error()));
    return state_of(*p, interpolate_fitted_clock(clock_arcs_, t));
}

std::expected<Sp3State, error::Error> FittedPreciseSatSeries::state(GnssSatelliteId satellite,
                                                                    const ExactEpochQuery& query,
                                                                    double factor) const {
    auto p = position(satellite, query, factor);
    if (!p) return std::unexpected(std::move(p.error()));
    return state_of(*p, interpolate_fitted_clock_at_epoch_query(clock_arcs_, query));
}

std::expected<std::array<double, 3>, error::Error> FittedPreciseSatSeries::position_after_step(
    GnssSatelliteId satellite, double t, double factor) const {
    const auto [whole, fraction] = split_after_ephpos_step(t);
    return position(satellite, whole, fraction, factor);
}

std::expected<std::array<double, 3>, error::Error> FittedPreciseSatSeries::position_after_step(
    GnssSatelliteId satellite, const ExactEpochQuery& query, double factor) const {
    // The step is added to the exact query, and a sum that cannot be represented becomes
    // EpochOutOfRange instead of a wrapped or rounded epoch.
    const auto stepped = query.checked_add_binary_seconds(kEphposStepS);
    if (!stepped) return std::unexpected(error::Error(error::EpochOutOfRange{}));
    return position(satellite, *stepped, factor);
}

double FittedPreciseSatSeries::variance_m2(const ExactEpochQuery& query, double factor) const {
    return variance(series_.node_j2000_s, series_.accuracies, series_.clock_nodes, series_.clock_accuracies, factor,
                    query, &facts_);
}

// ------------------------------------------------------------------ cache

struct PreciseSeriesCache::Slot {
    // Null until a series is published, then unchanged until destruction. The slot owns the
    // pointer, and deleting a null one is harmless.
    std::atomic<const FittedPreciseSatSeries*> fitted{nullptr};
    ~Slot() { delete fitted.load(std::memory_order_acquire); }
};

// Defined here, after Slot is complete, because destroying the slot array needs the full type.
PreciseSeriesCache::PreciseSeriesCache() = default;
PreciseSeriesCache::~PreciseSeriesCache() = default;

void PreciseSeriesCache::build_index(const Sp3& product) const {
    // Every epoch names nearly the same few dozen satellites: each is looked
    // up in the short sorted list rather than gathered and sorted with the
    // product's millions of repeats.
    std::vector<GnssSatelliteId> sats(product.header().satellites);
    std::sort(sats.begin(), sats.end());
    sats.erase(std::unique(sats.begin(), sats.end()), sats.end());
    for (const auto& epoch : product.raw_nodes()) {
        for (const GnssSatelliteId& satellite : epoch.satellites()) {
            // Inserting at the lower bound keeps the list sorted and free of duplicates, which the
            // lookup in fitted relies on. Satellites that have records but are not in the header
            // get a slot this way.
            const auto at = std::lower_bound(sats.begin(), sats.end(), satellite);
            if (at == sats.end() || *at != satellite) sats.insert(at, satellite);
        }
    }
    // The size must be read before the list is moved away. Slot i belongs to satellite i, and both
    // members stay fixed afterwards, so later lookups need no lock.
    slots_ = std::make_unique<Slot[]>(sats.size());
    satellites_ = std::move(sats);
}

// The index is built from the product of the first call, so a cache must be used with that one
// product. A satellite outside the index gets the shared empty series. Returned references last as
// long as the cache.
const FittedPreciseSatSeries& PreciseSeriesCache::fitted(const Sp3& product, GnssSatelliteId satellite) const {
    // Concurrent first callers wait here until the index is ready; if building throws, a later
    // call tries again.
    std::call_once(index_once_, [&] { build_index(product); });
    const auto it = std::lower_bound(satellites_.begin(), satellites_.end(), satellite);
    if (it == satellites_.end() || *it != satellite) return empty_;
    Slot& slot = slots_[static_cast<std::size_t>(it - satellites_.begin())];
    if (const FittedPreciseSatSeries* done = slot.fitted.load(std::memory_order_acquire)) return *done;
    // A caller fits a series not yet kept itself instead of waiting for
    // another that is fitting it: the fit polls its caller's interrupt
    // check, which may need a lock a waiting caller holds. Callers that fit
    // at once keep the first series made; the others are equal and dropped.
    auto made = std::make_unique<const FittedPreciseSatSeries>(gather_sp3_precise_series(product, satellite));
    const FittedPreciseSatSeries* kept = nullptr;
    // On success the slot takes ownership, hence the release. On failure kept receives the pointer
    // stored by the winner, with acquire ordering so its contents are visible, and this caller's
    // own series is freed on return.
    if (slot.fitted.compare_exchange_strong(kept, made.get(), std::memory_order_acq_rel)) return *made.release();
    return *kept;
}

std::shared_ptr<PreciseSeriesCache> new_precise_series_cache() { return std::make_shared<PreciseSeriesCache>(); }

}  // namespace veldrian_core::sp3::interp
