/*
 * Flags carrier-phase slips in a time series of dual-frequency observations. detect_cycle_slips
 * checks the options, then the time order of the whole series, and then feeds the observations one
 * by one to classify_dual_frequency_observation. That function compares each with the state of its
 * arc and then folds it into that state, so the result depends on the order of the calls. A time
 * gap or a loss-of-lock bit empties the state and starts a new arc. Any refusal ends the run with
 * an error instead of partial flags.
 */
#include "ppp/cycle_slip.hpp"

#include <cmath>
#include <compare>
#include <map>
#include <utility>

#include "interrupt/interrupt.hpp"

namespace veldrian_core::ppp {

namespace {

constexpr double kSpeedOfLight_m_s = 299792458.0;

bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

// Exact epochs decide when both sides have one, and the floating-point times are the fallback.
// With no comparable pair, or when the exact comparison yields nothing, no gap is reported. The
// limit itself is allowed: at 300 s, a step of exactly 300 s continues the arc.
bool gap_between(const SatelliteCycleSlipState& state, const std::optional<double>& time_j2000_s,
                 const std::optional<ExactEpoch>& exact, double max_gap_s) {
    if (exact && state.last_exact) {
        const auto c = exact->compare_interval(*state.last_exact, max_gap_s);
        return c && *c == std::strong_ordering::greater;
    }
    if (time_j2000_s && state.last_time_j2000_s) return *time_j2000_s - *state.last_time_j2000_s > max_gap_s;
    return false;
}

void clear_arc(SatelliteCycleSlipState& state) { state = SatelliteCycleSlipState{}; }

// Bit 0 alone counts: 1 and 3 mean lost lock, while 2 and an absent indicator do not.
bool lost_lock(const std::optional<std::uint8_t>& lli) { return lli && (*lli & 1U) != 0; }

}  // namespace

std::string_view cycle_slip_error_message(CycleSlipError error) {
    switch (error) {
        case CycleSlipError::InvalidMwThreshold: return "Melbourne-Wubbena threshold must be finite and positive";
        case CycleSlipError::InvalidGfThreshold: return "geometry-free threshold must be finite and positive";
        case CycleSlipError::InvalidMinSamples: return "minimum sample count must be non-zero";
        case CycleSlipError::InvalidSigmaFactor: return "sigma factor must be finite and positive";
        case CycleSlipError::InvalidMaxGap: return "maximum gap must be finite and positive";
        case CycleSlipError::NonFiniteObservation: return "observation values must be finite";
        case CycleSlipError::NonFiniteEpochTime: return "epoch time must be finite";
        case CycleSlipError::EpochsOutOfOrder: return "epochs must not go back in time";
        case CycleSlipError::InvalidFrequencies: return "carrier frequencies must be positive";
        case CycleSlipError::FrequenciesTooClose: return "carrier frequencies are too close to combine";
    }
    return "cycle-slip detection failed";
}

std::expected<CycleSlipFlagObservation, CycleSlipError> classify_dual_frequency_observation(
    SatelliteCycleSlipState& state, const DualFrequencyObservation& o, const std::optional<double>& time_j2000_s,
    const std::optional<ExactEpoch>& exact, const CycleSlipFlagOptions& options) {
    const bool gap = gap_between(state, time_j2000_s, exact, options.max_gap_s);
    // The clearing comes before the input checks, so an observation that is then refused still
    // leaves the arc emptied by the gap.
    if (gap) clear_arc(state);

    if (!std::isfinite(o.p1_m) || !std::isfinite(o.p2_m) || !std::isfinite(o.phi1_cycles) ||
        !std::isfinite(o.phi2_cycles) || !std::isfinite(o.f1_hz) || !std::isfinite(o.f2_hz)) {
        return std::unexpected(CycleSlipError::NonFiniteObservation);
    }
    if (!(o.f1_hz > 0.0) || !(o.f2_hz > 0.0)) return std::unexpected(CycleSlipError::InvalidFrequencies);
    const double lambda1 = kSpeedOfLight_m_s / o.f1_hz;
    const double lambda2 = kSpeedOfLight_m_s / o.f2_hz;
    // The product with the speed of light turns the difference back into |f1 - f2|, so pairs less
    // than 1 Hz apart are refused. Without this, equal frequencies would divide by zero in
    // lambda_wl.
    if (std::fabs(1.0 / lambda1 - 1.0 / lambda2) * kSpeedOfLight_m_s < 1.0 || o.f1_hz + o.f2_hz < 1.0) {
        return std::unexpected(CycleSlipError::FrequenciesTooClose);
    }
    const double l1_m = o.phi1_cycles * lambda1;
    const double l2_m = o.phi2_cycles * lambda2;
    if (!std::isfinite(l1_m) || !std::isfinite(l2_m)) return std::unexpected(CycleSlipError::NonFiniteObservation);

    const double lambda_wl = 1.0 / (1.0 / lambda1 - 1.0 / lambda2);
    const double narrow_lane_m = (o.p1_m * o.f1_hz + o.p2_m * o.f2_hz) / (o.f1_hz + o.f2_hz);
    // Wide-lane phase minus narrow-lane code, in wide-lane cycles. For 1575.42 and 1227.60 MHz
    // lambda_wl is about 0.862 m. A one-cycle slip on both carriers cancels here but moves gf by
    // about 0.054 m, which the default 0.05 m threshold catches.
    const double mw = ((o.phi1_cycles - o.phi2_cycles) * lambda_wl - narrow_lane_m) / lambda_wl;
    const double gf = l1_m - l2_m;

    CycleSlipFlagObservation out{o.satellite, o.ambiguity_id, {}, false};
    if (lost_lock(o.lli1) || lost_lock(o.lli2)) {
        out.reasons.push_back(SlipReason::Lli);
        // With the state emptied, this observation becomes the first sample of the new arc below,
        // and the other two tests are skipped for it.
        clear_arc(state);
    } else if (!gap) {
        if (state.last_gf_m && std::fabs(gf - *state.last_gf_m) > options.gf_threshold_m) {
            out.reasons.push_back(SlipReason::GeometryFree);
        }
        const bool jump = state.last_mw_cycles && std::fabs(mw - *state.last_mw_cycles) > options.mw_threshold_cycles;
        // The variance is 0 after one sample, so two are needed even if min_samples is 1. A
        // variance of 0.04 and a factor of 4 give a gate of 0.8 cycles, far tighter than the
        // default jump threshold of 4.
        const bool outlier = state.count >= 2 && state.count >= options.min_samples &&
                             positive_finite(state.variance_mw_cycles2) &&
                             std::fabs(mw - state.mean_mw_cycles) >
                                 std::sqrt(state.variance_mw_cycles2) * options.mw_sigma_factor;
        if (jump || outlier) out.reasons.push_back(SlipReason::MelbourneWubbena);
    }

    // An observation without any time keeps the earlier stamp, so the next gap is measured from
    // the last timed one.
    if (exact || time_j2000_s) {
        state.last_exact = exact;
        state.last_time_j2000_s = time_j2000_s;
    }
    state.last_gf_m = gf;
    state.last_mw_cycles = mw;
    const std::uint64_t n = state.count;
    state.count = n + 1;
    if (n == 0) {
        state.mean_mw_cycles = mw;
        state.variance_mw_cycles2 = 0.0;
    } else {
        // Welford's update of the sample variance: the slipped value enters
        // too, so one slip widens the outlier gate rather than resetting it.
        const double delta = mw - state.mean_mw_cycles;
        const double mean = state.mean_mw_cycles + delta / static_cast<double>(n + 1);
        // Here n is at least 1, so n - 1 cannot wrap. Samples 10 and 12 give delta 2, mean 11 and
        // variance (0 + 2 * 1) / 1 = 2.
        state.variance_mw_cycles2 =
            (state.variance_mw_cycles2 * static_cast<double>(n - 1) + delta * (mw - mean)) / static_cast<double>(n);
        state.mean_mw_cycles = mean;
    }
    out.slip = !out.reasons.empty();
    return out;
}

std::expected<std::vector<CycleSlipFlagEpoch>, CycleSlipError> detect_cycle_slips(
    const std::vector<DualFrequencyEpoch>& epochs, const CycleSlipFlagOptions& options) {
    if (!positive_finite(options.mw_threshold_cycles)) return std::unexpected(CycleSlipError::InvalidMwThreshold);
    if (!positive_finite(options.gf_threshold_m)) return std::unexpected(CycleSlipError::InvalidGfThreshold);
    if (!positive_finite(options.mw_sigma_factor)) return std::unexpected(CycleSlipError::InvalidSigmaFactor);
    if (!positive_finite(options.max_gap_s)) return std::unexpected(CycleSlipError::InvalidMaxGap);
    if (options.min_samples == 0) return std::unexpected(CycleSlipError::InvalidMinSamples);

    // Order first, so that a refusal comes before any flag is formed.
    const DualFrequencyEpoch* last = nullptr;
    // Each timed epoch is compared with the latest timed one before it, and untimed epochs are
    // passed over. Equal times are accepted.
    for (const DualFrequencyEpoch& e : epochs) {
        if (e.time_j2000_s && !std::isfinite(*e.time_j2000_s)) {
            return std::unexpected(CycleSlipError::NonFiniteEpochTime);
        }
        if (last != nullptr) {
            if (e.exact && last->exact) {
                if (*e.exact < *last->exact) return std::unexpected(CycleSlipError::EpochsOutOfOrder);
            } else if (e.time_j2000_s && last->time_j2000_s && *e.time_j2000_s < *last->time_j2000_s) {
                return std::unexpected(CycleSlipError::EpochsOutOfOrder);
            }
        }
        if (e.time_j2000_s || e.exact) last = &e;
    }

    std::map<std::pair<std::string, std::string>, SatelliteCycleSlipState> arcs;
    std::vector<CycleSlipFlagEpoch> out;
    out.reserve(epochs.size());
    for (const DualFrequencyEpoch& e : epochs) {
        interrupt::poll();
        CycleSlipFlagEpoch flags{e.time_j2000_s, e.exact, {}};
        flags.observations.reserve(e.observations.size());
        for (const DualFrequencyObservation& o : e.observations) {
            // The first access creates an empty state. Two signal pairs of one satellite keep
            // separate arcs, and epochs that lack a pair leave its state untouched.
            SatelliteCycleSlipState& state = arcs[{o.satellite, o.ambiguity_id}];
            auto judged = classify_dual_frequency_observation(state, o, e.time_j2000_s, e.exact, options);
            if (!judged) return std::unexpected(judged.error());
            flags.observations.push_back(std::move(*judged));
        }
        out.push_back(std::move(flags));
    }
    return out;
}

}  // namespace veldrian_core::ppp
