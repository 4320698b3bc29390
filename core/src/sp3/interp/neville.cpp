/*
 * Computes a satellite position from tabulated nodes by choosing a gap-free window around the
 * query and running Neville's scheme on x, y and z. The position functions take a double or an
 * exact epoch, with or without precomputed node facts, and converge on position_double or
 * position_exact, which run select (and through it place_window) and then evaluate_window. The
 * selection rules are written once, as templates over a probe that answers the comparisons with
 * the query. Caller-held memos save work between queries, and a remembered value is used only
 * after a test against the current one.
 */
#include "sp3/interp/neville.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "astro/math/elementary.hpp"
#include "astro/time/exact_seconds.hpp"
#include "sp3/interp/exact_point.hpp"

namespace veldrian_core::sp3::interp {

namespace {

using astro::time::exact::ExactSeconds;
using astro::time::exact::shortest_decimal_text;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The first index j in [1, n) for which `pred` holds, or n. `pred` must be
// monotone (false ... false true ... true) for the bisecting form.
template <class Pred>
std::size_t first_true_linear(std::size_t n, Pred pred) {
    // Index 0 is not tested, so for n of at least 1 the answer is at least 1 and callers can read
    // node j - 1.
    for (std::size_t j = 1; j < n; ++j) {
        if (pred(j)) return j;
    }
    return n;
}

template <class Pred>
std::size_t first_true_bisect(std::size_t n, Pred pred) {
    // Indices from 1 to lo - 1 are known false and hi is true or n, until the two meet. With n = 5
    // and the first true at 3: mid 3 is true so hi = 3, mid 2 is false so lo = 3, and 3 is
    // returned.
    std::size_t lo = 1;
    std::size_t hi = n;  // pred(hi) taken as true
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// Walks from a near guess to the boundary of a monotone predicate; a guess
// from the query's rounded double is at most a step or two away.
template <class Pred>
std::size_t first_true_from(std::size_t guess, std::size_t n, Pred pred) {
    // The clamp needs n of at least 1, which select and place_window ensure by returning early for
    // zero nodes. A true guess is walked left to the first true index, a false one right.
    std::size_t k = std::clamp<std::size_t>(guess, 1, n);
    if (k < n && pred(k)) {
        while (k > 1 && pred(k - 1)) --k;
        return k;
    }
    while (k < n && !pred(k)) ++k;
    return k;
}

// The bisection's answer taken from the previous query when it still holds:
// for a monotone predicate the first true index is the one j with pred(j)
// (or j == n) and not pred(j - 1) (or j == 1), so checking both sides of the
// remembered index gives exactly what the bisection would.
template <class Pred>
std::size_t first_true_remembered(std::size_t n, Pred pred, std::size_t& slot) {
    const std::size_t h = slot;
    // The range test must come first: a slot of 0 or above n is rejected before pred can read a
    // node, and h == n is accepted without calling pred(n), which would read past the last node.
    if (h >= 1 && h <= n && (h == n || pred(h)) && (h == 1 || !pred(h - 1))) return h;
    slot = first_true_bisect(n, pred);
    return slot;
}

// The double-precision query: the comparisons exactly as written, each
// node-plus-spacing sum rounded as doubles round it.
class DoubleProbe {
public:
    DoubleProbe(double q, double s) : q_(q), s_(s) {}
    // The spacing widens the coverage at both ends. With a first node at 0 and a spacing of 900, a
    // query at -900 is still accepted and one at -901 is before coverage.
    bool before_coverage(double t0) const { return q_ < t0 - s_; }
    bool after_coverage(double tl) const { return q_ > tl + s_; }
    // For a query exactly on a node, node_after passes over that node while node_not_before stops
    // at it.
    bool node_after(double t) const { return t > q_; }
    bool node_not_before(double t) const { return t >= q_; }
    bool beyond_spacing_before(double t) const { return q_ < t - s_; }
    bool beyond_spacing_after(double t) const { return q_ > t + s_; }
    bool within_spacing_before(double t) const { return q_ >= t - s_; }

    template <class Pred>
    std::size_t locate(std::size_t n, NodeEpochAccessor, bool sorted, Pred pred) const {
        // Over unsorted nodes the predicate need not be monotone, so only the scan from the left
        // finds its first true index.
        return sorted ? first_true_bisect(n, pred) : first_true_linear(n, pred);
    }
    double approx() const { return q_; }

private:
    double q_;
    double s_;
};

// The exact query: every comparison of the query with a node epoch, or a
// node epoch plus or minus the spacing, is exact (the node at its binary
// value, the spacing at its shortest decimal).
class ExactProbe {
public:
    ExactProbe(const ExactEpochQuery& query, double s) : point_(query), s_(s) {}

    // Unconvertible nodes: a first or last node makes the query out of
    // range; in the scans a node counts as the first not before the query;
    // in the anchor and gap rules as lying more than a spacing after it.
    bool before_coverage(double t0) const { return is(cmp(t0, -1), -1, true); }
    bool after_coverage(double tl) const { return is(cmp(tl, +1), +1, true); }
    bool node_after(double t) const { return is(cmp(t, 0), -1, true); }
    bool node_not_before(double t) const {
        const auto c = cmp(t, 0);
        return !c || *c != 1;
    }
    bool beyond_spacing_before(double t) const { return is(cmp(t, -1), -1, true); }
    bool beyond_spacing_after(double t) const { return is(cmp(t, +1), +1, true); }
    bool within_spacing_before(double t) const {
        const auto c = cmp(t, -1);
        return c && *c != -1;
    }

    template <class Pred>
    std::size_t locate(std::size_t n, NodeEpochAccessor epochs, bool sorted, Pred pred) const {
        if (!sorted) return first_true_linear(n, pred);
        // Bisect on the rounded query, then settle the last step exactly.
        const double a = point_.approx();
        // Rounding can carry the query across a node, so this index is only near the answer. It
        // also serves both predicates: for a query on a node, the first node after it lies one
        // step further right, which the exact walk covers.
        const std::size_t guess = first_true_bisect(n, [&](std::size_t j) { return epochs[j] >= a; });
        return first_true_from(guess, n, pred);
    }
    double approx() const { return point_.approx(); }
    std::optional<double> seconds_since_node(double node) const { return point_.seconds_since(node); }

private:
    static bool is(std::optional<int> c, int want, bool if_none) { return c ? *c == want : if_none; }
    // Sign of (query - node) against -s, 0 or +s.
    std::optional<int> cmp(double node, int which) const {
        // The result is the sign of query - node - which * s. With query 0, node 900 and s = 900,
        // which = -1 gives 0 - 900 + 900 = 0: the query sits on the boundary, neither before it
        // nor past it.
        if (which == 0) return point_.sign_minus(node);
        if (std::isnan(s_)) return std::nullopt;
        if (!std::isfinite(node)) return std::nullopt;
        // An infinite offset outweighs the finite difference: plus infinity leaves it negative,
        // minus infinity positive.
        if (std::isinf(s_)) return (which > 0) == (s_ > 0) ? -1 : 1;
        const double offset = which > 0 ? s_ : -s_;
        if (const auto quick = point_.quick_sign_minus(node, offset)) return quick;
        // A near-tie: the spacing's exact decimal value, formed on first need.
        if (!plus_) {
            plus_ = *ExactSeconds::from_shortest_decimal(s_);
            minus_ = plus_->negated();
        }
        return point_.sign_minus(node, offset, which > 0 ? *plus_ : *minus_);
    }

    ExactQueryPoint point_;
    double s_;
    // Filled from const methods without a lock, so a probe must stay on one thread; here each
    // lives for a single query.
    mutable std::optional<ExactSeconds> plus_;
    mutable std::optional<ExactSeconds> minus_;
};

struct Window {
    NodeRange range;
    std::size_t segment = 0;  // S - E, exact whenever it is below 11
};

// The probe's locate, or for the double probe over sorted nodes (where it
// bisects) the remembered answer when `slot` is given.
template <class Probe, class Pred>
std::size_t locate_with(const Probe& probe, std::size_t n, NodeEpochAccessor t, bool sorted, Pred pred,
                        std::size_t* slot) {
    if constexpr (std::is_same_v<Probe, DoubleProbe>) {
        if (slot != nullptr && sorted) return first_true_remembered(n, pred, *slot);
    }
    return probe.locate(n, t, sorted, pred);
}

// Anchor, gap-free segment and window. The segment is only extended ten
// nodes to the left and eleven to the right of the anchor: that changes
// neither the window nor any segment length below 11.
template <class Probe>
Window place_window(std::size_t n, NodeEpochAccessor t, const Probe& probe, double g, bool sorted,
                    PositionSelectionMemo* memo = nullptr) {
    if (n == 0) return {};
    const std::size_t j = locate_with(
        probe, n, t, sorted, [&](std::size_t k) { return probe.node_not_before(t[k]); },
        memo ? &memo->first_not_before : nullptr);
    std::size_t anchor = n - 1;
    // The anchor is normally the last node before the query, but a query near the far side of a
    // gap belongs to the nodes after it. With nodes 0, 900, 1800, 5400, a spacing of 900 and g =
    // 1350, query 1000 anchors at 900, query 4000 at 1800, and query 4600 at 5400, since 4600 >=
    // 5400 - 900. Past the last node the anchor stays there.
    if (j < n) anchor = (t[j] - t[j - 1] > g && probe.within_spacing_before(t[j])) ? j : j - 1;

    // The segment bounds depend on the anchor, the nodes and g alone.
    std::size_t e = anchor;
    std::size_t s = anchor + 1;
    // The key holds the anchor and the gap but no node data, so a memo must stay with one node
    // series.
    if (memo != nullptr && memo->segment_known && memo->anchor == anchor && memo->gap_s == g) {
        e = memo->segment_first;
        s = memo->segment_end;
    } else {
        while (e > 0 && anchor - e < kPreciseWindowNodes - 1 && t[e] - t[e - 1] <= g) --e;
        while (s < n && s - anchor < kPreciseWindowNodes && t[s] - t[s - 1] <= g) ++s;
        if (memo != nullptr) {
            memo->segment_known = true;
            memo->anchor = anchor;
            memo->gap_s = g;
            memo->segment_first = e;
            memo->segment_end = s;
        }
    }

    const std::size_t m = std::min(s - e, kPreciseWindowNodes);
    // The window starts the lead-in count before the anchor, not before the segment, and slides
    // left if it would run past the segment's end. The test on the anchor keeps the unsigned
    // subtraction from wrapping. For anchor 95 in a gap-free table of 96 nodes, e = 85 and s = 96,
    // so a start above 85 is pulled back to 85 and the window is nodes 85 to 95. Since m is at
    // most s - e, the slide cannot pass e.
    std::size_t start = anchor >= kPreciseLeadInNodes ? std::max(e, anchor - kPreciseLeadInNodes) : e;
    if (start + m > s) start = s - m;
    return {{start, start + m}, s - e};
}

template <class Probe>
std::expected<NodeRange, NodeRefusal> select(std::size_t n, NodeEpochAccessor t, const Probe& probe, double s,
                                             double factor, bool sorted, PositionSelectionMemo* memo = nullptr) {
    const NodeRefusal out_of_range{NodeRefusal::Kind::OutOfRange, 0};
    // The spacing is infinite when no two neighbouring nodes have a positive step, so a lone node
    // is refused here as out of range.
    if (!std::isfinite(s) || n == 0) return std::unexpected(out_of_range);
    if (probe.before_coverage(t[0]) || probe.after_coverage(t[n - 1])) return std::unexpected(out_of_range);
    const double g = factor * s;
    const std::size_t j = locate_with(
        probe, n, t, sorted, [&](std::size_t k) { return probe.node_after(t[k]); },
        memo ? &memo->first_after : nullptr);
    // A query inside a gap is refused only when it is more than one spacing from both edges. With
    // edges 1800 and 5400, a spacing of 900 and g = 1350, query 3000 is refused (3000 < 4500 and
    // 3000 > 2700), while 2700 goes on to the window rules.
    if (j < n && probe.beyond_spacing_before(t[j]) && t[j] - t[j - 1] > g && probe.beyond_spacing_after(t[j - 1])) {
        return std::unexpected(out_of_range);
    }
    const Window w = place_window(n, t, probe, g, sorted, memo);
    if (w.range.size() == 0) return std::unexpected(NodeRefusal{NodeRefusal::Kind::InsufficientNodes, 0});
    // A short gap-free run is refused with its own length: 7 nodes between two gaps report 7.
    // After this test the range holds exactly kPreciseWindowNodes nodes, which the fixed arrays
    // rely on.
    if (w.segment < kPreciseWindowNodes) {
        return std::unexpected(NodeRefusal{NodeRefusal::Kind::InsufficientNodes, w.segment});
    }
    return w.range;
}

std::string non_finite_position_message(GnssSatelliteId satellite, double q) {
    return satellite.token() + ": non-finite interpolated position at query " + shortest_decimal_text(q) +
           ": the selected nodes are not distinct at its precision, or the coordinates overflow";
}

// Neville's scheme on the three axes at once: x and y share packed
// arithmetic (each lane rounds exactly as the scalar scheme does) and z runs
// beside them, so the divisions of the three axes overlap.
using Pair = double __attribute__((vector_size(16)));

// Works in place on the caller's node values.
std::array<double, 3> neville3(const double* a, std::array<Pair, kPreciseWindowNodes>& xy,
                               std::array<double, kPreciseWindowNodes>& z, std::size_t n) {
    // The abscissae are node minus query, so the polynomial is evaluated at zero. After round k,
    // slot j holds the value of the polynomial through nodes j to j + k, and slot 0 ends as the
    // answer. With a = {-1, 1} and values {10, 20}: (10 * 1 - 20 * -1) / 2 = 15. Going up in j
    // lets slot j be overwritten, because later steps read only higher slots.
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t count = n - k;
        for (std::size_t j = 0; j < count; ++j) {
            const double hi = a[j + k];
            const double lo = a[j];
            const double d = hi - lo;
            const Pair hi2 = {hi, hi};
            const Pair lo2 = {lo, lo};
            const Pair d2 = {d, d};
            xy[j] = (xy[j] * hi2 - xy[j + 1] * lo2) / d2;
        }
        // z for two neighbouring j at once; each new value reads only old ones.
        std::size_t j = 0;
        // For a count of 5 the pairs cover j = 0 and 2, and the scalar line after the loop does j
        // = 4. The highest slot read, j + 2, is at most count and so still below n.
        for (; j + 1 < count; j += 2) {
            const Pair hi = {a[j + k], a[j + 1 + k]};
            const Pair lo = {a[j], a[j + 1]};
            const Pair here = {z[j], z[j + 1]};
            const Pair next = {z[j + 1], z[j + 2]};
            const Pair r = (here * hi - next * lo) / (hi - lo);
            z[j] = r[0];
            z[j + 1] = r[1];
        }
        if (j < count) z[j] = (z[j] * a[j + k] - z[j + 1] * a[j]) / (a[j + k] - a[j]);
    }
    return {xy[0][0], xy[0][1], z[0]};
}

// Rotates the window's nodes into the query epoch's Earth-fixed frame and
// evaluates each axis; dt[i] is node minus query in seconds.
std::expected<std::array<double, 3>, error::Error> evaluate_window(GnssSatelliteId satellite, NodeRange w,
                                                                   const std::array<double, kPreciseWindowNodes>& dt,
                                                                   std::span<const double> x,
                                                                   std::span<const double> y,
                                                                   std::span<const double> z, double q,
                                                                   NodeRotationMemo* rotation = nullptr) {
    std::array<Pair, kPreciseWindowNodes> xy{};
    std::array<double, kPreciseWindowNodes> zr{};
    const std::size_t m = w.size();
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t k = w.start + i;
        double c = 0.0;
        double s = 0.0;
        // Comparing bits rather than values reuses an entry only for the identical input, so 0.0
        // and -0.0 stay apart and the result equals a fresh computation.
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(dt[i]);
        if (rotation != nullptr && rotation->known[i] && rotation->offset_bits[i] == bits) {
            c = rotation->cos[i];
            s = rotation->sin[i];
        } else {
            // The Earth-fixed frame turns between epochs, so the nodes must share one frame before
            // a polynomial is put through them. A later node (dt positive) turns by a positive
            // angle about z: x = 1, y = 0 becomes (cos theta, sin theta). z is unaffected.
            const double theta = kPreciseEarthRotationRateRadS * dt[i];
            c = astro::math::cos(theta);
            s = astro::math::sin(theta);
            if (rotation != nullptr) {
                rotation->known[i] = true;
                rotation->offset_bits[i] = bits;
                rotation->cos[i] = c;
                rotation->sin[i] = s;
            }
        }
        xy[i] = Pair{x[k] * c - y[k] * s, x[k] * s + y[k] * c};
        zr[i] = z[k];
    }
    const std::array<double, 3> v = neville3(dt.data(), xy, zr, m);
    // Kilometres become metres before the finiteness test, so an overflow in this scaling is
    // caught too. Equal dt values divide by zero in neville3 and surface here as infinity or NaN.
    const std::array<double, 3> p{v[0] * 1000.0, v[1] * 1000.0, v[2] * 1000.0};
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
        return std::unexpected(error::Error::invalid_input(non_finite_position_message(satellite, q)));
    }
    return p;
}

