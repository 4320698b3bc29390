// A satellite's precise orbit and clock as interpolation sees it: position
// nodes in kilometres, clock nodes in microseconds and the accuracies (as
// variances) that come with them; how products and instants become node
// epochs; and the services every precise source is built from: the
// interpolated state, the relativistic clock term and the ephemeris variance.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "astro/time/exact_epoch.hpp"
#include "astro/time/model.hpp"
#include "error/error.hpp"
#include "id/id.hpp"
#include "sp3/interp/clock_arcs.hpp"
#include "sp3/interp/clock_relativity.hpp"
#include "sp3/interp/neville.hpp"
#include "sp3/model.hpp"

namespace veldrian_core::sp3 {
class Sp3;
}

namespace veldrian_core::sp3::interp {

inline constexpr double kEphposStepS = 0.001;
inline constexpr double kSpeedOfLightMS = 299792458.0;
// Extrapolation growth of the position standard deviation:
// 0.5 * 5e-7 * (seconds beyond the window)^2 metres.
inline constexpr double kPositionSigmaGrowth = 5e-7;
// Growth of the clock standard deviation with distance from its node (m/s).
inline constexpr double kClockSigmaGrowthMS = 0.001;

struct PreciseSatSeries {
    std::vector<double> node_j2000_s;
    std::vector<double> x_km;
    std::vector<double> y_km;
    std::vector<double> z_km;
    std::vector<std::array<Sp3AccuracyValue, 3>> accuracies;  // variances (m^2), one per node or none
    std::vector<ClockNode> clock_nodes;
    std::vector<Sp3AccuracyValue> clock_accuracies;  // variances (m^2), one per clock node or none

    bool empty() const noexcept { return node_j2000_s.empty(); }
    friend bool operator==(const PreciseSatSeries&, const PreciseSatSeries&) = default;
};

// -2 (r . v) / c^2 with v = (r' - r) / 0.001, summed ((x vx + y vy) + z vz)
// and divided by c, then by -c.
double relativity_term_s(const std::array<double, 3>& position_m, const std::array<double, 3>& stepped_m);

// J2000 seconds of an instant in its own scale.
double instant_to_j2000_seconds(const astro::time::model::Instant& instant);
// The node epoch of an instant: the whole second when the instant lies
// within two units in the last place of one, otherwise the instant's own
// J2000 seconds (a fractional epoch keeps its fraction).
double precise_node_j2000_seconds_from_instant(const astro::time::model::Instant& instant);

// One satellite's series from a product (empty when the product does not
// hold it). Node epochs are the product's epoch axis values.
PreciseSatSeries gather_sp3_precise_series(const Sp3& sp3, GnssSatelliteId satellite);

// Interpolated state: position (m), clock (s) when available, nothing else.
std::expected<Sp3State, error::Error> interpolate_precise_state(GnssSatelliteId satellite,
                                                                const PreciseSatSeries& series, double t_j2000_s,
                                                                double gap_threshold_factor);
std::expected<Sp3State, error::Error> interpolate_precise_state_with_clock_arcs(
    GnssSatelliteId satellite, const PreciseSatSeries& series, std::span<const ClockSplineArc> arcs,
    double t_j2000_s, double gap_threshold_factor);
std::expected<Sp3State, error::Error> interpolate_precise_state_at_epoch_query(GnssSatelliteId satellite,
                                                                               const PreciseSatSeries& series,
                                                                               const ExactEpochQuery& query,
                                                                               double gap_threshold_factor);
std::expected<Sp3State, error::Error> interpolate_precise_state_with_clock_arcs_at_epoch_query(
    GnssSatelliteId satellite, const PreciseSatSeries& series, std::span<const ClockSplineArc> arcs,
    const ExactEpochQuery& query, double gap_threshold_factor);

// Term from the state and the position one step later; unavailable when
// either failed or the state has no clock.
ClockRelativity peph2pos_clock_relativity(const std::expected<Sp3State, error::Error>& state,
                                          const std::expected<std::array<double, 3>, error::Error>& stepped);

// Ephemeris variance (m^2) at the query; never fails.
double precise_accuracy_variance_m2(std::span<const double> node_j2000_s,
                                    std::span<const std::array<Sp3AccuracyValue, 3>> accuracies,
                                    std::span<const ClockNode> clock_nodes,
                                    std::span<const Sp3AccuracyValue> clock_accuracies, double gap_threshold_factor,
                                    const ExactEpochQuery& query);

// A series with its clock arcs fitted and its node facts computed once: what
// repeated queries read. Every answer equals the step-by-step functions
// above on the plain series.
class FittedPreciseSatSeries {
public:
    FittedPreciseSatSeries() = default;
    explicit FittedPreciseSatSeries(PreciseSatSeries series);

