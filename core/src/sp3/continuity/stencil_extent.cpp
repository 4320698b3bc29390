/*
 * Computes one reach in seconds that covers a satellite's widest stencil on either side of a
 * query. It starts from the header interval, then groups node epochs by satellite, splits them
 * into arcs at large gaps and raises the reach where real spacing is wider.
 */
#include "sp3/continuity/stencil_extent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "sp3/interp/neville.hpp"
#include "sp3/sp3.hpp"

namespace veldrian_core::sp3::continuity {

std::expected<StencilExtent, error::Error> StencilExtent::for_sp3(const Sp3& product) {
    const double interval = product.header().epoch_interval_s;
    // Written as a negated conjunction so that NaN is refused along with zero, negative and
    // infinite intervals.
    if (!(std::isfinite(interval) && interval > 0.0)) {
        return std::unexpected(
            error::Error::invalid_input("SP3 stencil extent requires a positive finite epoch interval"));
    }
    const std::vector<double> epochs = product.epochs_j2000_seconds();
    if (epochs.empty() || !std::isfinite(epochs.front())) {
        return std::unexpected(
            error::Error::invalid_input("SP3 stencil extent requires at least one representable epoch"));
    }
    constexpr std::size_t kStencil = interp::kPreciseWindowNodes;
    // The floor for the result: at a 900 s interval it is 9900 s, even if no satellite has a full
    // stencil.
    double extent = static_cast<double>(kStencil) * interval;

    // Whole-second node epochs per satellite, in file order.
    std::map<id::GnssSatelliteId, std::vector<double>> nodes;
    const auto& raw = product.raw_nodes();
    const std::size_t count = std::min(epochs.size(), raw.size());
    for (std::size_t i = 0; i < count; ++i) {
        const double t = std::floor(epochs[i]);
        for (const id::GnssSatelliteId& s : raw[i].satellites()) nodes[s].push_back(t);
    }
    const double factor = product.gap_threshold_factor();
    for (const auto& [satellite, t] : nodes) {
        double h = std::numeric_limits<double>::infinity();
        for (std::size_t i = 1; i < t.size(); ++i) {
            const double d = t[i] - t[i - 1];
            if (d > 0.0 && d < h) h = d;
        }
        // No positive spacing, as with a single node, so this satellite adds nothing.
        if (!std::isfinite(h)) continue;
        const double gap = factor * h;
        double widest = 0.0;
        std::size_t arc_start = 0;
        for (std::size_t i = 0; i <= t.size(); ++i) {
            // The end test comes first, so t[i] is never read past the last node; i > arc_start
            // keeps t[i - 1] valid at i = 0.
            const bool arc_ends = i == t.size() || (i > arc_start && t[i] - t[i - 1] > gap);
            if (!arc_ends) continue;
            // Every run of 11 consecutive nodes inside [arc_start, i).
            for (std::size_t k = arc_start; k + kStencil <= i; ++k) widest = std::max(widest, t[k + kStencil - 1] - t[k]);
            arc_start = i;
        }
        // With h = 900 s and one 1200 s step inside an arc, widest is 9300 s and the extent
        // becomes 10200 s.
        extent = std::max(extent, h + widest);
    }
    return StencilExtent{extent, extent};
}

}  // namespace veldrian_core::sp3::continuity