error::Error not_increasing() {
    return error::Error::invalid_input("SP3 interpolation epochs must be strictly increasing");
}

std::expected<std::array<double, 3>, error::Error> position_double(
    GnssSatelliteId satellite, std::span<const double> t, std::span<const double> x, std::span<const double> y,
    std::span<const double> z, const PositionNodeFacts* facts, double whole, double fraction, double factor,
    PositionSelectionMemo* memo = nullptr, NodeRotationMemo* rotation = nullptr) {
    const double q = whole + fraction;
    if (!std::isfinite(q)) return std::unexpected(error::Error::invalid_input("query_j2000_s not finite"));
    const std::size_t n = t.size();
    if (n == 0) return std::unexpected(error::Error(error::UnknownSatellite{satellite}));
    // Supplied facts save two passes over the nodes but must describe exactly these nodes: select
    // is told they are sorted and bisects on that word, which is why the next line refuses
    // anything else.
    const PositionNodeFacts f = facts ? *facts : PositionNodeFacts::of(n, t);
    if (!f.strictly_increasing) return std::unexpected(not_increasing());
    const DoubleProbe probe(q, f.nominal_spacing_s);
    auto range = select(n, t, probe, f.nominal_spacing_s, factor, true, memo);
    if (!range) return std::unexpected(node_refusal_error(satellite, range.error()));
    std::array<double, kPreciseWindowNodes> dt{};
    // Subtracting whole first keeps a fraction that q may have rounded away. With whole =
    // 800000000 and fraction = 1e-9, q is just 800000000, as doubles there are about 1.2e-7 apart;
    // a node at 800000000 still gets dt = -1e-9.
    for (std::size_t i = 0; i < range->size(); ++i) dt[i] = (t[range->start + i] - whole) - fraction;
    return evaluate_window(satellite, *range, dt, x, y, z, q, rotation);
}

