/*
 * Fits one reduced orbit per tile of a time span, then answers position, velocity and drift
 * queries by picking the tile that covers the epoch and evaluating its orbit. Each query validates
 * the segment list again before choosing, so a hand-built orbit gets the same checks as a fitted
 * one. The gated functions work on a gate owned by the caller; the ungated ones create a fresh
 * gate, run the same path and pass the result through finish_strict, which can still turn a
 * success into an error. Errors from the single-orbit code are wrapped, not translated.
 */
#include "reduced_orbit/piecewise.hpp"

#include <cmath>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::reduced_orbit {

namespace {

using Kind = PiecewiseOrbitError::Kind;
using RKind = ReducedOrbitError::Kind;

std::unexpected<PiecewiseOrbitError> fail(Kind kind) { return std::unexpected(PiecewiseOrbitError::of(kind)); }
// Keeps the whole single-orbit error inside the piecewise one, so its field, reason and UT1
// details survive.
std::unexpected<PiecewiseOrbitError> fail(const ReducedOrbitError& e) {
    return std::unexpected(PiecewiseOrbitError::wrap(e));
}

// Run last by the ungated entry points: a refusal recorded in the gate replaces a successful
// value, while an error already in the result is returned as it is and wins over the gate.
template <typename T>
std::expected<T, PiecewiseOrbitError> finish_strict(std::expected<T, PiecewiseOrbitError> r, const Ut1Gate& gate) {
    if (r) {
        if (auto refusal = gate_refusal(gate)) return fail(*refusal);
    }
    return r;
}

}  // namespace

std::expected<PiecewiseOrbit, PiecewiseOrbitError> fit_piecewise_gated(std::span<const EcefSample> samples,
                                                                      TimeScale scale, Model model,
                                                                      const CalendarEpoch& t0,
                                                                      const CalendarEpoch& t1,
                                                                      std::int64_t segment_s, Ut1Gate& gate) {
    // Tiling advances by this amount, so zero or a negative length would never reach the end of
    // the window.
    if (segment_s < 1) return fail(Kind::InvalidSegment);
    const double s0 = calendar_seconds(t0);
    const double s1 = calendar_seconds(t1);
    // Written as a negated comparison so that a NaN on either side is rejected along with an empty
    // or reversed window.
    if (!(s1 > s0)) return fail(ReducedOrbitError::of(RKind::InvalidWindow));

    PiecewiseOrbit out;
    out.t0 = t0;
    out.segment_s = segment_s;
    out.model = model;
    std::vector<double> sample_seconds;
    sample_seconds.reserve(samples.size());
    // Converted once here because every tile scans all samples; the index matches that of samples.
    for (const auto& s : samples) sample_seconds.push_back(calendar_seconds(s.epoch));

    // Tiles are made one pair at a time, so a tiny segment over a long span
    // stops at its first unfittable tile instead of listing every tile.
    std::vector<EcefSample> gathered;
    CalendarEpoch current = t0;
    double current_s = s0;
    while (current_s < s1) {
        interrupt::poll();
        const double next_s_raw = current_s + static_cast<double>(segment_s);
        // A tile that would end at or past t1 becomes the last and is cut to t1. With a 250 s
        // window and 100 s segments the tiles are 0-100, 100-200 and 200-250; with a 200 s window
        // the second tile is already last, so no zero-length tile follows.
        const bool last = !(next_s_raw < s1);
        const CalendarEpoch next = last ? t1 : calendar_epoch_from_seconds(next_s_raw);
        // Read back from the calendar label rather than kept raw, so the next tile starts at the
        // same number of seconds that selection later computes from the stored epoch.
        const double next_s = last ? s1 : calendar_seconds(next);
        gathered.clear();
        for (std::size_t j = 0; j < samples.size(); ++j) {
            const double q = sample_seconds[j];
            // Both ends are inclusive, so a sample at 100 s feeds the tile ending there and the
            // one starting there. Samples need not be sorted, and those with a non-finite time are
            // left out.
            if (std::isfinite(q) && q >= current_s && q <= next_s) gathered.push_back(samples[j]);
        }
        auto orbit = fit_with_model_gated(gathered, scale, model, gate);
        if (orbit) {
            out.segments.push_back({current, next, std::move(*orbit)});
        } else {
            const auto k = orbit.error().kind;
            // Only the last tile may be dropped, and only for too few samples or an invalid
            // window, since it can be a short remainder. Any other failure, or a failure in an
            // earlier tile, ends the whole fit.
            if (!(last && (k == RKind::TooFewSamples || k == RKind::InvalidWindow))) return fail(orbit.error());
        }
        if (last) break;
        current = next;
        current_s = next_s;
    }
    // Reached only when the first tile was also the last and was dropped. The counts are fixed,
    // not taken from the samples.
    if (out.segments.empty()) return std::unexpected(PiecewiseOrbitError::too_few(0, 4));
    // Coverage ends with the last fitted tile: if 200-250 was dropped in the example above, t1 is
    // 200 s and later epochs are out of range.
    out.t1 = out.segments.back().t1;
    return out;
}

