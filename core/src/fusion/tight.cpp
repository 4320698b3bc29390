/*
 * Checks the raw observations and options of a tight update before use, stopping at the first
 * failure. Checks nest: an epoch runs each observation's own check, and the epoch factory runs the
 * epoch's check. Non-finite observation values and epoch times come back as NominalState, while
 * values of the wrong sign, an empty epoch and repeated satellites are reported through other
 * checks.
 */
#include "fusion/tight.hpp"

#include <cmath>
#include <set>

#include "fusion/loose.hpp"

namespace veldrian_core::fusion::tight {

namespace {

using loose::require_non_negative;
using loose::require_positive;
using state::fusion_invalid;
using state::fusion_nominal;

bool finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

FusionResult<void> TightGnssObservation::validate() const {
    // Finiteness is tested before sign, so a NaN or infinite sigma is reported as NominalState and
    // does not reach the positivity check.
    if (!finite(pseudorange_m, pseudorange_sigma_m)) return fusion_nominal();
    if (auto ok = require_positive(pseudorange_sigma_m, "pseudorange_sigma_m"); !ok) return ok;
    if (!finite(ionosphere_delay_m, troposphere_delay_m)) return fusion_nominal();
    // An absent range rate or carrier phase is valid; its numbers are checked only when it is
    // present.
    if (range_rate) {
        if (!finite(range_rate->measured_range_rate_m_s, range_rate->sigma_m_s)) return fusion_nominal();
        if (auto ok = require_positive(range_rate->sigma_m_s, "range_rate_sigma_m_s"); !ok) return ok;
        if (!std::isfinite(range_rate->satellite_clock_drift_m_s)) return fusion_nominal();
    }
    if (carrier_phase) {
        if (!finite(carrier_phase->phase_range_m, carrier_phase->sigma_m)) return fusion_nominal();
        if (auto ok = require_positive(carrier_phase->sigma_m, "carrier_sigma_m"); !ok) return ok;
        if (!std::isfinite(carrier_phase->float_ambiguity_m)) return fusion_nominal();
    }
    return {};
}

FusionResult<TightGnssEpoch> TightGnssEpoch::make(double t_j2000_s, std::vector<TightGnssObservation> observations) {
    TightGnssEpoch epoch{t_j2000_s, std::move(observations)};
    // Validation runs on the finished epoch, so this factory hands out no epoch that fails.
    // Building the aggregate directly skips the check.
    if (auto ok = epoch.validate(); !ok) return std::unexpected(ok.error());
    return epoch;
}

FusionResult<void> TightGnssEpoch::validate() const {
    if (!std::isfinite(t_j2000_s)) return fusion_nominal();
    if (observations.empty()) return fusion_invalid("tight_observations", "must not be empty");
    std::set<id::GnssSatelliteId> seen;
    for (const auto& observation : observations) {
        if (auto ok = observation.validate(); !ok) return ok;
        // The insert reports false for an id already in the set, so observations of satellites A,
        // B, A are refused at the third one, after its own values have passed.
        if (!seen.insert(observation.satellite_id).second) {
            return fusion_invalid("tight_observations", "satellites must be unique");
        }
    }
    return {};
}

FusionResult<void> TightCouplingConfig::validate() const {
    if (auto ok = loose::require_finite(lever_arm_body_m); !ok) return ok;
    if (auto ok = require_non_negative(initial_clock_bias_variance_m2, "initial_clock_bias_variance_m2"); !ok) {
        return ok;
    }
    if (auto ok = require_non_negative(initial_clock_drift_variance_m2_s2, "initial_clock_drift_variance_m2_s2"); !ok) {
        return ok;
    }
    if (auto ok = require_non_negative(clock_bias_random_walk_m2_s, "clock_bias_random_walk_m2_s"); !ok) return ok;
    if (auto ok = require_non_negative(clock_drift_random_walk_m2_s3, "clock_drift_random_walk_m2_s3"); !ok) {
        return ok;
    }
    // The gate is optional; without one there is no threshold to check. This branch returns
    // directly, so a check added below it would be skipped whenever a gate is set.
    if (update_options.innovation_gate) {
        return ekf::validate_threshold_sigma(update_options.innovation_gate->threshold_sigma);
    }
    return {};
}

}  // namespace veldrian_core::fusion::tight
