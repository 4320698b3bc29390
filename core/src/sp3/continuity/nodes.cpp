#include "sp3/continuity/nodes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "sp3/interp/neville.hpp"
#include "sp3/interp/series.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::sp3::continuity {

namespace {

constexpr std::size_t kStencil = interp::kPreciseWindowNodes;
constexpr std::size_t kLeadIn = interp::kPreciseLeadInNodes;

// Key whose integer order is the IEEE total order of the doubles.
std::int64_t total_key(double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

}  // namespace

NodeArcs::NodeArcs(std::span<const double> epochs, double gap_threshold_factor) {
    const std::size_t m = epochs.size();
    h_ = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < m; ++i) {
        const double d = epochs[i] - epochs[i - 1];
        if (d > 0.0 && d < h_) h_ = d;
    }
    gap_ = gap_threshold_factor * h_;
    arc_first_.resize(m);
    arc_end_.resize(m);
    std::size_t first = 0;
    for (std::size_t i = 0; i <= m; ++i) {
        // An arc ends where the spacing to the previous node exceeds the
        // threshold; an equal spacing does not split.
        const bool ends = i == m || (i > first && !(epochs[i] - epochs[i - 1] <= gap_));
        if (!ends) continue;
        for (std::size_t k = first; k < i; ++k) {
            arc_first_[k] = first;
            arc_end_[k] = i;
        }
        first = i;
    }
}

std::optional<std::size_t> NodeArcs::stencil_start(std::span<const double> e, double t) const {
    const std::size_t m = e.size();
    if (m == 0 || !std::isfinite(h_)) return std::nullopt;
    if (t < e[0] - h_ || t > e[m - 1] + h_) return std::nullopt;
    const double* base = e.data();
    // First index from 1 on whose epoch is later than t: a query more than
    // one spacing inside a gap is served by neither side.
    const std::size_t j = static_cast<std::size_t>(std::upper_bound(base + 1, base + m, t) - base);
    if (j < m && t < e[j] - h_ && e[j] - e[j - 1] > gap_ && t > e[j - 1] + h_) return std::nullopt;
    const std::size_t u = static_cast<std::size_t>(std::lower_bound(base + 1, base + m, t) - base);
    std::size_t anchor = m - 1;
    if (u < m) anchor = (e[u] - e[u - 1] > gap_ && t >= e[u] - h_) ? u : u - 1;
    const std::size_t s = arc_first_[anchor];
    const std::size_t g = arc_end_[anchor];
    if (g - s < kStencil) return std::nullopt;
    std::size_t start = std::max(anchor >= kLeadIn ? anchor - kLeadIn : 0, s);
    if (start + kStencil > g) start = g - kStencil;
    return start;
}

InterpolationNodes::InterpolationNodes(std::map<id::GnssSatelliteId, std::vector<double>> node_epochs,
                                       double gap_threshold_factor)
    : node_epochs_(std::move(node_epochs)), gap_threshold_factor_(gap_threshold_factor) {
    for (const auto& [satellite, epochs] : node_epochs_) arcs_.emplace(satellite, NodeArcs(epochs, gap_threshold_factor_));
}

InterpolationNodes InterpolationNodes::for_sp3(const Sp3& product) {
    std::set<id::GnssSatelliteId> satellites;
    for (const auto& epoch : product.raw_nodes()) {
        for (const id::GnssSatelliteId& s : epoch.satellites()) satellites.insert(s);
    }
    std::map<id::GnssSatelliteId, std::vector<double>> nodes;
    for (const id::GnssSatelliteId& s : satellites) {
        nodes.emplace(s, interp::gather_sp3_precise_series(product, s).node_j2000_s);
    }
    return InterpolationNodes(std::move(nodes), product.gap_threshold_factor());
}

std::vector<double> InterpolationNodes::selected_nodes(id::GnssSatelliteId satellite, double from,
                                                       double through) const {
    const auto found = node_epochs_.find(satellite);
    if (found == node_epochs_.end()) return {};
    const std::vector<double>& e = found->second;
    const NodeArcs& arcs = arcs_.at(satellite);
    const double h = arcs.spacing_s();

    // Every distinct stencil of the window is met at one of these probes:
    // the ends, each node and its two one-spacing neighbours inside the
    // window, and the midpoints between consecutive probes. Only nodes near
    // the window can place a probe inside it, so those are found by
    // bisection and tested exactly.
    std::vector<double> probes{from, through};
    if (std::isfinite(h) && !e.empty()) {
        const auto lo = std::lower_bound(e.begin(), e.end(), from - 2.0 * h);
        const auto hi = std::upper_bound(lo, e.end(), through + 2.0 * h);
        for (auto it = lo; it != hi; ++it) {
            for (const double p : {*it - h, *it, *it + h}) {
                if (p > from && p < through) probes.push_back(p);
            }
        }
    }
    std::sort(probes.begin(), probes.end(), [](double a, double b) { return total_key(a) < total_key(b); });
    probes.erase(std::unique(probes.begin(), probes.end(),
                             [](double a, double b) { return total_key(a) == total_key(b); }),
                 probes.end());
    const std::size_t sorted = probes.size();
    for (std::size_t i = 1; i < sorted; ++i) {
        const double a = probes[i - 1];
        const double b = probes[i];
        probes.push_back(a + (b - a) * 0.5);
    }

    std::vector<bool> chosen(e.size(), false);
    for (const double p : probes) {
        const double whole = std::trunc(p);
        const double t = whole + (p - whole);
        if (const auto start = arcs.stencil_start(e, t)) {
            for (std::size_t k = *start; k < *start + kStencil; ++k) chosen[k] = true;
        }
    }
    std::vector<double> out;
    for (std::size_t k = 0; k < e.size(); ++k) {
        if (chosen[k]) out.push_back(e[k]);
    }
    return out;
}

}  // namespace veldrian_core::sp3::continuity