std::expected<PiecewiseOrbit, PiecewiseOrbitError> fit_piecewise(std::span<const EcefSample> samples,
                                                                TimeScale scale, Model model,
                                                                const CalendarEpoch& t0, const CalendarEpoch& t1,
                                                                std::int64_t segment_s) {
    Ut1Gate gate;
    return finish_strict(fit_piecewise_gated(samples, scale, model, t0, t1, segment_s, gate), gate);
}

std::expected<PiecewiseSegment, PiecewiseOrbitError> select_piecewise_segment(const PiecewiseOrbit& orbit,
                                                                              const CalendarEpoch& epoch) {
    if (orbit.segment_s < 1) return fail(Kind::InvalidSegment);
    // Checks the whole list before looking at the epoch, so a malformed segment fails every query,
    // even one that another segment covers.
    double previous = -std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < orbit.segments.size(); ++j) {
        const double start = calendar_seconds(orbit.segments[j].t0);
        if (!std::isfinite(start)) return fail(ReducedOrbitError::invalid("piecewise.segments.t0", kMustBeFinite));
        if (j > 0 && !(start > previous)) {
            return fail(ReducedOrbitError::invalid("piecewise.segments.t0", "must be strictly increasing"));
        }
        previous = start;
    }
    for (const auto& seg : orbit.segments) {
        const double a = calendar_seconds(seg.t0);
        const double b = calendar_seconds(seg.t1);
        if (!std::isfinite(a) || !std::isfinite(b)) {
            return fail(ReducedOrbitError::invalid("piecewise.segment bounds", kMustBeFinite));
        }
        if (!(a < b)) return fail(ReducedOrbitError::invalid("piecewise.segment bounds", "must be strictly increasing"));
    }
    const double q = calendar_seconds(epoch);
    // Both outer bounds are inclusive.
    if (q < calendar_seconds(orbit.t0) || q > calendar_seconds(orbit.t1)) return fail(Kind::OutOfRange);
    for (const auto& seg : orbit.segments) {
        // Half-open, so an epoch on a shared boundary belongs to the later segment. If segments
        // overlap, the first match in list order wins: with 0-100 and 80-200, an epoch at 90 s
        // takes the first.
        if (calendar_seconds(seg.t0) <= q && q < calendar_seconds(seg.t1)) return seg;
    }
    if (!orbit.segments.empty()) {
        const auto& last = orbit.segments.back();
        // The half-open test leaves out the very end of the span; this closes it for the final
        // segment only.
        if (calendar_seconds(last.t0) <= q && q <= calendar_seconds(last.t1)) return last;
    }
    // An epoch inside the outer bounds still lands here when it falls in a gap between segments.
    return fail(Kind::OutOfRange);
}

