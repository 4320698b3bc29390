// Precise satellite clocks: a satellite's clock nodes cut into arcs at clock
// events, each arc fitted once with a not-a-knot cubic spline, so that an
// evaluation is an arc lookup, a bisection and one cubic.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "astro/time/exact_epoch.hpp"

namespace veldrian_core::sp3::interp {

using astro::time::exact::ExactEpochQuery;

// One usable clock value: J2000 seconds in the product's scale, the clock
// in microseconds as the file gives it, 1 when the record carries the
// clock-event mark.
struct ClockNode {
    double epoch_j2000_s = 0.0;
    double clock_us = 0.0;
    std::uint8_t event = 0;
    friend bool operator==(const ClockNode&, const ClockNode&) = default;
};

// A fitted arc: n node epochs and, per interval i, the cubic in
// tau = t - t_i (microseconds) in descending powers: c0 tau^3 + c1 tau^2 +
// c2 tau + c3 (c2 is the derivative and c3 the value at t_i).
struct ClockSplineArc {
    std::vector<double> epochs_j2000_s;
    std::vector<double> c0;
    std::vector<double> c1;
    std::vector<double> c2;
    std::vector<double> c3;

    static ClockSplineArc from_nodes(std::span<const ClockNode> nodes);
    std::size_t node_count() const noexcept { return epochs_j2000_s.size(); }
    friend bool operator==(const ClockSplineArc&, const ClockSplineArc&) = default;
};

// Arcs in node order; an event node starts a new arc.
std::vector<ClockSplineArc> fit_clock_spline_arcs(std::span<const ClockNode> nodes);

// The clock in seconds, or none when no arc of two or more nodes serves
// the query (no nodes, single-node arcs, or a single-node arc holding it).
std::optional<double> interpolate_fitted_clock(std::span<const ClockSplineArc> arcs, double t_j2000_s);
std::optional<double> interpolate_fitted_clock_at_epoch_query(std::span<const ClockSplineArc> arcs,
                                                              const ExactEpochQuery& query);

}  // namespace veldrian_core::sp3::interp