std::expected<std::array<double, 3>, error::Error> position_exact(
    GnssSatelliteId satellite, std::span<const double> t, std::span<const double> x, std::span<const double> y,
    std::span<const double> z, const PositionNodeFacts* facts, double factor, const ExactEpochQuery& query) {
    const std::size_t n = t.size();
    if (n == 0) return std::unexpected(error::Error(error::UnknownSatellite{satellite}));
    const PositionNodeFacts f = facts ? *facts : PositionNodeFacts::of(n, t);
    if (!f.strictly_increasing) return std::unexpected(not_increasing());
    const ExactProbe probe(query, f.nominal_spacing_s);
    auto range = select(n, t, probe, f.nominal_spacing_s, factor, true);
    if (!range) return std::unexpected(node_refusal_error(satellite, range.error()));
    std::array<double, kPreciseWindowNodes> dt{};
    for (std::size_t i = 0; i < range->size(); ++i) {
        const auto since = probe.seconds_since_node(t[range->start + i]);
        if (!since) return std::unexpected(error::Error(error::EpochOutOfRange{}));
        // The probe gives query minus node, while evaluate_window expects node minus query.
        dt[i] = -*since;
    }
    return evaluate_window(satellite, *range, dt, x, y, z, probe.approx());
}

}  // namespace

