/*
 * Finds which satellites stand above a receiver's elevation mask, at one epoch or over a sampled
 * window, groups those samples into passes, and computes dilution of precision from the satellites
 * in view. The public functions check their options, lay out the sample times where there is a
 * window, and build a Predictor that serves the whole call. Visibility asks it for look angles
 * only, while the DOP rows take full predictions. A satellite that cannot be predicted is left out
 * and does not fail the call.
 */
#include "geometry/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "astro/frames/transforms.hpp"
#include "astro/math/elementary.hpp"
#include "observables/predict.hpp"
#include "sp3/interp/precise_source.hpp"
#include "algorithm/stable.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::geometry {

namespace {

using dop::DopError;
namespace obs = observables;

// Carrier frequency handed to the predictions; the results read here are the line of sight and the
// angles.
constexpr double kL1_hz = 1575.42e6;
constexpr double kDegToRad = std::numbers::pi / 180.0;

// NaN is tested first because it would slip through the range comparison. Both ends are allowed,
// and a negative mask admits satellites below the horizon.
std::expected<void, DopError> check_mask(double mask_deg) {
    if (!std::isfinite(mask_deg)) return std::unexpected(DopError::invalid("elevation_mask_deg", "not finite"));
    if (std::fabs(mask_deg) > 90.0) return std::unexpected(DopError::invalid("elevation_mask_deg", "out of range"));
    return {};
}

// With no system filter every satellite qualifies; a filter that is present admits only the
// systems it contains.
bool selected(const VisibilityOptions& options, GnssSystem system) {
    return !options.systems || options.systems->contains(system);
}

// The receiver frame is formed once per call; a failure to form it fails
// every prediction alike, which drops every satellite.
struct Predictor {
    // Held by reference, so the source must outlive the Predictor; here each one lives no longer
    // than the call that builds it.
    const Source& source;
    Vec3 receiver;
    std::expected<obs::ReceiverFrame, obs::ObservablesError> frame;
    obs::ObservableOptions options;

    // An SP3 product is read through its fitted series, so that the node
    // rotations of one epoch are formed once for all the satellites that
    // share its node epochs. The state is the one the source interface
    // gives (the same series, gap factor and query), checked as the
    // transmit-time solution checks it.
    const sp3::interp::Sp3Source* product;
    // Mutable because look is const yet passes the memo on for reuse between satellites and
    // epochs. One Predictor should therefore not serve several threads at once.
    mutable sp3::interp::NodeRotationMemo rotation;

    // The cast leaves product null for any other kind of source, and look then goes through the
    // general transmit-time solution.
    Predictor(const Source& s, const Vec3& r, bool light_time, bool sagnac)
        : source(s),
          receiver(r),
          frame(obs::topocentric_receiver(r)),
          options{kL1_hz, light_time, sagnac},
          product(dynamic_cast<const sp3::interp::Sp3Source*>(&s)) {}

    // The full prediction, used for the DOP rows. The reason for a failure is dropped, since the
    // caller only needs to know that this satellite gives no row.
    std::optional<obs::PredictedObservables> at(GnssSatelliteId satellite, double epoch) const {
        auto p = obs::predict_core_with_frame(source, satellite, frame, receiver, options, epoch);
        if (!p) return std::nullopt;
        return std::move(p->first);
    }

    // Elevation and azimuth only: the prediction's transmit-time solution
    // and look angles, without the velocity and Doppler that visibility
    // never reads.
    std::optional<std::pair<double, double>> look(GnssSatelliteId satellite, double epoch) const {
        // The frame is dereferenced further down, so a frame that could not be formed has to end
        // the call here.
        if (!frame || !std::isfinite(epoch)) return std::nullopt;
        Vec3 position;
        // The direct read fits only when light time is off: the satellite's position is then taken
        // at the epoch itself and there is no travel time to solve for.
        if (product != nullptr && !options.light_time) {
            auto state = product->series_for(satellite).state(satellite, epoch, product->gap_threshold_factor(),
                                                              rotation);
            if (!state) return std::nullopt;
            position = state->position_m;
            if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2])) {
                return std::nullopt;
            }
            // The angles do not use the clock, but a non-finite one still drops the satellite; a
            // clock that is absent does not.
            if (state->clock_s && !std::isfinite(*state->clock_s)) return std::nullopt;
        } else {
            auto tx = obs::solve_transmit_time_from(source, satellite, receiver, options.light_time, options.sagnac,
                                                    epoch, 0.0);
            if (!tx) return std::nullopt;
            position = tx->transported_position_ecef_m;
        }
        const Vec3 d = {position[0] - receiver[0], position[1] - receiver[1], position[2] - receiver[2]};
        const double rho2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const double rho = std::sqrt(rho2);
        // A satellite at the receiver's own position has no direction, and an overflowing distance
        // is no better. Writing the test as a negated comparison rejects NaN as well.
        if (!std::isfinite(rho) || !(rho2 > 0.0)) return std::nullopt;
        auto angles = obs::topocentric_with_receiver(*frame, d, rho);
        if (!angles) return std::nullopt;
        return std::pair{angles->elevation_deg, angles->azimuth_deg};
    }
};

