/*
 * Checks satellite positions for breaks in physical continuity and decides whether the breaks
 * found affect a given time window. Samples are grouped by satellite, stripped of unusable and
 * repeated epochs, and sorted by time; the remaining series goes through the speed gate and then
 * the hold-out test, each of which can be switched off. Both tests append to one list of findings,
 * which is sorted by epoch before it joins the report. They rely on strictly ascending epochs and
 * at least two samples, which check_validated_continuity ensures before calling them. Options must
 * be validated first, as check_continuity does.
 */
#include "sp3/continuity/continuity.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "interrupt/interrupt.hpp"
#include "sp3/continuity/nodes.hpp"
#include "sp3/interp/neville.hpp"
#include "sp3/interp/series.hpp"
#include "algorithm/stable.hpp"

namespace veldrian_core::sp3::continuity {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// Maps a double to an integer whose order matches the numeric order, with every bit pattern
// comparable, so it is a valid sort key even for NaN. Non-negative values keep their bits.
// Negative ones have the lower 63 bits flipped, so that larger magnitudes sort lower: -0.0 becomes
// -1, just below 0 for +0.0.
std::int64_t total_key(double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

std::expected<void, ContinuityOptionsError> check_value(const char* field, double value) {
    // Finiteness is tested first because NaN would pass the comparison below, and minus infinity
    // is thus reported as not finite rather than negative.
    if (!std::isfinite(value)) return std::unexpected(ContinuityOptionsError{field, value, ContinuityOptionRejection::NotFinite});
    if (value < 0.0) return std::unexpected(ContinuityOptionsError{field, value, ContinuityOptionRejection::Negative});
    return {};
}

}  // namespace

std::string_view orbit_class_text(OrbitClass orbit_class) {
    switch (orbit_class) {
        case OrbitClass::MeoGnss: return "meo_gnss";
        case OrbitClass::Geosynchronous: return "geosynchronous";
        case OrbitClass::Leo: return "leo";
    }
    return "";
}

std::optional<OrbitClass> orbit_class_from_text(std::string_view text) {
    // Matching goes through orbit_class_text, so the two directions cannot drift apart; a new
    // class must also be added to this list to be recognised.
    for (const OrbitClass c : {OrbitClass::MeoGnss, OrbitClass::Geosynchronous, OrbitClass::Leo}) {
        if (orbit_class_text(c) == text) return c;
    }
    return std::nullopt;
}

double orbit_class_speed_bound_m_s(OrbitClass orbit_class) {
    switch (orbit_class) {
        case OrbitClass::MeoGnss: return 6111.346339724744;
        case OrbitClass::Geosynchronous: return 6149.313714582271;
        case OrbitClass::Leo: return 8336.772886126915;
    }
    return 0.0;
}

std::optional<double> SpeedGate::bound_m_s() const {
    switch (kind) {
        case Kind::OrbitClass: return orbit_class_speed_bound_m_s(orbit_class);
        case Kind::Bound: return speed_bound_m_s;
        // No value means no gate at all, unlike a bound of 0.0, which still runs the gate and
        // flags movement.
        case Kind::Disabled: return std::nullopt;
    }
    return std::nullopt;
}

std::expected<ContinuityOptions, ContinuityOptionsError> ContinuityOptions::make(
    SpeedGate speed_gate, std::optional<double> residual_tolerance_m) {
    // The aggregate takes the tolerance before the gate, the reverse of this function's
    // parameters.
    ContinuityOptions options{residual_tolerance_m, speed_gate, 1.5};
    if (auto ok = options.validate(); !ok) return std::unexpected(ok.error());
    return options;
}

ContinuityOptions ContinuityOptions::for_orbit_class(OrbitClass orbit_class) {
    return ContinuityOptions{kDefaultResidualToleranceM, SpeedGate::of_class(orbit_class), 1.5};
}

std::expected<void, ContinuityOptionsError> ContinuityOptions::validate() const {
    // Only an explicit bound comes from the caller; class bounds are finite positive constants,
    // and a disabled gate has none to check.
    if (speed_gate.kind == SpeedGate::Kind::Bound) {
        if (auto ok = check_value("speed_bound", speed_gate.speed_bound_m_s); !ok) return ok;
    }
    if (residual_tolerance_m) {
        if (auto ok = check_value("residual_tolerance_m", *residual_tolerance_m); !ok) return ok;
    }
    return {};
}

std::string_view defect_kind_text(DefectKind kind) {
    switch (kind) {
        case DefectKind::DuplicateEpoch: return "duplicate_epoch";
        case DefectKind::SingleSampleSeries: return "single_sample_series";
        case DefectKind::UnusableSample: return "unusable_sample";
        case DefectKind::SpeedBound: return "speed_bound";
        case DefectKind::HoldOutResidual: return "hold_out_residual";
    }
    return "";
}

std::string_view unusable_reason_text(UnusableSampleReason reason) {
    return reason == UnusableSampleReason::EpochNotPlaced ? "epoch_not_placed" : "non_finite_position";
}

// Dereferences the epoch for duplicates and hold-out residuals, so whoever builds such a defect
// must set it. A speed defect sorts by the earlier epoch of its pair.
double ContinuityDefect::sort_epoch() const {
    switch (kind) {
        case DefectKind::DuplicateEpoch:
        case DefectKind::HoldOutResidual: return *epoch_j2000_s;
        case DefectKind::SpeedBound: return from_j2000_s;
        case DefectKind::UnusableSample: return epoch_j2000_s.value_or(kMinusInfinity);
        case DefectKind::SingleSampleSeries: return kMinusInfinity;
    }
    return kMinusInfinity;
}

std::optional<std::pair<double, double>> ContinuityDefect::extent() const {
    switch (kind) {
        case DefectKind::DuplicateEpoch: return std::pair{*epoch_j2000_s, *epoch_j2000_s};
        case DefectKind::UnusableSample:
            if (epoch_j2000_s) return std::pair{*epoch_j2000_s, *epoch_j2000_s};
            return std::nullopt;
        // A residual covers the step from the preceding sample up to the held-out one, not just a
        // single instant.
        case DefectKind::HoldOutResidual: return std::pair{preceding_j2000_s, *epoch_j2000_s};
        case DefectKind::SpeedBound: return std::pair{from_j2000_s, to_j2000_s};
        case DefectKind::SingleSampleSeries: return std::nullopt;
    }
    return std::nullopt;
}

std::expected<EpochWindow, error::Error> EpochWindow::make(double from_j2000_s, double through_j2000_s) {
    if (!std::isfinite(from_j2000_s) || !std::isfinite(through_j2000_s)) {
        return std::unexpected(error::Error::invalid_input("SP3 continuity window endpoints must be finite"));
    }
    // Equal ends are allowed and give a window of a single instant.
    if (from_j2000_s > through_j2000_s) {
        return std::unexpected(error::Error::invalid_input("SP3 continuity window start must not follow its end"));
    }
    return EpochWindow{from_j2000_s, through_j2000_s};
}

ContinuityVerdict ContinuityReport::verdict_for_window(const EpochWindow& window, const StencilExtent& extent) const {
    // Interpolating inside the window draws on samples outside it, so the window is widened by the
    // stencil on both sides. With a window of 1000 to 2000 s, 300 s before and 600 s after,
    // defects from 700 to 2600 s count.
    const double reach_from = window.from_j2000_s - extent.before_s;
    const double reach_through = window.through_j2000_s + extent.after_s;
    ContinuityVerdict verdict;
    for (const ContinuityDefect& d : defects) {
        verdict.all_defects.push_back(&d);
        const auto span = d.extent();
        bool influences = true;
        if (span) {
            const double lo = std::min(span->first, span->second);
            const double hi = std::max(span->first, span->second);
            // Touching an end counts as influence. The negated comparisons also make a NaN bound
            // count, so an undecidable overlap leads to refusal rather than acceptance.
            influences = !(lo > reach_through) && !(hi < reach_from);
        }
        if (influences) verdict.influencing_defects.push_back(&d);
    }
    verdict.decision =
        verdict.influencing_defects.empty() ? ContinuityVerdict::Decision::Accept : ContinuityVerdict::Decision::Refuse;
    return verdict;
}

std::expected<ContinuityReport, ContinuityOptionsError> check_continuity(
    std::span<const samples::PreciseEphemerisSample> samples, const ContinuityOptions& options) {
    if (auto ok = options.validate(); !ok) return std::unexpected(ok.error());
    return check_validated_continuity(samples, options);
}

namespace {

// One satellite's usable samples in ascending epoch order, without repeated
// epochs.
struct OrderedSeries {
    // All the vectors share one index. Positions are held twice: in kilometres as interpolation
    // nodes, and in metres as given for measuring displacements and residuals.
    std::vector<double> epochs;
    std::vector<double> x_km, y_km, z_km;
    std::vector<std::array<double, 3>> position_m;
};

struct Kept {
    double t;
    std::array<double, 3> position_m;
};

// Compares the straight-line speed between neighbouring samples with the bound. A chord is no
// longer than the path flown, so a satellite within the bound cannot be flagged for its curved
// orbit. For example, 9,000,000 m in 900 s implies 10,000 m/s, above the MEO bound of about 6111
// m/s.
void speed_gate(GnssSatelliteId satellite, const OrderedSeries& s, double bound, ContinuityReport& report,
                std::vector<ContinuityDefect>& found) {
    const std::size_t n = s.epochs.size();
    // Needs at least one sample, since the unsigned subtraction would wrap for an empty series.
    report.pairs_checked += n - 1;
    for (std::size_t i = 1; i < n; ++i) {
        interrupt::poll_at_line(i);
        const double interval = s.epochs[i] - s.epochs[i - 1];
        const auto& a = s.position_m[i - 1];
        const auto& b = s.position_m[i];
        const double dx = b[0] - a[0];
        const double dy = b[1] - a[1];
        const double dz = b[2] - a[2];
        const double displacement = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double speed = displacement / interval;
        // NaN fails every comparison, so it is tested separately and recorded as a defect.
        if (speed > bound || std::isnan(speed)) {
            ContinuityDefect d;
            d.kind = DefectKind::SpeedBound;
            d.satellite = satellite;
            d.from_j2000_s = s.epochs[i - 1];
            d.to_j2000_s = s.epochs[i];
            d.interval_s = interval;
            d.displacement_m = displacement;
            d.implied_speed_m_s = speed;
            d.bound_m_s = bound;
            found.push_back(std::move(d));
        }
    }
}

// Predicts each interior sample from samples of the opposite index parity and measures how far the
// given position lies from the prediction. A held-out sample is never a node of its own
// prediction, so its error cannot hide itself. A bad sample can still disturb the predictions of
// neighbours that use it as a node, so one fault may give several findings.
void hold_out(GnssSatelliteId satellite, const OrderedSeries& s, double tolerance, double factor,
              ContinuityReport& report, std::vector<ContinuityDefect>& found) {
    const std::size_t n = s.epochs.size();
    if (n <= 2) {
        report.residuals_skipped += n;
        return;
    }
    // With five samples, the first pass uses nodes 0, 2, 4 and holds out 1 and 3; the second uses
    // nodes 1 and 3 and holds out 2.
    for (std::size_t parity = 0; parity < 2; ++parity) {
        std::vector<double> epochs, x, y, z;
        std::vector<std::size_t> held;
        for (std::size_t i = 0; i < n; ++i) {
            interrupt::poll_at_line(i);
            if (i % 2 == parity) {
                epochs.push_back(s.epochs[i]);
                x.push_back(s.x_km[i]);
                y.push_back(s.y_km[i]);
                z.push_back(s.z_km[i]);
            } else if (i >= 1 && i + 1 < n) {
                held.push_back(i);
            }
        }
        if (held.empty()) continue;
        if (epochs.size() < 2) {
            report.residuals_skipped += held.size();
            continue;
        }
        // The node series of this parity is built once and its facts (spacing,
        // ordering, arcs) serve every held-out sample.
        const interp::PositionNodeFacts facts = interp::PositionNodeFacts::of(epochs.size(), epochs);
        const NodeArcs arcs(epochs, factor);
        // Declared inside the parity loop, so nothing remembered for one node set reaches the
        // other.
        interp::PositionSelectionMemo memo;
        std::size_t predicted_count = 0;
        for (const std::size_t k : held) {
            // Each prediction is an interpolation: a day at 1 s is seconds of them.
            interrupt::poll_at_line(predicted_count++);
            const double t = s.epochs[k];
            // Floor keeps the fraction in [0, 1) before the J2000 origin too: -0.25 splits into -1
            // and 0.75.
            const double whole = std::floor(t);
            const double fraction = t - whole;
            auto predicted = interp::interpolate_precise_position_known(satellite, epochs, x, y, z, facts, whole,
                                                                        fraction, factor, memo);
            // A prediction that cannot be made counts as skipped, not as a defect, so the counters
            // show how much was really tested.
            if (!predicted) {
                ++report.residuals_skipped;
                continue;
            }
            ++report.residuals_checked;
            const auto& p = s.position_m[k];
            const double dx = p[0] - (*predicted)[0];
            const double dy = p[1] - (*predicted)[1];
            const double dz = p[2] - (*predicted)[2];
            const double residual = std::sqrt(dx * dx + dy * dy + dz * dz);
            // A residual equal to the tolerance passes, while a NaN residual fails this comparison
            // and is recorded.
            if (residual <= tolerance) continue;
            ContinuityDefect d;
            d.kind = DefectKind::HoldOutResidual;
            d.satellite = satellite;
            d.epoch_j2000_s = t;
            // The index is at least 1 because the first sample is never held out.
            d.preceding_j2000_s = s.epochs[k - 1];
            d.residual_m = residual;
            d.tolerance_m = tolerance;
            // The nodes are listed to show what the prediction rested on; the list stays empty
            // when no stencil start is found.
            if (const auto start = arcs.stencil_start(epochs, whole + fraction)) {
                d.node_epochs_j2000_s.assign(epochs.begin() + static_cast<std::ptrdiff_t>(*start),
                                             epochs.begin() + static_cast<std::ptrdiff_t>(*start + interp::kPreciseWindowNodes));
            }
            found.push_back(std::move(d));
        }
    }
}

}  // namespace

ContinuityReport check_validated_continuity(std::span<const samples::PreciseEphemerisSample> samples,
                                            const ContinuityOptions& options) {
    ContinuityReport report;
    std::map<GnssSatelliteId, std::vector<std::size_t>> by_satellite;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        interrupt::poll_at_line(i);
        // The map visits satellites in identifier order, so the report does not depend on how they
        // are interleaved in the input. Within a satellite, the indices keep input order.
        by_satellite[samples[i].satellite].push_back(i);
    }
    const std::optional<double> bound = options.speed_gate.bound_m_s();