error::Error node_refusal_error(GnssSatelliteId satellite, const NodeRefusal& refusal) {
    if (refusal.kind == NodeRefusal::Kind::OutOfRange) return error::EpochOutOfRange{};
    return error::InsufficientPreciseNodes{satellite, refusal.available, kPreciseWindowNodes};
}

double nominal_spacing_s(std::size_t node_count, NodeEpochAccessor epochs) noexcept {
    double best = kInf;
    for (std::size_t i = 1; i < node_count; ++i) {
        const double d = epochs[i] - epochs[i - 1];
        // Zero, negative and NaN steps fail the test and are skipped. Epochs 0, 900, 900, 2700
        // have steps 900, 0 and 1800, giving 900, so a missing node does not widen the spacing
        // while one regular step remains.
        if (d > 0.0 && d < best) best = d;
    }
    return best;
}

bool strictly_increasing(std::size_t node_count, NodeEpochAccessor epochs) noexcept {
    for (std::size_t i = 1; i < node_count; ++i) {
        // Written as a negation so that a NaN epoch also counts as not increasing.
        if (!(epochs[i] > epochs[i - 1])) return false;
    }
    return true;
}

PositionNodeFacts PositionNodeFacts::of(std::size_t node_count, NodeEpochAccessor epochs) noexcept {
    // The interp:: prefix is needed because the struct's own fields of the same names hide the
    // functions here.
    return {interp::nominal_spacing_s(node_count, epochs), interp::strictly_increasing(node_count, epochs)};
}

