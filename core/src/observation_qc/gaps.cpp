/*
 * Scans epochs in the order given for two kinds of irregularity: spacing well beyond the nominal
 * interval, and jumps of the receiver clock. The gap scan judges neighbouring pairs one at a time
 * and carries nothing from pair to pair. The clock scan needs two passes: the first collects
 * offset steps, whose small members give a median drift, and the second subtracts that drift
 * before testing each step. The tests are phrased so that a NaN skips the pair or step.
 */
#include "observation_qc/gaps.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "astro/math/robust.hpp"
#include "interrupt/interrupt.hpp"
#include "rinex_common/intervals.hpp"

namespace veldrian_core::observation_qc {

namespace {

bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

// Rounded half away from zero, then clamped into an unsigned 64-bit count.
std::uint64_t saturating_count(double x) {
    if (!(x > 0.0)) return 0;
    // The literal is 2^64, the first double past the range; casting it or anything larger would be
    // undefined behaviour.
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

}  // namespace

std::vector<ObservationDataGap> detect_gaps(const ObservationQcOptions& options, std::span<const GapInputEpoch> epochs,
                                            const NominalIntervalRule& rule) {
    std::vector<ObservationDataGap> gaps;
    for (std::size_t k = 1; k < epochs.size(); ++k) {
        const auto& [earlier, earlier_interval] = epochs[k - 1];
        const auto& [later, later_interval] = epochs[k];
        std::optional<double> nominal = rule.override_s ? rule.override_s
                                        : later_interval ? later_interval
                                                         : rule.fallback_s;
        if (!nominal) continue;
        const double step = rinex_common::obs_epoch_interval_s(later, earlier);
        // Repeated or backward epochs give a step of zero or less and are not gaps.
        if (!positive_finite(step)) continue;
        if (!(step > options.gap_factor * *nominal)) continue;
        // Both end epochs exist, hence the minus one: 120 s at a nominal 30 s gives 4 - 1 = 3.
        const double missing = std::round(step / *nominal) - 1.0;
        gaps.push_back({earlier, later, *nominal, step, saturating_count(missing)});
    }
    return gaps;
}

std::optional<double> nominal_clock_drift_s_per_s(std::span<const ClockOffsetDelta> deltas,
                                                  double clock_jump_threshold_s) {
    std::vector<double> rates;
    for (const ClockOffsetDelta& d : deltas) {
        if (!(std::fabs(d.offset_step_s) < clock_jump_threshold_s)) continue;
        const double rate = d.offset_step_s / d.elapsed_s;
        if (std::isfinite(rate)) rates.push_back(rate);
    }
    return astro::math::robust::median_sorting_in_place(rates);
}

std::vector<ClockJump> detect_clock_jumps(const RinexObs& obs, double clock_jump_threshold_s) {
    std::vector<ClockJump> jumps;
    if (!positive_finite(clock_jump_threshold_s)) return jumps;

    std::vector<ClockOffsetDelta> deltas;
    const rinex_obs::ObsEpoch* previous = nullptr;
    for (std::size_t i = 0; i < obs.epochs.size(); ++i) {
        interrupt::poll();
        const rinex_obs::ObsEpoch& e = obs.epochs[i];
        if (!is_observation_epoch(e) || !e.rcv_clock_offset_s || !std::isfinite(*e.rcv_clock_offset_s)) continue;
        if (previous != nullptr) {
            const double elapsed = rinex_common::obs_epoch_interval_s(*e.epoch, *previous->epoch);
            if (elapsed > 0.0) {
                deltas.push_back({*e.epoch, i, elapsed, *e.rcv_clock_offset_s - *previous->rcv_clock_offset_s});
            }
        }
        // Moves on even when time ran backward, so the next step is measured from this record.
        // Records without a usable offset never get here, so a step can span them.
        previous = &e;
    }

    const double drift = nominal_clock_drift_s_per_s(deltas, clock_jump_threshold_s).value_or(0.0);
    // A jump lies within half the threshold of a whole millisecond, and never
    // further than a quarter of one.
    const double tolerance_ms = std::fmin(clock_jump_threshold_s * 500.0, 0.25);
    for (const ClockOffsetDelta& d : deltas) {
        const double r = d.offset_step_s - d.elapsed_s * drift;
        if (!std::isfinite(r) || !(std::fabs(r) >= clock_jump_threshold_s)) continue;
        const double ms = std::fabs(r) * 1000.0;
        const double whole = std::round(ms);
        // At a threshold of 0.0005 s the tolerance is 0.25 ms: a residual of 1.02 ms is 0.02 from
        // a whole millisecond and passes, while 0.6 ms is 0.4 away and is dropped.
        if (whole < 1.0 || !(std::fabs(ms - whole) <= tolerance_ms)) continue;
        jumps.push_back({d.epoch_index, d.epoch, r});
    }
    return jumps;
}

}  // namespace veldrian_core::observation_qc