// Highest satellite first. Equal elevations keep the order of the candidates, and a candidate
// listed twice appears twice.
std::vector<VisibleSatellite> visible_with(const Predictor& predictor, std::span<const GnssSatelliteId> candidates,
                                           const VisibilityOptions& options, double epoch) {
    std::vector<VisibleSatellite> out;
    for (const GnssSatelliteId& sat : candidates) {
        if (!selected(options, sat.system)) continue;
        auto p = predictor.look(sat, epoch);
        // The mask itself counts as visible: with a mask of 10, an elevation of exactly 10 stays.
        // The negated comparison also drops a NaN elevation.
        if (!p || !(p->first >= options.elevation_mask_deg)) continue;
        out.push_back({p->first, p->second, sat});
    }
    // strong_order is a total order over doubles, so the comparator stays consistent for the sort;
    // it puts +0.0 ahead of -0.0.
    veldrian_core::algorithm::stable_sort(out.begin(), out.end(), [](const VisibleSatellite& a, const VisibleSatellite& b) {
        return std::strong_order(a.elevation_deg, b.elevation_deg) == std::strong_ordering::greater;
    });
    return out;
}

// Only the DOP functions call this. In the visibility functions a non-finite receiver makes every
// distance non-finite, so they report no satellites and no error.
std::expected<void, DopError> check_receiver(const Vec3& r) {
    for (const double v : r) {
        if (!std::isfinite(v)) return std::unexpected(DopError::invalid("receiver_ecef_m", "not finite"));
    }
    return {};
}

// Takes metres and converts to the kilometres the transform is given. The height is returned as 0,
// so callers may rely on latitude and longitude alone.
std::expected<dop::Wgs84Geodetic, DopError> receiver_geodetic(const Vec3& r) {
    const DopError invalid = DopError::invalid("receiver_ecef_m", "invalid geodetic");
    auto g = astro::frames::transforms::itrs_to_geodetic_compute(r[0] / 1000.0, r[1] / 1000.0, r[2] / 1000.0);
    if (!g) return std::unexpected(invalid);
    const double lat = g->latitude_deg * kDegToRad;
    double lon = g->longitude_deg * kDegToRad;
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > std::numbers::pi / 2 ||
        std::fabs(lon) > std::numbers::pi) {
        return std::unexpected(invalid);
    }
    // Folds -π onto +π, so the longitude returned lies in (-π, π] and the antimeridian has one
    // value.
    if (lon <= -std::numbers::pi) lon = std::numbers::pi;
    return dop::Wgs84Geodetic{lat, lon, 0.0};
}

// Works with two predictors: select decides who is in view by the visibility rules, and rows
// computes the geometry with the caller's light-time choice.
std::expected<DopAtEpoch, DopError> dop_checked(const Source& source, std::span<const GnssSatelliteId> candidates,
                                                const std::optional<std::vector<GnssSatelliteId>>& explicit_sats,
                                                const Vec3& receiver, const DopOptions& options, double epoch,
                                                const Predictor& select, const Predictor& rows) {
    std::vector<GnssSatelliteId> sats;
    if (explicit_sats) {
        // An explicit list is taken as given: neither the elevation mask nor the system filter
        // applies to it.
        sats = *explicit_sats;
    } else {
        for (const auto& v : visible_with(select, candidates, options.visibility, epoch)) sats.push_back(v.satellite);
    }
    std::vector<dop::LineOfSight> los;
    std::vector<double> weights;
    DopAtEpoch out;
    for (const GnssSatelliteId& sat : sats) {
        auto p = rows.at(sat, epoch);
        // Skipping before anything is appended keeps los, weights and out.satellites in step, so
        // index i means the same satellite in all three.
        if (!p) continue;
        los.push_back({p->los_unit});
        double w = 1.0;
        if (options.weighting == DopWeighting::Elevation) {
            // The weight is the squared sine of the elevation: 0.25 at 30 degrees and 1 at the
            // zenith, so low satellites count for less.
            const double s = astro::math::sin(p->elevation_deg * kDegToRad);
            w = s * s;
        }
        weights.push_back(w);
        out.satellites.push_back(sat);
    }
    auto geodetic = receiver_geodetic(receiver);
    if (!geodetic) return std::unexpected(geodetic.error());
    auto d = dop::dop_with_convention(los, weights, *geodetic, dop::EnuConvention::GeodeticNormal);
    // A refusal here becomes the error of this epoch: dop_at_epoch returns it, while dop_series
    // passes over the epoch.
    if (!d) return std::unexpected(d.error());
    out.dop = std::move(*d);
    (void)source;
    return out;
}

}  // namespace