std::expected<NodeRange, NodeRefusal> select_position_nodes(std::size_t node_count, NodeEpochAccessor epochs,
                                                            double query_j2000_s, double gap_threshold_factor) {
    const double s = nominal_spacing_s(node_count, epochs);
    // Passing false asks for the linear scan, so unordered nodes are accepted here, whereas the
    // position functions refuse them.
    return select(node_count, epochs, DoubleProbe(query_j2000_s, s), s, gap_threshold_factor, false);
}

std::expected<NodeRange, NodeRefusal> select_position_nodes_at_epoch_query(std::size_t node_count,
                                                                           NodeEpochAccessor epochs,
                                                                           const ExactEpochQuery& query,
                                                                           double gap_threshold_factor) {
    const double s = nominal_spacing_s(node_count, epochs);
    return select(node_count, epochs, ExactProbe(query, s), s, gap_threshold_factor, false);
}

std::expected<NodeRange, NodeRefusal> select_position_nodes_known(std::size_t node_count, NodeEpochAccessor epochs,
                                                                  const PositionNodeFacts& facts,
                                                                  double query_j2000_s, double gap_threshold_factor) {
    const double s = facts.nominal_spacing_s;
    return select(node_count, epochs, DoubleProbe(query_j2000_s, s), s, gap_threshold_factor,
                  facts.strictly_increasing && !std::isnan(query_j2000_s));
}

