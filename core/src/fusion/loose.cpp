/*
 * Checks the GNSS fixes and coupling options before the filter uses them, and builds fixes that
 * have already passed their check. The three small require functions carry the common rules, and
 * the record checks chain them, so the first failing field decides the error returned.
 * LooseCouplingConfig::validate is the top of the chain: it calls the checks of its optional
 * records, and an absent option is skipped. Nothing here keeps state or changes its input, so a
 * check can be repeated at any time, and the filter does repeat several just before an update.
 */
#include "fusion/loose.hpp"

#include <cmath>

namespace veldrian_core::fusion::loose {

using state::FusionError;
using state::fusion_dimension;
using state::fusion_invalid;
using state::fusion_nominal;

// Finiteness is tested first, so NaN and infinity give the nominal-state error and only a finite
// zero or negative value is reported under the field name.
FusionResult<void> require_positive(double value, std::string_view field) {
    if (!std::isfinite(value)) return fusion_nominal();
    if (!(value > 0.0)) return fusion_invalid(field, "must be positive");
    return {};
}

// Zero passes, which allows a threshold of zero.
FusionResult<void> require_non_negative(double value, std::string_view field) {
    if (!std::isfinite(value)) return fusion_nominal();
    if (value < 0.0) return fusion_invalid(field, "must be non-negative");
    return {};
}

FusionResult<void> require_finite(const Vec3& value) {
    if (!inertial::all_finite(value)) return fusion_nominal();
    return {};
}

FusionResult<GnssFixMeasurement> GnssFixMeasurement::position(double t_j2000_s, const Vec3& position_ecef_m,
                                                              const inertial::Mat3& covariance,
                                                              std::uint32_t satellites_used) {
    // The fixed 3 by 3 array becomes a vector of rows, the form that validate and the correction
    // builder share with the 6 by 6 case.
    Matrix rows;
    for (const auto& row : covariance) rows.emplace_back(row.begin(), row.end());
    GnssFixMeasurement fix{t_j2000_s, position_ecef_m, std::nullopt, std::move(rows), satellites_used, true,
                           GnssFixStatus::SINGLE};
    if (auto ok = fix.validate(); !ok) return std::unexpected(ok.error());
    return fix;
}

// The covariance must be 6 by 6, with position in the first three rows and columns and velocity in
// the last three. Another size fails in validate, and no fix is returned.
FusionResult<GnssFixMeasurement> GnssFixMeasurement::position_velocity(double t_j2000_s, const Vec3& position_ecef_m,
                                                                       const Vec3& velocity_ecef_mps,
                                                                       Matrix covariance,
                                                                       std::uint32_t satellites_used) {
    GnssFixMeasurement fix{t_j2000_s, position_ecef_m, velocity_ecef_mps, std::move(covariance), satellites_used,
                           true, GnssFixStatus::SINGLE};
    if (auto ok = fix.validate(); !ok) return std::unexpected(ok.error());
    return fix;
}

// Tests run from cheap to costly, and the order matters: the size and row checks come before the
// semidefinite test, which reads the matrix as n by n.
FusionResult<void> GnssFixMeasurement::validate() const {
    if (!std::isfinite(t_j2000_s) || !inertial::all_finite(position_ecef_m)) return fusion_nominal();
    if (velocity_ecef_mps && !inertial::all_finite(*velocity_ecef_mps)) return fusion_nominal();
    if (!solution_valid) return fusion_invalid("solution_valid", "GNSS fix must be successful");
    if (satellites_used < 4) return fusion_invalid("satellites_used", "at least 4 satellites required");
    // The presence of a velocity alone decides the expected size, so a 6 by 6 covariance without
    // velocity is refused.
    const std::size_t n = velocity_ecef_mps ? 6 : 3;
    if (covariance.size() != n) return fusion_dimension(n, covariance.size(), "gnss_covariance");
    if (auto ok = state::check_rows(covariance, n, "gnss_covariance"); !ok) return ok;
    return state::require_positive_semidefinite(covariance, "gnss_covariance");
}

FusionResult<void> IggIiiMeasurementReweighting::validate() const {
    if (!std::isfinite(k0_sigma) || !std::isfinite(k1_sigma)) return fusion_nominal();
    if (!(k0_sigma >= 1.5 && k0_sigma <= 3.0)) {
        return fusion_invalid("igg_iii_k0_sigma", "must be in the literature range [1.5, 3.0]");
    }
    if (!(k1_sigma >= 3.0 && k1_sigma <= 8.0)) {
        return fusion_invalid("igg_iii_k1_sigma", "must be in the literature range [3.0, 8.0]");
    }
    // Both ranges include 3.0, so k0 = k1 = 3.0 passes the two checks above and is stopped here.
    // inflate_measurement_covariance needs the gap between them for its middle branch.
    if (!(k0_sigma < k1_sigma)) return fusion_invalid("igg_iii_thresholds", "k0_sigma must be smaller than k1_sigma");
    return {};
}

// A window of zero samples would let the detector pass without looking at any data. The two limits
// may be zero, but the sigmas may not, since they are squared into the measurement covariance.
FusionResult<void> StationaryUpdateConfig::validate() const {
    if (detector.window_len == 0) return fusion_invalid("stationary_window_len", "must be nonzero");
    if (auto ok = require_non_negative(detector.max_specific_force_norm_error_mps2,
                                       "max_specific_force_norm_error_mps2");
        !ok) {
        return ok;
    }
    if (auto ok = require_non_negative(detector.max_body_rate_wrt_ecef_norm_rps, "max_body_rate_wrt_ecef_norm_rps");
        !ok) {
        return ok;
    }
    if (auto ok = require_positive(zero_velocity_sigma_mps, "zero_velocity_sigma_mps"); !ok) return ok;
    return require_positive(zero_angular_rate_sigma_rps, "zero_angular_rate_sigma_rps");
}

// The sigmas must be above zero because their squares form the covariance diagonal. A minimum
// speed of zero is allowed and makes the speed condition hold at standstill too.
FusionResult<void> NonHolonomicConstraintConfig::validate() const {
    if (auto ok = require_positive(lateral_velocity_sigma_mps, "lateral_velocity_sigma_mps"); !ok) return ok;
    if (auto ok = require_positive(vertical_velocity_sigma_mps, "vertical_velocity_sigma_mps"); !ok) return ok;
    if (auto ok = require_non_negative(min_speed_mps, "nhc_min_speed_mps"); !ok) return ok;
    return require_non_negative(max_body_rate_wrt_ecef_norm_rps, "nhc_max_body_rate_wrt_ecef_norm_rps");
}

FusionResult<void> LooseCouplingConfig::validate() const {
    if (auto ok = require_finite(lever_arm_body_m); !ok) return ok;
    if (update_options.innovation_gate) {
        if (auto ok = ekf::validate_threshold_sigma(update_options.innovation_gate->threshold_sigma); !ok) return ok;
    }
    const auto& w = fix_status_weighting;
    // The multipliers are checked together, whatever status the coming fixes have, so a bad one
    // shows up at configuration and not at the first fix of that status.
    if (auto ok = require_positive(w.single_sigma_multiplier, "single_sigma_multiplier"); !ok) return ok;
    if (auto ok = require_positive(w.float_sigma_multiplier, "float_sigma_multiplier"); !ok) return ok;
    if (auto ok = require_positive(w.fixed_sigma_multiplier, "fixed_sigma_multiplier"); !ok) return ok;
    if (measurement_reweighting) {
        if (auto ok = measurement_reweighting->validate(); !ok) return ok;
    }
    if (prediction_adaptation) {
        const auto& y = *prediction_adaptation;
        if (!std::isfinite(y.threshold) || !std::isfinite(y.outlier_gate_probability)) return fusion_nominal();
        if (!(y.threshold > 0.0)) return fusion_invalid("yang_prediction_threshold", "must be positive");
        // Both ends are excluded, since the value is used as a probability to look up a chi-square
        // threshold.
        if (!(y.outlier_gate_probability > 0.0 && y.outlier_gate_probability < 1.0)) {
            return fusion_invalid("yang_outlier_gate_probability", "must be in (0, 1)");
        }
    }
    if (stationary_updates) {
        if (auto ok = stationary_updates->validate(); !ok) return ok;
    }
    if (non_holonomic) return non_holonomic->validate();
    return {};
}

}  // namespace veldrian_core::fusion::loose