    for (const auto& [satellite, indices] : by_satellite) {
        std::vector<ContinuityDefect> found;
        std::vector<Kept> kept;
        kept.reserve(indices.size());
        for (const std::size_t index : indices) {
            // Every earlier sample went into exactly one of the two lists, so their sum is the
            // number already handled.
            interrupt::poll_at_line(kept.size() + found.size());
            const auto& sample = samples[index];
            // Fractions of a second are kept: samples less than a second
            // apart are distinct epochs, not repeats of one.
            const double t = interp::precise_node_j2000_seconds_from_instant(sample.epoch);
            // Tested before the position, so a sample with both faults is reported once, as not
            // placed. Having no epoch, that defect influences every window.
            if (!std::isfinite(t)) {
                ContinuityDefect d;
                d.kind = DefectKind::UnusableSample;
                d.satellite = satellite;
                // The index refers to the caller's whole span, not to this satellite's samples.
                d.sample_index = index;
                d.reason = UnusableSampleReason::EpochNotPlaced;
                found.push_back(std::move(d));
                continue;
            }
            const auto& p = sample.position_ecef_m;
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
                ContinuityDefect d;
                d.kind = DefectKind::UnusableSample;
                d.satellite = satellite;
                d.epoch_j2000_s = t;
                d.sample_index = index;
                d.reason = UnusableSampleReason::NonFinitePosition;
                found.push_back(std::move(d));
                continue;
            }
            kept.push_back(Kept{t, p});
        }
        // Sorting makes equal epochs adjacent, which the grouping below depends on. Minus and plus
        // zero get neighbouring keys, and == then treats them as one epoch.
        veldrian_core::algorithm::stable_sort(kept.begin(), kept.end(),
                         [](const Kept& a, const Kept& b) { return total_key(a.t) < total_key(b.t); });