std::expected<Vec3, PiecewiseOrbitError> piecewise_position_gated(const PiecewiseOrbit& orbit,
                                                                  const CalendarEpoch& epoch, TimeScale scale,
                                                                  ReducedOrbitFrame frame, Ut1Gate& gate) {
    // Checked before selection, so a bad label is reported as invalid input and not as out of
    // range.
    if (!is_valid_epoch(epoch, scale)) return fail(ReducedOrbitError::invalid("epoch", kInvalidCalendarEpoch));
    auto seg = select_piecewise_segment(orbit, epoch);
    if (!seg) return std::unexpected(seg.error());
    auto r = position_gated(seg->orbit.elements, epoch, scale, frame, gate);
    if (!r) return fail(r.error());
    return *r;
}

std::expected<Vec3, PiecewiseOrbitError> piecewise_position(const PiecewiseOrbit& orbit, const CalendarEpoch& epoch,
                                                            TimeScale scale, ReducedOrbitFrame frame) {
    Ut1Gate gate;
    return finish_strict(piecewise_position_gated(orbit, epoch, scale, frame, gate), gate);
}

std::expected<PositionVelocity, PiecewiseOrbitError> piecewise_position_velocity(const PiecewiseOrbit& orbit,
                                                                                 const CalendarEpoch& epoch,
                                                                                 TimeScale scale,
                                                                                 ReducedOrbitFrame frame) {
    if (!is_valid_epoch(epoch, scale)) return fail(ReducedOrbitError::invalid("epoch", kInvalidCalendarEpoch));
    auto seg = select_piecewise_segment(orbit, epoch);
    if (!seg) return std::unexpected(seg.error());
    Ut1Gate gate;
    auto r = position_velocity_gated(seg->orbit.elements, epoch, scale, frame, gate);
    if (!r) return fail(r.error());
    // Rewraps the value in the piecewise error type so the gate check can be applied to it.
    return finish_strict(std::expected<PositionVelocity, PiecewiseOrbitError>(*r), gate);
}

std::expected<DriftReport, PiecewiseOrbitError> piecewise_drift_gated(const PiecewiseOrbit& orbit,
                                                                      std::span<const EcefSample> truth,
                                                                      TimeScale scale, Ut1Gate& gate,
                                                                      double threshold_m) {
    if (!std::isfinite(threshold_m)) return fail(ReducedOrbitError::invalid("threshold_m", kMustBeFinite));
    DriftReport report;
    // No truth gives a default report, unlike truth that lies wholly outside the orbit, which is
    // an error below.
    if (truth.empty()) return report;
    double sumsq = 0.0;
    for (const auto& t : truth) {
        interrupt::poll();
        if (auto ok = validate_truth_sample(t, scale); !ok) return fail(ok.error());
        auto r = piecewise_position_gated(orbit, t.epoch, scale, ReducedOrbitFrame::ECEF, gate);
        if (!r) {
            // Epochs the orbit does not cover are skipped and count in no statistic; every other
            // error stops the run.
            if (r.error().kind == Kind::OutOfRange) continue;
            return std::unexpected(r.error());
        }
        const double d = distance_m(*r, t);
        if (d > report.max_m) report.max_m = d;
        if (!report.threshold_horizon && d > threshold_m) {
            report.threshold_horizon = t.epoch;
            // Taken before the push, so it is the index of this sample in errors, not in truth. If
            // two samples were skipped and the third is the first over the threshold, the index is
            // 0.
            report.threshold_index = report.errors.size();
        }
        report.errors.push_back({t.epoch, d});
        sumsq += d * d;
    }
    if (report.errors.empty()) return std::unexpected(PiecewiseOrbitError::too_few(0, 1));
    // The divisor is the number of evaluated samples, which the check above keeps from being zero.
    report.rms_m = std::sqrt(sumsq / static_cast<double>(report.errors.size()));
    return report;
}

std::expected<DriftReport, PiecewiseOrbitError> piecewise_drift(const PiecewiseOrbit& orbit,
                                                                std::span<const EcefSample> truth, TimeScale scale,
                                                                double threshold_m) {
    Ut1Gate gate;
    return finish_strict(piecewise_drift_gated(orbit, truth, scale, gate, threshold_m), gate);
}

}  // namespace veldrian_core::reduced_orbit
