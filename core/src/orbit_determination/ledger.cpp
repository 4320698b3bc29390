/*
 * Condenses RTN residual rows into RMS statistics per satellite and per constellation, plus the
 * time span they cover. build_ledger feeds each row to one accumulator of each kind, while
 * ledger_rms_3d_m pools the rows into a single figure.
 */
#include <cmath>
#include <limits>

#include "orbit_determination/orbit_fit.hpp"

namespace veldrian_core::orbit_determination {

namespace {

struct ResidualAccum {
    double radial2 = 0.0;
    double along2 = 0.0;
    double cross2 = 0.0;
    std::size_t n = 0;

    void add(const RtnResidual& r) noexcept {
        radial2 += r.radial_m * r.radial_m;
        along2 += r.along_m * r.along_m;
        cross2 += r.cross_m * r.cross_m;
        ++n;
    }

    // Requires at least one added row, since the count is a divisor. build_ledger creates an
    // accumulator only when it has a row to add.
    OrbitResidualStats stats(std::size_t min_samples) const noexcept {
        const double count = static_cast<double>(n);
        OrbitResidualStats s;
        s.radial_rms_m = std::sqrt(radial2 / count);
        s.along_rms_m = std::sqrt(along2 / count);
        s.cross_rms_m = std::sqrt(cross2 / count);
        // Divides by rows, not components: one row of 1, 2 and 2 m gives 3 m.
        s.rms_3d_m = std::sqrt((radial2 + along2 + cross2) / count);
        s.n = n;
        s.low_sample_count = n < min_samples;
        return s;
    }
};

}  // namespace

std::expected<OrbitResidualLedger, OrbitFitError> build_ledger(std::span<const RtnResidual> rows,
                                                               TimeScale time_scale,
                                                               std::size_t min_ledger_samples) {
    if (rows.empty()) return std::unexpected(OrbitFitError::no_satellites());
    std::map<GnssSatelliteId, ResidualAccum> by_sat;
    std::map<GnssSystem, ResidualAccum> by_system;
    // Starting from opposite infinities lets the first ordinary epoch set both ends.
    double start = std::numeric_limits<double>::infinity();
    double end = -std::numeric_limits<double>::infinity();
    for (const RtnResidual& r : rows) {
        by_sat[r.satellite].add(r);
        by_system[r.satellite.system].add(r);
        // A NaN epoch fails both comparisons and so moves neither end.
        if (r.epoch_j2000_s < start) start = r.epoch_j2000_s;
        if (r.epoch_j2000_s > end) end = r.epoch_j2000_s;
    }
    OrbitResidualLedger ledger;
    for (const auto& [sat, acc] : by_sat) ledger.per_sat.emplace(sat, acc.stats(min_ledger_samples));
    for (const auto& [sys, acc] : by_system) ledger.per_constellation.emplace(sys, acc.stats(min_ledger_samples));
    ledger.arc_span = OrbitArcSpan{start, end, end - start, time_scale};
    return ledger;
}

double ledger_rms_3d_m(std::span<const RtnResidual> rows) noexcept {
    double sum = 0.0;
    // The grouping fixes the order of the additions, since floating-point sums can differ in the
    // last bits when regrouped. An empty span gives 0 / 0, hence NaN.
    for (const RtnResidual& r : rows) sum = ((sum + r.radial_m * r.radial_m) + r.along_m * r.along_m) + r.cross_m * r.cross_m;
    return std::sqrt(sum / static_cast<double>(rows.size()));
}

}  // namespace veldrian_core::orbit_determination
