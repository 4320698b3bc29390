// Precise satellite clocks: a satellite's clock nodes cut into arcs at clock
// events, each arc fitted once with a not-a-knot cubic spline, so that an
// evaluation is an arc lookup, a bisection and one cubic.
#pragma once

#include <array>
#include <cstddef>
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

// A fitted arc read where it is held: the node epochs and the four
// coefficient arrays c0 ... c3 (each one shorter than the epochs).
struct ClockArcView {
    std::span<const double> epochs_j2000_s;
    std::array<std::span<const double>, 4> c;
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
    ClockArcView view() const noexcept { return {epochs_j2000_s, {c0, c1, c2, c3}}; }
    friend bool operator==(const ClockSplineArc&, const ClockSplineArc&) = default;
};

// Arcs in node order; an event node starts a new arc.
std::vector<ClockSplineArc> fit_clock_spline_arcs(std::span<const ClockNode> nodes);

// A satellite's arcs wherever they are held, viewed one at a time so that a
// query allocates nothing: arc j of `size()` is `view(context, j)`.
class ClockArcViews {
public:
    using ViewFn = ClockArcView (*)(const void* context, std::size_t j);
    ClockArcViews(std::size_t count, const void* context, ViewFn view) noexcept
        : count_(count), context_(context), view_(view) {}
    // Arcs held in memory.
    explicit ClockArcViews(std::span<const ClockSplineArc> arcs) noexcept;

    std::size_t size() const noexcept { return count_; }
    ClockArcView operator[](std::size_t j) const { return view_(context_, j); }

private:
    std::size_t count_;
    const void* context_;
    ViewFn view_;
};

// The clock in seconds, or none when no arc of two or more nodes serves
// the query (no nodes, single-node arcs, or a single-node arc holding it).
std::optional<double> interpolate_fitted_clock(const ClockArcViews& arcs, double t_j2000_s);
std::optional<double> interpolate_fitted_clock_at_epoch_query(const ClockArcViews& arcs, const ExactEpochQuery& query);
std::optional<double> interpolate_fitted_clock(std::span<const ClockSplineArc> arcs, double t_j2000_s);

// The interval the previous query of one satellite's arcs fell in; a
// default-constructed memo remembers nothing.
struct ClockIntervalMemo {
    const ClockSplineArc* arc = nullptr;
    bool ordered = false;  // every epoch of `arc` no later than the next
    std::size_t interval = 0;
};
// The same clock as above, taking the interval from `memo` when the query
// still lies in it (an ordered arc has exactly one such interval).
std::optional<double> interpolate_fitted_clock(std::span<const ClockSplineArc> arcs, double t_j2000_s,
                                               ClockIntervalMemo& memo);
std::optional<double> interpolate_fitted_clock_at_epoch_query(std::span<const ClockSplineArc> arcs,
                                                              const ExactEpochQuery& query);

}  // namespace veldrian_core::sp3::interp