std::expected<NodeRange, NodeRefusal> select_position_nodes_at_epoch_query_known(
    std::size_t node_count, NodeEpochAccessor epochs, const PositionNodeFacts& facts, const ExactEpochQuery& query,
    double gap_threshold_factor) {
    const double s = facts.nominal_spacing_s;
    return select(node_count, epochs, ExactProbe(query, s), s, gap_threshold_factor, facts.strictly_increasing);
}

NodeRange neville_window(std::size_t node_count, NodeEpochAccessor epochs, double nominal_spacing_s,
                         double gap_threshold_factor, double query_j2000_s) {
    const DoubleProbe probe(query_j2000_s, nominal_spacing_s);
    // Goes straight to placement, without select's coverage, gap and length refusals, so the
    // window can be empty or shorter than kPreciseWindowNodes and callers must check its size.
    return place_window(node_count, epochs, probe, gap_threshold_factor * nominal_spacing_s, false).range;
}

NodeRange neville_window_at_epoch_query(std::size_t node_count, const ExactEpochQuery& query,
                                        NodeEpochAccessor epochs, double nominal_spacing_s,
                                        double gap_threshold_factor) {
    const ExactProbe probe(query, nominal_spacing_s);
    return place_window(node_count, epochs, probe, gap_threshold_factor * nominal_spacing_s, false).range;
}