    const PreciseSatSeries& series() const noexcept { return series_; }
    const std::vector<ClockSplineArc>& clock_arcs() const noexcept { return clock_arcs_; }
    const PositionNodeFacts& facts() const noexcept { return facts_; }

    std::expected<Sp3State, error::Error> state(GnssSatelliteId satellite, double t_j2000_s, double factor) const;
    std::expected<Sp3State, error::Error> state(GnssSatelliteId satellite, const ExactEpochQuery& query,
                                                double factor) const;
    // What a run of queries on one series carries from each to the next.
    struct QueryMemo {
        PositionSelectionMemo position;
        ClockIntervalMemo clock;
    };
    // The first form for a run of queries on this series: the same answer,
    // with the node selection and clock interval confirmed against `memo`
    // where they still hold.
    std::expected<Sp3State, error::Error> state(GnssSatelliteId satellite, double t_j2000_s, double factor,
                                                QueryMemo& memo) const;
    // The first form again, with the node rotation factors shared through
    // `rotation` by a run of queries over any series (one epoch, many
    // satellites): the same answer.
    std::expected<Sp3State, error::Error> state(GnssSatelliteId satellite, double t_j2000_s, double factor,
                                                NodeRotationMemo& rotation) const;
    // Position alone at whole + fraction seconds, or at an exact query.
    std::expected<std::array<double, 3>, error::Error> position(GnssSatelliteId satellite, double whole_s,
                                                                double fraction_s, double factor) const;
    std::expected<std::array<double, 3>, error::Error> position(GnssSatelliteId satellite,
                                                                const ExactEpochQuery& query, double factor) const;
    // The position 0.001 s after t (the step added to t's fraction so it
    // keeps its precision), or after the exact query (EpochOutOfRange when
    // q + 0.001 s cannot be formed).
    std::expected<std::array<double, 3>, error::Error> position_after_step(GnssSatelliteId satellite, double t_j2000_s,
                                                                           double factor) const;
    std::expected<std::array<double, 3>, error::Error> position_after_step(GnssSatelliteId satellite,
                                                                           const ExactEpochQuery& query,
                                                                           double factor) const;
    double variance_m2(const ExactEpochQuery& query, double factor) const;

    friend bool operator==(const FittedPreciseSatSeries& a, const FittedPreciseSatSeries& b) {
        return a.series_ == b.series_ && a.clock_arcs_ == b.clock_arcs_;
    }

private:
    PreciseSatSeries series_;
    std::vector<ClockSplineArc> clock_arcs_;
    PositionNodeFacts facts_;
};

// floor(t) and (t - floor(t)) + 0.001 carried into the whole seconds.
std::pair<double, double> split_after_ephpos_step(double t_j2000_s);

// The fitted series of one product, built once on first use and shared by
// every copy of the product: a query then costs a lookup instead of a pass
// over the whole product and a spline fit.
class PreciseSeriesCache {
public:
    PreciseSeriesCache();
    ~PreciseSeriesCache();
    PreciseSeriesCache(const PreciseSeriesCache&) = delete;
    PreciseSeriesCache& operator=(const PreciseSeriesCache&) = delete;

    // The satellite's fitted series (empty when the product does not hold
    // it). Thread-safe; `product` must be the product the cache belongs to.
    // A first fit polls the caller's interrupt check; one abandoned keeps
    // nothing.
    const FittedPreciseSatSeries& fitted(const Sp3& product, GnssSatelliteId satellite) const;

private:
    struct Slot;
    void build_index(const Sp3& product) const;

    mutable std::once_flag index_once_;
    mutable std::vector<GnssSatelliteId> satellites_;  // ascending
    mutable std::unique_ptr<Slot[]> slots_;
    FittedPreciseSatSeries empty_;
};

std::shared_ptr<PreciseSeriesCache> new_precise_series_cache();

}  // namespace veldrian_core::sp3::interp