// Sample indices and times from start to stop, both ends included, the last interval shorter if
// the step does not fit. From 0 to 100 by 30 the times are 0, 30, 60, 90 and 100, with indices 0
// to 4.
std::expected<std::vector<std::pair<std::uint64_t, double>>, DopError> sample_times(double start, double stop,
                                                                                    std::uint64_t step_seconds) {
    if (step_seconds == 0) return std::unexpected(DopError::invalid("step_seconds", "not positive"));
    if (!std::isfinite(start)) return std::unexpected(DopError::invalid("window_j2000_s.0", "not finite"));
    if (!std::isfinite(stop)) return std::unexpected(DopError::invalid("window_j2000_s.1", "not finite"));
    std::vector<std::pair<std::uint64_t, double>> out;
    // A reversed window is empty, not an error; equal ends give a single sample.
    if (start > stop) return out;
    const double step = static_cast<double>(step_seconds);
    // Count first: an unbounded window must not be allocated sample by sample.
    const double span_steps = (stop - start) / step;
    // Also refuses an infinite quotient, as when stop - start overflows, and must come before the
    // cast below, which is undefined for values outside the integer range.
    if (!(span_steps < static_cast<double>(kMaxSamples))) {
        return std::unexpected(DopError::invalid("step_seconds", "too many samples"));
    }
    // Only a first estimate, as the division may round across a whole number. The loops after it
    // adjust last by comparing the same expression that later produces the sample times.
    std::uint64_t last = static_cast<std::uint64_t>(span_steps);
    while (start + step * static_cast<double>(last + 1) <= stop) ++last;
    while (last > 0 && start + step * static_cast<double>(last) > stop) --last;
    const double last_time = start + step * static_cast<double>(last);
    // Index 0 adds one, and a stop beyond the last whole step adds another: in the example last is
    // 3 and the count is 5.
    const std::uint64_t count = last + 1 + (stop > last_time ? 1 : 0);
    if (count > kMaxSamples) return std::unexpected(DopError::invalid("step_seconds", "too many samples"));
    out.reserve(count);
    // Each time is computed from start, not from the sample before it, so rounding errors do not
    // build up along the window.
    for (std::uint64_t k = 0; k <= last; ++k) out.emplace_back(k, start + step * static_cast<double>(k));
    if (stop > last_time) out.emplace_back(last + 1, stop);
    return out;
}

std::expected<std::vector<VisibleSatellite>, DopError> visible(const Source& source,
                                                               std::span<const GnssSatelliteId> candidates,
                                                               const Vec3& receiver_ecef_m,
                                                               const VisibilityOptions& options, double epoch) {
    if (auto ok = check_mask(options.elevation_mask_deg); !ok) return std::unexpected(ok.error());
    // Visibility is judged with light time off, so positions belong to the epoch asked for.
    const Predictor predictor(source, receiver_ecef_m, false, true);
    return visible_with(predictor, candidates, options, epoch);
}

std::expected<std::vector<VisibilitySeriesPoint>, DopError> visibility_series(
    const Source& source, std::span<const GnssSatelliteId> candidates, const Vec3& receiver_ecef_m,
    std::uint64_t step_seconds, const VisibilityOptions& options, double start, double stop) {
    if (auto ok = check_mask(options.elevation_mask_deg); !ok) return std::unexpected(ok.error());
    auto grid = sample_times(start, stop, step_seconds);
    if (!grid) return std::unexpected(grid.error());
    // Built once outside the loop, so that all samples share the receiver frame and the rotation
    // memo.
    const Predictor predictor(source, receiver_ecef_m, false, true);
    std::vector<VisibilitySeriesPoint> out;
    out.reserve(grid->size());
    // A million samples of every satellite take seconds: a stop is polled
    // for at each sample here and in the other series.
    for (const auto& [k, t] : *grid) {
        interrupt::poll();
        // A sample with nothing in view still gets its point, with a count of 0.
        out.push_back({k, visible_with(predictor, candidates, options, t).size()});
    }
    return out;
}