double neville(std::span<const double> abscissae, std::span<const double> values) {
    // Evaluates at zero, so abscissae must be given relative to the query, distinct, and at least
    // as many as the values used. Values beyond kPreciseWindowNodes are ignored, and no values
    // give 0.0.
    std::array<double, kPreciseWindowNodes> p{};
    const std::size_t n = std::min(values.size(), kPreciseWindowNodes);
    if (n == 0) return 0.0;
    std::copy_n(values.begin(), n, p.begin());
    for (std::size_t k = 1; k < n; ++k) {
        for (std::size_t j = 0; j + k < n; ++j) {
            p[j] = (p[j] * abscissae[j + k] - p[j + 1] * abscissae[j]) / (abscissae[j + k] - abscissae[j]);
        }
    }
    return p[0];
}

std::optional<std::strong_ordering> query_minus_node_cmp(const ExactEpochQuery& query, double node_j2000_s,
                                                         double offset_s) {
    return query.compare_interval_binary_j2000_seconds(node_j2000_s, offset_s);
}

std::expected<std::array<double, 3>, error::Error> interpolate_precise_position(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, double whole_s, double fraction_s,
    double gap_threshold_factor) {
    return position_double(satellite, node_j2000_s, x_km, y_km, z_km, nullptr, whole_s, fraction_s,
                           gap_threshold_factor);
}

std::expected<std::array<double, 3>, error::Error> interpolate_precise_position_at_epoch_query(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, double gap_threshold_factor,
    const ExactEpochQuery& query) {
    return position_exact(satellite, node_j2000_s, x_km, y_km, z_km, nullptr, gap_threshold_factor, query);
}

std::expected<std::array<double, 3>, error::Error> interpolate_precise_position_known(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, const PositionNodeFacts& facts, double whole_s,
    double fraction_s, double gap_threshold_factor) {
    return position_double(satellite, node_j2000_s, x_km, y_km, z_km, &facts, whole_s, fraction_s,
                           gap_threshold_factor);
}

std::expected<std::array<double, 3>, error::Error> interpolate_precise_position_at_epoch_query_known(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, const PositionNodeFacts& facts,
    double gap_threshold_factor, const ExactEpochQuery& query) {
    return position_exact(satellite, node_j2000_s, x_km, y_km, z_km, &facts, gap_threshold_factor, query);
}

std::expected<std::array<double, 3>, error::Error> interpolate_precise_position_known(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, const PositionNodeFacts& facts, double whole_s,
    double fraction_s, double gap_threshold_factor, PositionSelectionMemo& memo) {
    // This memo pays off over successive queries of one satellite, where anchor and segment seldom
    // change.
    return position_double(satellite, node_j2000_s, x_km, y_km, z_km, &facts, whole_s, fraction_s,
                           gap_threshold_factor, &memo);
}

std::expected<std::array<double, 3>, error::Error> interpolate_precise_position_known(
    GnssSatelliteId satellite, std::span<const double> node_j2000_s, std::span<const double> x_km,
    std::span<const double> y_km, std::span<const double> z_km, const PositionNodeFacts& facts, double whole_s,
    double fraction_s, double gap_threshold_factor, NodeRotationMemo& rotation) {
    // Rotations depend on the node offsets alone, so this memo can be shared by satellites with
    // the same node epochs queried at one instant: the first fills the entries and the others
    // reuse them.
    return position_double(satellite, node_j2000_s, x_km, y_km, z_km, &facts, whole_s, fraction_s,
                           gap_threshold_factor, nullptr, &rotation);
}

}  // namespace veldrian_core::sp3::interp