        OrderedSeries series;
        for (std::size_t i = 0; i < kept.size();) {
            interrupt::poll_at_line(series.epochs.size() + found.size());
            // Finds the end of the run of equal epochs. For 0, 900, 900, 1800, the run at index 1
            // ends at 3: one defect with two occurrences is recorded, and the series keeps 0 and
            // 1800, which then count as neighbours.
            std::size_t j = i + 1;
            while (j < kept.size() && kept[j].t == kept[i].t) ++j;
            if (j - i >= 2) {
                // A repeated epoch is dropped altogether: no sample of it is
                // known to be the right one.
                ContinuityDefect d;
                d.kind = DefectKind::DuplicateEpoch;
                d.satellite = satellite;
                d.epoch_j2000_s = kept[i].t;
                d.occurrences = j - i;
                found.push_back(std::move(d));
            } else {
                const auto& p = kept[i].position_m;
                series.epochs.push_back(kept[i].t);
                series.x_km.push_back(p[0] / 1000.0);
                series.y_km.push_back(p[1] / 1000.0);
                series.z_km.push_back(p[2] / 1000.0);
                series.position_m.push_back(p);
            }
            i = j;
        }

        if (series.epochs.size() < 2) {
            // An empty series gets no finding of its own, because the unusable or duplicate
            // samples that emptied it are already listed.
            if (series.epochs.size() == 1) {
                ContinuityDefect d;
                d.kind = DefectKind::SingleSampleSeries;
                d.satellite = satellite;
                found.push_back(std::move(d));
            }
            for (auto& d : found) report.defects.push_back(std::move(d));
            continue;
        }
        if (bound) speed_gate(satellite, series, *bound, report, found);
        // Without a tolerance the hold-out test does not run, and both residual counters stay
        // unchanged for this satellite.
        if (options.residual_tolerance_m) {
            hold_out(satellite, series, *options.residual_tolerance_m, options.gap_threshold_factor, report, found);
        }
        // The hold-out test reports odd positions before even ones, and each test appends after
        // the last, so the findings need sorting by time. Stability keeps equal epochs in the
        // order found: unusable samples, duplicates, speed, then residuals.
        veldrian_core::algorithm::stable_sort(found.begin(), found.end(), [](const ContinuityDefect& a, const ContinuityDefect& b) {
            return total_key(a.sort_epoch()) < total_key(b.sort_epoch());
        });
        for (auto& d : found) report.defects.push_back(std::move(d));
    }
    return report;
}

}  // namespace veldrian_core::sp3::continuity
