/*
 * Fits piecewise cubics to clock nodes and evaluates them at a requested time, taking microseconds
 * in and giving seconds out. Fitting cuts the node list into arcs, solves for a slope at the nodes
 * of each arc, and turns those slopes into power coefficients per interval. Evaluation picks the
 * first arc that contains the time, or else the nearest arc with two or more nodes, then finds the
 * interval and sums its cubic. The evaluators differ in how they compare times: on doubles, on an
 * exact epoch query, or on doubles with a remembered interval.
 */
#include "sp3/interp/clock_arcs.hpp"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "astro/time/exact_seconds.hpp"
#include "sp3/interp/exact_point.hpp"

namespace veldrian_core::sp3::interp {

namespace {

using astro::time::exact::compare_exact;
using astro::time::exact::ExactSeconds;

constexpr double kMicrosecondToSecond = 1e-6;

// The interval [e[i], e[i+1]) holding t, for e.front() <= t < e.back().
std::size_t interval_start(std::span<const double> e, double t) {
    std::size_t lo = 0;
    std::size_t hi = e.size() - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (e[mid] <= t) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The node derivatives of the single parabola through three nodes: a dense
// 3 x 3 elimination with partial pivoting (a row becomes pivot only when
// strictly larger in magnitude).
std::array<double, 3> parabola_slopes(double h0, double h1, double d0, double d1) {
    // The outer rows say that a parabola's secant slope is the mean of its two end slopes; the
    // middle row makes the second derivative continuous. For x squared at 0, 1, 3 the inputs are h
    // 1, 2 and d 1, 4, the right side is 2, 18, 8, and the slopes come out as 0, 2, 6.
    double a[3][3] = {{1.0, 1.0, 0.0}, {h1, 2.0 * (h0 + h1), h0}, {0.0, 1.0, 1.0}};
    double b[3] = {2.0 * d0, 3.0 * (h1 * d0 + h0 * d1), 2.0 * d1};
    for (int k = 0; k < 3; ++k) {
        int p = k;
        for (int r = k + 1; r < 3; ++r) {
            if (std::fabs(a[r][k]) > std::fabs(a[p][k])) p = r;
        }
        if (p != k) {
            for (int c = 0; c < 3; ++c) std::swap(a[k][c], a[p][c]);
            std::swap(b[k], b[p]);
        }
        for (int r = k + 1; r < 3; ++r) {
            const double f = a[r][k] / a[k][k];
            for (int c = k; c < 3; ++c) a[r][c] -= f * a[k][c];
            b[r] -= f * b[k];
        }
    }
    std::array<double, 3> m{};
    for (int k = 2; k >= 0; --k) {
        double sum = b[k];
        for (int c = k + 1; c < 3; ++c) sum -= a[k][c] * m[c];
        m[k] = sum / a[k][k];
    }
    return m;
}

// Solves the tridiagonal system in place (b becomes the solution) by
// elimination with partial pivoting over the band: a row stays pivot when
// its diagonal is at least the next row's sub-diagonal in magnitude,
// otherwise the rows swap and fill a second super-diagonal (kept in dl).
void solve_tridiagonal(std::vector<double>& dl, std::vector<double>& d, std::vector<double>& du,
                       std::vector<double>& b) {
    const std::size_t n = d.size();
    // Eliminates the sub-diagonal entry below row i. With fill set, dl[i] is reused for the pivot
    // row's second super-diagonal: zero without a swap, the next row's du after one.
    auto step = [&](std::size_t i, bool fill) {
        if (std::fabs(d[i]) >= std::fabs(dl[i])) {
            const double fact = dl[i] / d[i];
            d[i + 1] -= fact * du[i];
            b[i + 1] -= fact * b[i];
            if (fill) dl[i] = 0.0;
        } else {
            const double fact = d[i] / dl[i];
            d[i] = dl[i];
            const double temp = d[i + 1];
            d[i + 1] = du[i] - fact * temp;
            // Only rows with a further row below the next one have a du[i + 1]; the last step
            // passes fill as false because that index would be past the end of du.
            if (fill) {
                dl[i] = du[i + 1];
                du[i + 1] = -fact * dl[i];
            }
            du[i] = temp;
            const double bt = b[i];
            b[i] = b[i + 1];
            b[i + 1] = bt - fact * b[i + 1];
        }
    };
    for (std::size_t i = 0; i + 2 < n; ++i) step(i, true);
    if (n > 1) step(n - 2, false);
    b[n - 1] /= d[n - 1];
    if (n > 1) b[n - 2] = (b[n - 2] - du[n - 2] * b[n - 1]) / d[n - 2];
    // Back substitution from the third-last unknown upwards; each row needs the two solutions
    // after it, which is why the last two are solved separately first.
    for (std::size_t k = n - 2; k-- > 0;) {
        b[k] = (b[k] - du[k] * b[k + 1] - dl[k] * b[k + 2]) / d[k];
    }
}

// Returns the derivative at each node, in microseconds per second. Two nodes give a straight line
// and three a single parabola, since the end conditions below need at least four nodes to stay
// independent. From four nodes on, a tridiagonal system ties each slope to its neighbours.
std::vector<double> node_slopes(std::span<const ClockNode> nodes, const std::vector<double>& h,
                                const std::vector<double>& delta) {
    const std::size_t n = nodes.size();
    if (n == 2) return {delta[0], delta[0]};
    if (n == 3) {
        const auto m = parabola_slopes(h[0], h[1], delta[0], delta[1]);
        return {m[0], m[1], m[2]};
    }
    std::vector<double> dl(n - 1);
    std::vector<double> d(n);
    std::vector<double> du(n - 1);
    std::vector<double> b(n);
    // First end condition: the third derivative is continuous across the second node, so the first
    // two intervals share one cubic. The last row does the same for the last two intervals.
    const double d0 = nodes[2].epoch_j2000_s - nodes[0].epoch_j2000_s;
    d[0] = h[1];
    du[0] = d0;
    b[0] = ((2.0 * d0 + h[0]) * h[1] * delta[0] + h[0] * h[0] * delta[1]) / d0;
    // Each interior row makes the second derivative continuous at node i. With equal spacing it
    // reduces to m[i-1] + 4 m[i] + m[i+1] = 3 (delta[i-1] + delta[i]).
    for (std::size_t i = 1; i + 1 < n; ++i) {
        dl[i - 1] = h[i];
        d[i] = 2.0 * (h[i - 1] + h[i]);
        du[i] = h[i - 1];
        b[i] = 3.0 * (h[i] * delta[i - 1] + h[i - 1] * delta[i]);
    }
    const double e = nodes[n - 1].epoch_j2000_s - nodes[n - 3].epoch_j2000_s;
    dl[n - 2] = e;
    d[n - 1] = h[n - 3];
    b[n - 1] = (h[n - 2] * h[n - 2] * delta[n - 3] + (2.0 * e + h[n - 2]) * h[n - 3] * delta[n - 2]) / e;
    solve_tridiagonal(dl, d, du, b);
    return b;
}

// Here tau is seconds from the left node of interval i, and may be negative or longer than the
// interval when extrapolating. c[3] is the constant term and c[0] the cubic one.
double cubic_seconds(const ClockArcView& arc, std::size_t i, double tau) {
    const double tau2 = tau * tau;
    double v = 0.0;
    v += arc.c[3][i];
    v += arc.c[2][i] * tau;
    v += arc.c[1][i] * tau2;
    v += arc.c[0][i] * tau * tau2;
    return v * kMicrosecondToSecond;
}

}  // namespace

// Neighbouring epochs must differ, because each step h is a divisor. With fewer than two nodes the
// arc keeps its epochs but has no coefficients, and the evaluators give no value from it.
ClockSplineArc ClockSplineArc::from_nodes(std::span<const ClockNode> nodes) {
    ClockSplineArc arc;
    const std::size_t n = nodes.size();
    arc.epochs_j2000_s.reserve(n);
    for (const ClockNode& node : nodes) arc.epochs_j2000_s.push_back(node.epoch_j2000_s);
    if (n < 2) return arc;
    std::vector<double> h(n - 1);
    std::vector<double> delta(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = nodes[i + 1].epoch_j2000_s - nodes[i].epoch_j2000_s;
        delta[i] = (nodes[i + 1].clock_us - nodes[i].clock_us) / h[i];
    }
    const std::vector<double> m = node_slopes(nodes, h, delta);
    arc.c0.resize(n - 1);
    arc.c1.resize(n - 1);
    arc.c2.resize(n - 1);
    arc.c3.resize(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Converts end values and slopes to powers of tau. For x cubed on 0 to 2, h = 2, delta = 4
        // and the slopes are 0 and 12, so w = 2, c1 = 4 / 2 - 2 = 0 and c0 = 2 / 2 = 1.
        const double w = (m[i] + m[i + 1] - 2.0 * delta[i]) / h[i];
        arc.c3[i] = nodes[i].clock_us;
        arc.c2[i] = m[i];
        arc.c1[i] = (delta[i] - m[i]) / h[i] - w;
        arc.c0[i] = w / h[i];
    }
    return arc;
}

// A node with event 1 opens a new arc and belongs to that arc alone, so no cubic spans the step
// before it. Five nodes with the event at index 2 give arcs of two and three nodes. The event of
// node 0 has no effect, as an arc starts there anyway.
std::vector<ClockSplineArc> fit_clock_spline_arcs(std::span<const ClockNode> nodes) {
    std::vector<ClockSplineArc> arcs;
    if (nodes.empty()) return arcs;
    std::size_t a = 0;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (nodes[i].event == 1) {
            arcs.push_back(ClockSplineArc::from_nodes(nodes.subspan(a, i - a)));
            a = i;
        }
    }
    arcs.push_back(ClockSplineArc::from_nodes(nodes.subspan(a)));
    return arcs;
}

// The array is passed as an untyped context that the lambda casts back, so it must stay alive and
// in place while the views are used.
ClockArcViews::ClockArcViews(std::span<const ClockSplineArc> arcs) noexcept
    : ClockArcViews(arcs.size(), arcs.data(), [](const void* context, std::size_t j) {
          return static_cast<const ClockSplineArc*>(context)[j].view();
      }) {}

std::optional<double> interpolate_fitted_clock(const ClockArcViews& arcs, double t) {
    std::optional<ClockArcView> chosen;
    for (std::size_t j = 0; j < arcs.size(); ++j) {
        const ClockArcView arc = arcs[j];
        // Both ends are inclusive. A time exactly on a one-node arc selects that arc and ends the
        // search, and the result is then absent.
        if (!arc.epochs_j2000_s.empty() && arc.epochs_j2000_s.front() <= t && t <= arc.epochs_j2000_s.back()) {
            chosen = arc;
            break;
        }
    }
    if (!chosen) {
        double best = 0.0;
        for (std::size_t j = 0; j < arcs.size(); ++j) {
            const ClockArcView arc = arcs[j];
            if (arc.epochs_j2000_s.size() < 2) continue;
            const double first = arc.epochs_j2000_s.front();
            const double distance = t < first ? first - t : t - arc.epochs_j2000_s.back();
            // The strict comparison lets the earlier arc win a tie. Between an arc ending at 900
            // and one starting at 1800, t = 1200 extrapolates the first (300 against 600), and so
            // does t = 1350.
            if (!chosen || distance < best) {
                chosen = arc;
                best = distance;
            }
        }
    }
    if (!chosen || chosen->epochs_j2000_s.size() < 2) return std::nullopt;
    // NaN fails the containment tests and falls through to the first arc with two nodes, so it
    // returns NaN if such an arc exists and nothing otherwise.
    if (std::isnan(t)) return t;
    const std::span<const double> e = chosen->epochs_j2000_s;
    const std::size_t n = e.size();
    std::size_t i = 0;
    if (t < e.front()) {
        i = 0;
    } else if (t >= e.back()) {
        i = n - 2;
    } else {
        i = interval_start(e, t);
    }
    return cubic_seconds(*chosen, i, t - e[i]);
}

// Follows the same arc and interval choice as the double version, but decides each comparison on
// the exact query. A non-finite epoch met on the way makes the whole result absent.
std::optional<double> interpolate_fitted_clock_at_epoch_query(const ClockArcViews& arcs,
                                                              const ExactEpochQuery& query) {
    const ExactQueryPoint point(query);
    const ExactSeconds& q = point.exact();
    // Sign of (query - epoch); none for a non-finite epoch.
    auto sign_since = [&](double epoch) { return point.sign_minus(epoch); };
    std::optional<ClockArcView> chosen;
    for (std::size_t j = 0; j < arcs.size(); ++j) {
        const ClockArcView arc = arcs[j];
        if (arc.epochs_j2000_s.empty()) continue;
        const auto after_first = sign_since(arc.epochs_j2000_s.front());
        const auto before_last = sign_since(arc.epochs_j2000_s.back());
        if (!after_first || !before_last) return std::nullopt;
        if (*after_first >= 0 && *before_last <= 0) {
            chosen = arc;
            break;
        }
    }
    if (!chosen) {
        ExactSeconds best;
        for (std::size_t j = 0; j < arcs.size(); ++j) {
            const ClockArcView arc = arcs[j];
            if (arc.epochs_j2000_s.size() < 2) continue;
            const auto before = sign_since(arc.epochs_j2000_s.front());
            if (!before) return std::nullopt;
            const double boundary = *before < 0 ? arc.epochs_j2000_s.front() : arc.epochs_j2000_s.back();
            const auto b = ExactSeconds::from_f64(boundary);
            if (!b) return std::nullopt;
            ExactSeconds distance = ExactSeconds::sub(q, *b);
            // Dropping the sign turns the difference into a magnitude, so distances before and
            // after an arc compare alike.
            distance.negative = false;
            if (!chosen || compare_exact(distance, best) < 0) {
                chosen = arc;
                best = std::move(distance);
            }
        }
    }
    if (!chosen || chosen->epochs_j2000_s.size() < 2) return std::nullopt;
    const std::span<const double> e = chosen->epochs_j2000_s;
    const std::size_t n = e.size();
    const auto first = sign_since(e.front());
    const auto last = sign_since(e.back());
    if (!first || !last) return std::nullopt;
    std::size_t i = 0;
    if (*first < 0) {
        i = 0;
    } else if (*last >= 0) {
        i = n - 2;
    } else {
        // Same bisection as interval_start, repeated here because each comparison is exact and can
        // fail.
        std::size_t lo = 0;
        std::size_t hi = n - 1;
        while (hi - lo > 1) {
            const std::size_t mid = (lo + hi) / 2;
            const auto c = sign_since(e[mid]);
            if (!c) return std::nullopt;
            if (*c >= 0) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        i = lo;
    }
    const auto tau = point.seconds_since(e[i]);
    if (!tau) return std::nullopt;
    return cubic_seconds(*chosen, i, *tau);
}

std::optional<double> interpolate_fitted_clock(std::span<const ClockSplineArc> arcs, double t) {
    return interpolate_fitted_clock(ClockArcViews(arcs), t);
}

// Gives the value of the overload without a memo, but can skip the bisection when successive times
// fall in the same interval. The memo knows its arc by address, so it must be used with one
// unchanged arc array. It holds one arc at a time, and times outside the arc's nodes leave it
// untouched.
std::optional<double> interpolate_fitted_clock(std::span<const ClockSplineArc> arcs, double t,
                                               ClockIntervalMemo& memo) {
    const ClockSplineArc* chosen = nullptr;
    for (const ClockSplineArc& arc : arcs) {
        const std::vector<double>& e = arc.epochs_j2000_s;
        if (!e.empty() && e.front() <= t && t <= e.back()) {
            chosen = &arc;
            break;
        }
    }
    if (chosen == nullptr) {
        double best = 0.0;
        for (const ClockSplineArc& arc : arcs) {
            const std::vector<double>& e = arc.epochs_j2000_s;
            if (e.size() < 2) continue;
            const double first = e.front();
            const double distance = t < first ? first - t : t - e.back();
            if (chosen == nullptr || distance < best) {
                chosen = &arc;
                best = distance;
            }
        }
    }
    if (chosen == nullptr || chosen->epochs_j2000_s.size() < 2) return std::nullopt;
    if (std::isnan(t)) return t;
    const std::vector<double>& e = chosen->epochs_j2000_s;
    const std::size_t n = e.size();
    std::size_t i = 0;
    if (t < e.front()) {
        i = 0;
    } else if (t >= e.back()) {
        i = n - 2;
    } else if (memo.arc == chosen && memo.ordered && memo.interval + 1 < n && e[memo.interval] <= t &&
               t < e[memo.interval + 1]) {
        // Ordered epochs: the nodes at or before t are a prefix, and the
        // bisection below ends on its last one, which this interval starts.
        i = memo.interval;
    } else {
        i = interval_start(e, t);
        // The order scan covers all nodes, so it runs only when the arc changes. An unordered arc
        // is bisected on every call, which keeps the result equal to that of the other overload.
        if (memo.arc != chosen) {
            memo.arc = chosen;
            memo.ordered = true;
            for (std::size_t k = 1; k < n; ++k) {
                // Written as a negated test so that a NaN epoch also counts as unordered.
                if (!(e[k - 1] <= e[k])) {
                    memo.ordered = false;
                    break;
                }
            }
        }
        memo.interval = i;
    }
    return cubic_seconds(chosen->view(), i, t - e[i]);
}

std::optional<double> interpolate_fitted_clock_at_epoch_query(std::span<const ClockSplineArc> arcs,
                                                              const ExactEpochQuery& query) {
    return interpolate_fitted_clock_at_epoch_query(ClockArcViews(arcs), query);
}

}  // namespace veldrian_core::sp3::interp
