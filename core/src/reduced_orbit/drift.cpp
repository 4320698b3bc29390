/*
 * Measures the distance between a reduced orbit and Earth-fixed truth samples and sums it up as
 * maximum, RMS and first threshold crossing. drift_gated evaluates the orbit at each sample
 * through position_gated, passing the caller's gate along; the first refused sample ends the run
 * with no partial report. drift supplies a fresh gate and, after a successful run, turns a refusal
 * left in it into an error.
 */
#include "reduced_orbit/drift.hpp"

#include <cmath>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::reduced_orbit {

std::expected<void, ReducedOrbitError> validate_truth_sample(const EcefSample& s, TimeScale scale) {
    if (!is_valid_epoch(s.epoch, scale)) return std::unexpected(ReducedOrbitError::invalid("truth.epoch", kInvalidCalendarEpoch));
    if (!std::isfinite(s.x_m)) return std::unexpected(ReducedOrbitError::invalid("truth.x_m", kMustBeFinite));
    if (!std::isfinite(s.y_m)) return std::unexpected(ReducedOrbitError::invalid("truth.y_m", kMustBeFinite));
    if (!std::isfinite(s.z_m)) return std::unexpected(ReducedOrbitError::invalid("truth.z_m", kMustBeFinite));
    return {};
}

double distance_m(const Vec3& r, const EcefSample& t) noexcept {
    const double dx = r[0] - t.x_m;
    const double dy = r[1] - t.y_m;
    const double dz = r[2] - t.z_m;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::expected<DriftReport, ReducedOrbitError> drift_gated(const ReducedOrbitElements& elements,
                                                          std::span<const EcefSample> truth, TimeScale scale,
                                                          Ut1Gate& gate, double threshold_m) {
    // Elements and threshold are checked before the empty case, so bad ones are refused even
    // without samples.
    if (auto ok = validate_elements_for_evaluation(elements, scale); !ok) return std::unexpected(ok.error());
    if (!std::isfinite(threshold_m)) return std::unexpected(ReducedOrbitError::invalid("threshold_m", kMustBeFinite));
    DriftReport report;
    // No samples give a report of zeros with no horizon, and the division by the count below is
    // not reached.
    if (truth.empty()) return report;
    report.errors.reserve(truth.size());
    double sumsq = 0.0;
    for (const auto& t : truth) {
        interrupt::poll();
        if (auto ok = validate_truth_sample(t, scale); !ok) return std::unexpected(ok.error());
        auto r = position_gated(elements, t.epoch, scale, ReducedOrbitFrame::ECEF, gate);
        if (!r) return std::unexpected(r.error());
        const double d = distance_m(*r, t);
        if (!std::isfinite(d)) return std::unexpected(ReducedOrbitError::invalid("drift.error_m", kMustBeFinite));
        sumsq += d * d;
        // A finite distance can still overflow when squared or summed.
        if (!std::isfinite(sumsq)) return std::unexpected(ReducedOrbitError::invalid("drift.sumsq", kMustBeFinite));
        if (d > report.max_m) report.max_m = d;
        // The first crossing in input order counts, and a distance equal to the threshold does not
        // cross. The index is the size before push_back, hence this entry's own position.
        if (!report.threshold_horizon && d > threshold_m) {
            report.threshold_horizon = t.epoch;
            report.threshold_index = report.errors.size();
        }
        report.errors.push_back({t.epoch, d});
    }
    report.rms_m = std::sqrt(sumsq / static_cast<double>(report.errors.size()));
    return report;
}

std::expected<DriftReport, ReducedOrbitError> drift(const ReducedOrbitElements& elements,
                                                    std::span<const EcefSample> truth, TimeScale scale,
                                                    double threshold_m) {
    Ut1Gate gate;
    auto r = drift_gated(elements, truth, scale, gate, threshold_m);
    if (r) {
        if (auto refusal = gate_refusal(gate)) return std::unexpected(*refusal);
    }
    return r;
}

}  // namespace veldrian_core::reduced_orbit
