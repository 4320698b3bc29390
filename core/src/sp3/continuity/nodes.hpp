// Which position nodes an interpolation selects, asked without interpolating:
// the stencil rule of the precise position interpolator on bare node epochs,
// and each satellite's node epochs of a product with the question which of
// them the queries of an evaluation window select.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "id/id.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::continuity {

// The arcs of an ascending node series split where a spacing exceeds the gap
// threshold, with the smallest positive spacing: what every stencil question
// on the series reads, computed once.
class NodeArcs {
public:
    NodeArcs() = default;
    NodeArcs(std::span<const double> epochs, double gap_threshold_factor);

    // First index of the 11 nodes a query at `t_j2000_s` selects, or none
    // when no 11-node stencil serves it (beyond reach, inside a gap, or on
    // an arc of fewer than 11 nodes).
    std::optional<std::size_t> stencil_start(std::span<const double> epochs, double t_j2000_s) const;
    double spacing_s() const { return h_; }

private:
    double h_ = 0.0;  // +infinity without a positive spacing
    double gap_ = 0.0;
    std::vector<std::size_t> arc_first_;  // per node: first index of its arc
    std::vector<std::size_t> arc_end_;    // per node: one past its arc's last
};

// The node epochs of every satellite of a product, as the product's own
// interpolation gathers them.
class InterpolationNodes {
public:
    InterpolationNodes() = default;
    InterpolationNodes(std::map<id::GnssSatelliteId, std::vector<double>> node_epochs, double gap_threshold_factor);
    static InterpolationNodes for_sp3(const Sp3& product);

    // Ascending epochs of the nodes that some position query of the
    // satellite in the inclusive window [from, through] selects.
    std::vector<double> selected_nodes(id::GnssSatelliteId satellite, double from_j2000_s,
                                       double through_j2000_s) const;

    const std::map<id::GnssSatelliteId, std::vector<double>>& node_epochs() const { return node_epochs_; }
    double gap_threshold_factor() const { return gap_threshold_factor_; }
    friend bool operator==(const InterpolationNodes& a, const InterpolationNodes& b) {
        return a.node_epochs_ == b.node_epochs_ && a.gap_threshold_factor_ == b.gap_threshold_factor_;
    }

private:
    std::map<id::GnssSatelliteId, std::vector<double>> node_epochs_;
    double gap_threshold_factor_ = 1.5;
    std::map<id::GnssSatelliteId, NodeArcs> arcs_;
};

}  // namespace veldrian_core::sp3::continuity