// Follows one satellite at a time through all samples and joins consecutive visible ones into a
// pass. With mask 10 and elevations 5, 12, 20, 20, 8, the pass rises at index 1, peaks at 2 and
// sets at 3. Whatever happens between two samples goes unnoticed.
std::expected<std::vector<VisibilityPass>, DopError> passes(const Source& source,
                                                            std::span<const GnssSatelliteId> candidates,
                                                            const Vec3& receiver_ecef_m, std::uint64_t step_seconds,
                                                            const VisibilityOptions& options, double start,
                                                            double stop) {
    if (auto ok = check_mask(options.elevation_mask_deg); !ok) return std::unexpected(ok.error());
    auto grid = sample_times(start, stop, step_seconds);
    if (!grid) return std::unexpected(grid.error());
    const Predictor predictor(source, receiver_ecef_m, false, true);
    std::vector<VisibilityPass> out;
    for (const GnssSatelliteId& sat : candidates) {
        if (!selected(options, sat.system)) continue;
        std::optional<VisibilityPass> run;
        // Stores the open pass, if there is one, and clears it; calling it with none open does
        // nothing.
        auto close = [&] {
            if (run) out.push_back(*run);
            run.reset();
        };
        for (const auto& [k, t] : *grid) {
            // One satellite's look is a microsecond: polled every few dozen.
            if (k % 64 == 0) interrupt::poll();
            auto p = predictor.look(sat, t);
            // A failed prediction ends the pass just as a low elevation does, so a gap in the data
            // can split one pass in two.
            if (!p || !(p->first >= options.elevation_mask_deg)) {
                close();
                continue;
            }
            if (!run) {
                run = VisibilityPass{k, k, p->first, k, sat};
            } else {
                // The set index is the last sample still visible, not the first one below the
                // mask.
                run->set_step_index = k;
                // The strict comparison keeps the earliest sample when the peak elevation occurs
                // more than once.
                if (p->first > run->peak_elevation_deg) {
                    run->peak_elevation_deg = p->first;
                    run->peak_step_index = k;
                }
            }
        }
        // A pass still open at the end of the window is stored here; without this call it would be
        // lost, or run on into the next satellite if run outlived the loop.
        close();
    }
    // Passes were gathered satellite by satellite; this puts them in order of rise, and those
    // rising at the same sample keep the candidates' order.
    veldrian_core::algorithm::stable_sort(out.begin(), out.end(),
                     [](const VisibilityPass& a, const VisibilityPass& b) { return a.rise_step_index < b.rise_step_index; });
    return out;
}

std::expected<DopAtEpoch, DopError> dop_at_epoch(const Source& source, std::span<const GnssSatelliteId> candidates,
                                                 const std::optional<std::vector<GnssSatelliteId>>& explicit_sats,
                                                 const Vec3& receiver_ecef_m, const DopOptions& options,
                                                 double epoch) {
    if (auto ok = check_receiver(receiver_ecef_m); !ok) return std::unexpected(ok.error());
    if (auto ok = check_mask(options.visibility.elevation_mask_deg); !ok) return std::unexpected(ok.error());
    const Predictor select(source, receiver_ecef_m, false, true);
    // The light-time option switches the Sagnac correction of the rows along with it. Selection
    // above ignores the option, so it does not alter which satellites pass the mask.
    const Predictor rows(source, receiver_ecef_m, options.light_time, options.light_time);
    return dop_checked(source, candidates, explicit_sats, receiver_ecef_m, options, epoch, select, rows);
}

// Unless an explicit list is given, the satellites are chosen afresh at every sample, so the set
// can change along the series.
std::expected<std::vector<DopSeriesPoint>, DopError> dop_series(
    const Source& source, std::span<const GnssSatelliteId> candidates,
    const std::optional<std::vector<GnssSatelliteId>>& explicit_sats, const Vec3& receiver_ecef_m,
    const DopOptions& options, std::uint64_t step_seconds, double start, double stop) {
    if (auto ok = check_receiver(receiver_ecef_m); !ok) return std::unexpected(ok.error());
    if (auto ok = check_mask(options.visibility.elevation_mask_deg); !ok) return std::unexpected(ok.error());
    auto grid = sample_times(start, stop, step_seconds);
    if (!grid) return std::unexpected(grid.error());
    const Predictor select(source, receiver_ecef_m, false, true);
    const Predictor rows(source, receiver_ecef_m, options.light_time, options.light_time);
    std::vector<DopSeriesPoint> out;
    for (const auto& [k, t] : *grid) {
        interrupt::poll();
        auto at = dop_checked(source, candidates, explicit_sats, receiver_ecef_m, options, t, select, rows);
        // Epochs without a DOP leave no entry, so the indices may have gaps: match points by k,
        // not by their position in the result.
        if (at) out.push_back({k, std::move(*at)});
    }
    return out;
}

}  // namespace veldrian_core::geometry
