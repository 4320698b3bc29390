// Configuration, construction and the loose-style corrections of the
// inertial filter.
#include <cmath>

#include "fusion/filter.hpp"
#include "quality/chi_square.hpp"

namespace veldrian_core::fusion::loose {

namespace {

using ekf::EkfCorrection;
using ekf::EkfCorrectionReport;
using inertial::Mat3;
using inertial::state::mat3_mul;
using inertial::state::mat3_vec;
using state::ErrorStateLayout;
using state::FusionError;
using state::fusion_invalid;
using state::fusion_nominal;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Matrix form of the cross product: skew(a) times b equals cross(a, b). This lets the design
// matrix hold a cross product as a linear block.
Mat3 skew(const Vec3& a) { return Mat3{{{0.0, -a[2], a[1]}, {a[2], 0.0, -a[0]}, {-a[1], a[0], 0.0}}}; }

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The detailed reason of the orthonormality check is dropped, and callers get the nominal-state
// error.
FusionResult<void> check_dcm(const Mat3& d) {
    if (!inertial::state::validate_dcm_orthonormal(d, "imu_to_body_dcm")) return fusion_nominal();
    return {};
}

// The figures are read out before the report is moved into the result. The rows argument is the
// full innovation length, supplied by the caller, while accepted and rejected counts come from the
// report.
FusionUpdate update_from_report(EkfCorrectionReport report, std::size_t rows) {
    const double nis = report.normalized_innovation_squared;
    const std::size_t accepted = report.accepted_rows;
    const std::size_t rejected = report.rejected_rows;
    const bool applied = report.applied;
    return FusionUpdate{std::move(report), nis, rows, accepted, rejected, applied, std::nullopt};
}

}  // namespace

// ---- configuration --------------------------------------------------------

FusionResult<InertialFilterConfig> InertialFilterConfig::make(const inertial::config::ImuSpec& imu_spec) {
    // Fields other than the IMU specification keep their defaults, and the defaults go through the
    // same check as a hand-made configuration.
    InertialFilterConfig config;
    config.imu_spec = imu_spec;
    if (auto ok = config.validate(); !ok) return std::unexpected(ok.error());
    return config;
}

FusionResult<void> InertialFilterConfig::validate() const {
    if (!imu_spec.validate()) return fusion_nominal();
    if (!inertial::all_finite(imu_error_model.bias.accel_mps2) || !inertial::all_finite(imu_error_model.bias.gyro_rps)) {
        return fusion_nominal();
    }
    if (!imu_error_model.calibration.validate()) return fusion_nominal();
    if (auto ok = check_dcm(imu_to_body_dcm); !ok) return ok;
    if (auto ok = loose.validate(); !ok) return ok;
    // The UKF branch of apply_loose_style_correction has no input for a covariance scale, so the
    // combination is refused here and the option cannot be silently ignored.
    if (filter_kind == FusionFilterKind::UKF && loose.prediction_adaptation) {
        return fusion_invalid("loose_prediction_adaptation", "prediction adaptation is defined for EKF loose updates");
    }
    if (auto ok = tight.validate(); !ok) return ok;
    // A configuration is checked without knowing which state it will be paired with, so the
    // options must hold for both dimensions.
    if (auto ok = ukf_update_options.validate_for_dimension(15); !ok) return ok;
    return ukf_update_options.validate_for_dimension(21);
}

// ---- construction -----------------------------------------------------------

FusionResult<InertialFilter> InertialFilter::make(InsFilterState state, const inertial::config::ImuSpec& imu_spec) {
    auto config = InertialFilterConfig::make(imu_spec);
    if (!config) return std::unexpected(config.error());
    return with_config(std::move(state), std::move(*config));
}

// Builds a filter from a state and a configuration, and creates the filter object only after both
// have passed. The reference t points into config, so its last use has to come before config is
// moved into the filter.
FusionResult<InertialFilter> InertialFilter::with_config(InsFilterState state, InertialFilterConfig config) {
    if (auto ok = state.validate(); !ok) return std::unexpected(ok.error());
    if (auto ok = config.validate(); !ok) return std::unexpected(ok.error());
    const auto& t = config.tight;
    if (auto ok = require_finite(t.lever_arm_body_m); !ok) return std::unexpected(ok.error());
    for (const auto& [value, name] : {std::pair{t.initial_clock_bias_variance_m2, "initial_clock_bias_variance_m2"},
                                      std::pair{t.initial_clock_drift_variance_m2_s2,
                                                "initial_clock_drift_variance_m2_s2"},
                                      std::pair{t.clock_bias_random_walk_m2_s, "clock_bias_random_walk_m2_s"},
                                      std::pair{t.clock_drift_random_walk_m2_s3, "clock_drift_random_walk_m2_s3"}}) {
        if (auto ok = require_non_negative(value, name); !ok) return std::unexpected(ok.error());
    }
    if (t.update_options.innovation_gate) {
        if (auto ok = ekf::validate_threshold_sigma(t.update_options.innovation_gate->threshold_sigma); !ok) {
            return std::unexpected(ok.error());
        }
    }
    // The clock part keeps its own matrix, with the base covariance in the top left and two clock
    // entries after it. For n = 15 the matrix is 17 by 17, with the bias variance at index 15 and
    // the drift variance at 16. The zeros elsewhere mean that clock and navigation errors start
    // uncorrelated. The row copy relies on the state check above for the row lengths.
    const std::size_t n = state.dimension();
    Matrix augmented(n + 2, Vector(n + 2, 0.0));
    for (std::size_t i = 0; i < n; ++i) std::copy(state.covariance[i].begin(), state.covariance[i].end(), augmented[i].begin());
    augmented[n][n] = t.initial_clock_bias_variance_m2;
    augmented[n + 1][n + 1] = t.initial_clock_drift_variance_m2_s2;
    if (auto ok = state::validate_covariance_matrix(augmented, n + 2, "tight_augmented_covariance"); !ok) {
        return std::unexpected(ok.error());
    }
    InertialFilter filter;
    filter.config_ = std::move(config);
    filter.state_ = std::move(state);
    filter.tight_ = tight::TightFusionState{std::move(augmented), 0.0, 0.0};
    // The snapshot reads state_ and tight_, so both must be set first. This checkpoint gives
    // time_sync_update a point to rewind to before any measurement has been applied.
    filter.history_.push_checkpoint(filter.snapshot());
    return filter;
}

// ---- loose update -------------------------------------------------------------

FusionResult<EkfCorrection> loose_coupling_correction_with_imu_to_body(const InsFilterState& s,
                                                                      const GnssFixMeasurement& fix, const Vec3& l,
                                                                      const Vec3& w, const Mat3& d) {
    // Turns a fix into an innovation with its design matrix, without touching the filter.
    // Arguments are the state, the fix, the lever arm l in the body frame, the body rate w and the
    // IMU-to-body rotation d. The inputs are validated here, and apply_loose_style_correction
    // relies on that.
    if (auto ok = s.validate(); !ok) return std::unexpected(ok.error());
    if (auto ok = fix.validate(); !ok) return std::unexpected(ok.error());
    if (!inertial::all_finite(l) || !inertial::all_finite(w)) return fusion_nominal();
    if (auto ok = check_dcm(d); !ok) return std::unexpected(ok.error());
    // The epochs must match exactly, as no interpolation is done. A fix older than the state goes
    // through time_sync_update, which first brings a copy of the filter to that epoch.
    if (fix.t_j2000_s != s.nominal.t_j2000_s) return fusion_invalid("t_j2000_s", "must equal nominal state epoch");
    const std::size_t n = s.dimension();
    const Mat3& c = s.nominal.attitude_body_to_ecef;
    // Here a is the lever arm turned into ECEF axes, and u is the velocity the antenna gains when
    // the body turns about the IMU. With a zero lever arm both vanish.
    const Vec3 a = mat3_vec(c, l);
    const Vec3 u = mat3_vec(c, cross(w, l));
    const std::size_t m = fix.velocity_ecef_mps ? 6 : 3;
    Matrix h(m, Vector(n, 0.0));
    Vector y(m);
    const Mat3 sa = skew(a);
    // The innovation is measured minus predicted antenna position. A position estimate that is 1 m
    // too large gives an innovation of -1 m, hence the -1 on the diagonal. Columns 6 to 8 hold the
    // attitude error, which swings the lever arm and so moves the predicted antenna.
    for (std::size_t i = 0; i < 3; ++i) {
        h[i][i] = -1.0;
        for (std::size_t j = 0; j < 3; ++j) h[i][6 + j] = sa[i][j];
        y[i] = fix.position_ecef_m[i] - (s.nominal.position_ecef_m[i] + a[i]);
    }
    if (fix.velocity_ecef_mps) {
        // Velocity rows follow the same pattern, with u in the place of a. Columns 12 to 14 hold a
        // gyro error in IMU axes: d turns it into the body frame, the skew matrix of l makes it a
        // velocity, and c takes that to ECEF.
        const Mat3 su = skew(u);
        const Mat3 cld = mat3_mul(mat3_mul(c, skew(l)), d);
        for (std::size_t i = 0; i < 3; ++i) {
            h[3 + i][3 + i] = -1.0;
            for (std::size_t j = 0; j < 3; ++j) {
                h[3 + i][6 + j] = su[i][j];
                h[3 + i][12 + j] = cld[i][j];
            }
            y[3 + i] = (*fix.velocity_ecef_mps)[i] - (s.nominal.velocity_ecef_mps[i] + u[i]);
        }
    }
    return EkfCorrection::make(std::move(y), std::move(h), fix.covariance);
}

// Weakens measurement rows whose innovation is large for its predicted spread. The matrix s is the
// innovation covariance of the same correction before any reweighting. The innovation and design
// stay as they are, and only the measurement covariance grows.
FusionResult<EkfCorrection> inflate_measurement_covariance(const EkfCorrection& c, const Matrix& s,
                                                          const IggIiiMeasurementReweighting& rw) {
    if (auto ok = rw.validate(); !ok) return std::unexpected(ok.error());
    const std::size_t m = c.innovation.size();
    Vector factor(m, 1.0);
    Vector root(m, 1.0);
    bool all_one = true;
    for (std::size_t j = 0; j < m; ++j) {
        const double sjj = s[j][j];
        if (!std::isfinite(sjj)) return fusion_nominal();
        if (!(sjj > 0.0)) return fusion_invalid("innovation_covariance_diagonal", "must be positive");
        // The innovation is expressed in predicted standard deviations, so the k0 and k1 limits
        // apply to position and velocity rows alike.
        const double t = std::fabs(c.innovation[j] / std::sqrt(sjj));
        double f = 1.0;
        // Taking this branch at t = k1 also keeps the middle formula from dividing by zero.
        if (t >= rw.k1_sigma) {
            f = 1.0e4;
        } else if (t > rw.k0_sigma) {
            // The factor starts at 1 for t = k0, so there is no jump there, and rises quickly
            // toward k1. With k0 = 2, k1 = 5 and t = 3, q = 3 / 2 = 1.5 and f = 1.5 * 2.25 =
            // 3.375.
            const double q = (rw.k1_sigma - rw.k0_sigma) / (rw.k1_sigma - t);
            f = (t / rw.k0_sigma) * (q * q);
        }
        if (f != 1.0) all_one = false;
        factor[j] = f;
        root[j] = std::sqrt(f);
    }
    // With no row changed, the input is returned as it is, without rebuilding and checking it
    // again.
    if (all_one) return c;
    Matrix r = c.measurement_covariance;
    // Scaling an off-diagonal entry by the roots of both row factors keeps the correlation between
    // the rows. With factors 4 and 1, a covariance of 0.5 becomes 1.0 while the variances grow by
    // 4 and 1, so the matrix stays symmetric and consistent.
    for (std::size_t k = 0; k < m; ++k) {
        for (std::size_t l = 0; l < m; ++l) {
            // The diagonal takes f itself, not the square of its root.
            r[k][l] = k == l ? factor[k] * r[k][l] : root[k] * root[l] * r[k][l];
        }
    }
    return EkfCorrection::make(c.innovation, c.design, std::move(r));
}

// Returns the factor for the predicted covariance, which is 1 when no scaling is wanted and never
// less. s_before is the innovation covariance from before the reweighting, reweighted carries the
// possibly enlarged measurement covariance, and p is the state covariance.
FusionResult<double> yang_predicted_covariance_scale(const Matrix& s_before, const EkfCorrection& reweighted,
                                                     const Matrix& p, const YangPredictionAdaptiveFactor& y) {
    if (!std::isfinite(y.threshold) || !std::isfinite(y.outlier_gate_probability)) return fusion_nominal();
    if (!(y.threshold > 0.0)) return fusion_invalid("yang_prediction_threshold", "must be positive");
    if (!(y.outlier_gate_probability > 0.0 && y.outlier_gate_probability < 1.0)) {
        return fusion_invalid("yang_outlier_gate_probability", "must be in (0, 1)");
    }
    const auto nis = ekf::normalized_innovation_squared(s_before, reweighted.innovation);
    if (!nis) return std::unexpected(nis.error());
    const auto chi2 = quality::chi2_inv(reweighted.innovation.size(), y.outlier_gate_probability);
    if (!chi2) return fusion_invalid("yang_outlier_gate_probability", "must produce a chi-square threshold");
    // An innovation beyond the chi-square limit is treated as a measurement outlier and not as a
    // poor prediction. Enlarging the predicted covariance would then make the filter follow the
    // outlier more closely, so the factor stays 1.
    if (*nis > *chi2) return 1.0;
    const auto s = ekf::innovation_covariance(p, reweighted);
    if (!s) return std::unexpected(s.error());
    double trace = 0.0;
    for (std::size_t i = 0; i < s->size(); ++i) trace += (*s)[i][i];
    if (!std::isfinite(trace)) return fusion_nominal();
    if (!(trace > 0.0)) return fusion_invalid("innovation_covariance_trace", "must be positive");
    // Compares the squared innovation with the size predicted for it. An innovation of (3, 4, 0)
    // has yy = 25; with a trace of 10, rho is 2.5. A threshold of 1 then gives a factor of 2.5, a
    // threshold of 2 gives 1.25, and a threshold of 3 gives 1.
    double yy = 0.0;
    for (double v : reweighted.innovation) yy += v * v;
    const double rho = yy / trace;
    return rho > y.threshold ? rho / y.threshold : 1.0;
}

// Common last step of the loose, stationary and non-holonomic updates. Reweighting comes first,
// then the prediction scale, then the filter correction. The work is done on copies of the state
// and clock part, and the members are written only when everything has succeeded, so an error
// leaves the filter unchanged.
FusionResult<FusionUpdate> InertialFilter::apply_loose_style_correction(const EkfCorrection& correction,
                                                                        const LooseCouplingConfig& options) {
    std::optional<Matrix> s;
    if (options.measurement_reweighting || options.prediction_adaptation) {
        // Formed once, from the correction as supplied, because both robust steps need the
        // covariance from before the reweighting. It is skipped when neither is turned on.
        auto formed = ekf::innovation_covariance(state_.covariance, correction);
        if (!formed) return std::unexpected(formed.error());
        s = std::move(*formed);
    }
    EkfCorrection c = correction;
    if (options.measurement_reweighting) {
        auto inflated = inflate_measurement_covariance(c, *s, *options.measurement_reweighting);
        if (!inflated) return std::unexpected(inflated.error());
        c = std::move(*inflated);
    }
    double factor = 1.0;
    if (options.prediction_adaptation) {
        const auto scale = yang_predicted_covariance_scale(*s, c, state_.covariance, *options.prediction_adaptation);
        if (!scale) return std::unexpected(scale.error());
        factor = *scale;
    }
    InsFilterState next = state_;
    FusionResult<EkfCorrectionReport> report = [&]() -> FusionResult<EkfCorrectionReport> {
        // The UKF takes its settings from the filter configuration, so the update options passed
        // to this method do not reach it.
        if (config_.filter_kind == FusionFilterKind::UKF) {
            return ukf::ukf_correct_closed_loop(next, c, config_.ukf_update_options);
        }
        // A factor of exactly 1 means no adaptation, so the plain correction below is used.
        if (factor != 1.0) {
            return ekf::ekf_correct_closed_loop_with_predicted_covariance_scale(next, c, options.update_options,
                                                                                factor);
        }
        // Every caller built the correction from this very state after
        // validating it.
        return ekf::ekf_correct_closed_loop_valid_state(next, c, options.update_options);
    }();
    if (!report) return std::unexpected(report.error());
    // The clock part holds its own copy of the base covariance. It has to receive the corrected
    // one together with the state, or a later tight update would start from the old values.
    tight::TightFusionState tight = tight_;
    // The corrections validate the state they return.
    if (auto ok = tight.replace_valid_base_covariance_and_clear_cross(next.covariance, next.dimension()); !ok) {
        return std::unexpected(ok.error());
    }
    state_ = std::move(next);
    tight_ = std::move(tight);
    return update_from_report(std::move(*report), c.innovation.size());
}

// Applies a fix without the order check and without recording it. The replay in time_sync_update
// uses this directly, because it handles order and history itself, while update_loose adds both
// around it.
FusionResult<FusionUpdate> InertialFilter::update_loose_core(const GnssFixMeasurement& fix) {
    auto correction = loose_coupling_correction_with_imu_to_body(state_, fix, config_.loose.lever_arm_body_m,
                                                                 last_body_rate_wrt_ecef_rps_, config_.imu_to_body_dcm);
    if (!correction) return std::unexpected(correction.error());
    const auto& w = config_.loose.fix_status_weighting;
    if (auto ok = require_positive(w.single_sigma_multiplier, "single_sigma_multiplier"); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = require_positive(w.float_sigma_multiplier, "float_sigma_multiplier"); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = require_positive(w.fixed_sigma_multiplier, "fixed_sigma_multiplier"); !ok) {
        return std::unexpected(ok.error());
    }
    // A status that is neither SINGLE nor FLOAT takes the fixed multiplier.
    const double k = fix.fix_status == GnssFixStatus::SINGLE  ? w.single_sigma_multiplier
                     : fix.fix_status == GnssFixStatus::FLOAT ? w.float_sigma_multiplier
                                                              : w.fixed_sigma_multiplier;
    // The multiplier belongs to the standard deviation, so the covariance takes its square: 2
    // gives a factor of 4 on each entry, which leaves correlations unchanged. This happens before
    // the robust steps, so they judge the innovation against the weighted covariance.
    if (k != 1.0) {
        Matrix r = correction->measurement_covariance;
        for (auto& row : r) {
            for (double& x : row) x *= k * k;
        }
        // The innovation and design are moved out of the old correction, which must not be read
        // again until the rebuilt one replaces it.
        auto rebuilt = EkfCorrection::make(std::move(correction->innovation), std::move(correction->design),
                                           std::move(r));
        if (!rebuilt) return std::unexpected(rebuilt.error());
        correction = std::move(rebuilt);
    }
    return apply_loose_style_correction(*correction, config_.loose);
}

// Compares against the newest recorded measurement only, which is enough because the recorded
// epochs increase. An equal epoch is refused as well, and so is NaN, since the comparison is
// written to fail for it. With an empty history any epoch passes.
FusionResult<void> InertialFilter::check_measurement_order(double t) const {
    if (!history_.measurements.empty() && !(t > history_.measurements.back().t_j2000_s())) {
        return fusion_invalid("t_j2000_s", "GNSS measurement epochs must be strictly increasing");
    }
    return {};
}

// The order check comes before the correction, so a refused fix changes nothing. The fix is
// recorded after the correction, so the checkpoint holds the corrected state, and a replay from
// there must not apply this fix again.
FusionResult<FusionUpdate> InertialFilter::update_loose(const GnssFixMeasurement& fix) {
    if (auto ok = check_measurement_order(fix.t_j2000_s); !ok) return std::unexpected(ok.error());
    auto update = update_loose_core(fix);
    if (!update) return update;
    history_.push_stored_measurement_and_checkpoint(timesync::StoredGnssMeasurement{fix}, snapshot());
    return update;
}

// ---- stationary and non-holonomic updates ------------------------------------

namespace {

// The loose options of a pseudo-measurement: the loose gate, no robust
// reweighting, no prediction adaptation.
LooseCouplingConfig pseudo_measurement_options(const LooseCouplingConfig& loose) {
    LooseCouplingConfig options = loose;
    options.measurement_reweighting.reset();
    options.prediction_adaptation.reset();
    return options;
}

}  // namespace

// Applies zero velocity and zero body rate when the recent samples look stationary. An empty
// result means that the option is off, the window is still too short or the samples show motion,
// and none of these is an error.
FusionResult<std::optional<FusionUpdate>> InertialFilter::update_stationary() {
    using Out = std::optional<FusionUpdate>;
    if (!config_.loose.stationary_updates) return Out{};
    const StationaryUpdateConfig& cfg = *config_.loose.stationary_updates;
    const auto& det = cfg.detector;
    if (det.window_len == 0) return fusion_invalid("stationary_window_len", "must be nonzero");
    if (auto ok = require_non_negative(det.max_specific_force_norm_error_mps2, "max_specific_force_norm_error_mps2");
        !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = require_non_negative(det.max_body_rate_wrt_ecef_norm_rps, "max_body_rate_wrt_ecef_norm_rps"); !ok) {
        return std::unexpected(ok.error());
    }
    if (window_.size() < det.window_len) return Out{};
    // Looks at the newest window_len samples, going back from the end, and a single sample over
    // either limit stops the update. With a length of 3 and 10 samples held, indexes 9, 8 and 7
    // are tested.
    for (std::size_t i = 0; i < det.window_len; ++i) {
        const auto& sample = window_[window_.size() - 1 - i];
        // Written so that a NaN fails.
        if (!(sample.specific_force_norm_error_mps2 <= det.max_specific_force_norm_error_mps2) ||
            !(sample.body_rate_wrt_ecef_norm_rps <= det.max_body_rate_wrt_ecef_norm_rps)) {
            return Out{};
        }
    }
    const double t = state_.nominal.t_j2000_s;
    // A second update at the same epoch would use the same information twice and make the
    // covariance too small. This is tested after the detector, so a repeated call while moving
    // still returns an empty result.
    if (last_stationary_t_ && *last_stationary_t_ == t) {
        return fusion_invalid("t_j2000_s", "stationary update already applied at this epoch");
    }
    if (auto ok = state_.validate(); !ok) return std::unexpected(ok.error());
    if (auto ok = require_positive(cfg.zero_velocity_sigma_mps, "zero_velocity_sigma_mps"); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = require_positive(cfg.zero_angular_rate_sigma_rps, "zero_angular_rate_sigma_rps"); !ok) {
        return std::unexpected(ok.error());
    }
    const Vec3& w = last_body_rate_wrt_ecef_rps_;
    if (!inertial::all_finite(w)) return fusion_nominal();
    const Mat3& d = config_.imu_to_body_dcm;
    if (auto ok = check_dcm(d); !ok) return std::unexpected(ok.error());
    const std::size_t n = state_.dimension();
    Matrix h(6, Vector(n, 0.0));
    Vector y(6);
    Matrix r(6, Vector(6, 0.0));
    const double qv = cfg.zero_velocity_sigma_mps * cfg.zero_velocity_sigma_mps;
    const double qw = cfg.zero_angular_rate_sigma_rps * cfg.zero_angular_rate_sigma_rps;
    // Rows 0 to 2 say that the velocity is zero and rows 3 to 5 that the body rate is zero. The
    // innovation is zero minus the estimate, so a velocity of 0.02 m/s gives -0.02. The rate rows
    // act on columns 12 to 14, the gyro error in IMU axes, which d turns into the body frame.
    for (std::size_t i = 0; i < 3; ++i) {
        h[i][3 + i] = -1.0;
        y[i] = -state_.nominal.velocity_ecef_mps[i];
        r[i][i] = qv;
        for (std::size_t j = 0; j < 3; ++j) h[3 + i][12 + j] = -d[i][j];
        y[3 + i] = -w[i];
        r[3 + i][3 + i] = qw;
    }
    auto correction = EkfCorrection::make(std::move(y), std::move(h), std::move(r));
    if (!correction) return std::unexpected(correction.error());
    auto update = apply_loose_style_correction(*correction, pseudo_measurement_options(config_.loose));
    if (!update) return std::unexpected(update.error());
    // Recorded only after success, so a failed update can be tried again at the same epoch.
    last_stationary_t_ = t;
    return Out{std::move(*update)};
}

// Applies zero velocity along the body's second and third axes, which suits a vehicle that moves
// along its first axis. An empty result means that the option is off or the motion is outside the
// limits.
FusionResult<std::optional<FusionUpdate>> InertialFilter::update_non_holonomic() {
    using Out = std::optional<FusionUpdate>;
    if (!config_.loose.non_holonomic) return Out{};
    const NonHolonomicConstraintConfig& cfg = *config_.loose.non_holonomic;
    if (auto ok = cfg.validate(); !ok) return std::unexpected(ok.error());
    const Vec3& v = state_.nominal.velocity_ecef_mps;
    const double speed = std::sqrt(dot(v, v));
    if (!std::isfinite(speed)) return fusion_nominal();
    const Vec3& w = last_body_rate_wrt_ecef_rps_;
    const double rate = std::sqrt(dot(w, w));
    // Both limits are inclusive. A rate that is not a number fails the comparison and skips the
    // update, while a speed that is not finite was already an error above.
    if (!(cfg.min_speed_mps <= speed && rate <= cfg.max_body_rate_wrt_ecef_norm_rps)) return Out{};
    const double t = state_.nominal.t_j2000_s;
    if (last_non_holonomic_t_ && *last_non_holonomic_t_ == t) {
        return fusion_invalid("t_j2000_s", "non-holonomic update already applied at this epoch");
    }
    if (auto ok = state_.validate(); !ok) return std::unexpected(ok.error());
    const Mat3& c = state_.nominal.attitude_body_to_ecef;
    const std::size_t n = state_.dimension();
    Matrix h(2, Vector(n, 0.0));
    Vector y(2);
    Matrix r(2, Vector(2, 0.0));
    for (std::size_t row = 0; row < 2; ++row) {
        // Column row + 1 of the attitude matrix is a body axis in ECEF coordinates: the second
        // axis for row 0, the third for row 1. With identity attitude and v = (10, 0.3, 0), row 0
        // gives an innovation of -0.3 and attitude entries of size (0, 0, 10). A heading error of
        // 0.01 rad thus shows up as 0.1 m/s sideways, which is how this update also corrects
        // attitude.
        const Vec3 axis{c[0][row + 1], c[1][row + 1], c[2][row + 1]};
        const Vec3 axv = cross(axis, v);
        for (std::size_t j = 0; j < 3; ++j) {
            h[row][3 + j] = -axis[j];
            h[row][6 + j] = -axv[j];
        }
        y[row] = -dot(axis, v);
    }
    // Row 0 is the lateral axis and row 1 the vertical one, so the sigmas must stay in this order.
    // They are taken as independent.
    r[0][0] = cfg.lateral_velocity_sigma_mps * cfg.lateral_velocity_sigma_mps;
    r[1][1] = cfg.vertical_velocity_sigma_mps * cfg.vertical_velocity_sigma_mps;
    auto correction = EkfCorrection::make(std::move(y), std::move(h), std::move(r));
    if (!correction) return std::unexpected(correction.error());
    auto update = apply_loose_style_correction(*correction, pseudo_measurement_options(config_.loose));
    if (!update) return std::unexpected(update.error());
    // Kept apart from the stationary epoch, so both kinds of update can run at the same epoch.
    last_non_holonomic_t_ = t;
    return Out{std::move(*update)};
}

FusionResult<tight::TightClockState> InertialFilter::tight_clock_state() const {
    // The clock entries sit after the base states in the augmented matrix, so the base dimension
    // is needed to find them.
    return tight_.clock_state(state_.dimension());
}

}  // namespace veldrian_core::fusion::loose
