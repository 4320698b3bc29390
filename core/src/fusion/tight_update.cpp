// The tight update of the inertial filter: raw code, carrier and range-rate
// rows over the error state augmented by the receiver clock.
#include <algorithm>
#include <cmath>

#include "fusion/filter.hpp"
#include "fusion/tight_model.hpp"
#include "spp/ut1_tracked.hpp"

namespace veldrian_core::fusion::loose {

namespace {

using ekf::EkfCorrection;
using ekf::EkfCorrectionReport;
using state::fusion_nominal;
using tight::TightFusionState;

// The closed-loop EKF correction of the augmented state: gain, Joseph
// covariance, feedback into the nominal state, the scale errors and the
// clock. Works on the caller's copies.
FusionResult<EkfCorrectionReport> apply_tight_correction_inner(InsFilterState& state, TightFusionState& tight,
                                                               const EkfCorrection& c) {
    // n counts the base error states while na, taken from the covariance, also includes the two
    // clock states.
    const std::size_t n = state.dimension();
    // A reference, not a copy: it must not be read after the posterior is moved into the same
    // member below.
    const Matrix& p = tight.augmented_covariance;
    const std::size_t na = p.size();
    const std::size_t m = c.innovation.size();
    // H P with the zeros of H (most of each row) skipped; P is exactly
    // symmetric, so P H^T is its transpose, term for term.
    Matrix hp(m, Vector(na, 0.0));
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t k = 0; k < na; ++k) {
            const double hik = c.design[i][k];
            if (hik == 0.0) continue;
            for (std::size_t j = 0; j < na; ++j) hp[i][j] += hik * p[k][j];
        }
    }
    // Innovation covariance S = H P H^T + R, reusing the H P product just built.
    FusionResult<Matrix> s = Matrix(m, Vector(m, 0.0));
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            double sum = 0.0;
            for (std::size_t k = 0; k < na; ++k) sum += hp[i][k] * c.design[j][k];
            (*s)[i][j] = sum + c.measurement_covariance[i][j];
        }
    }
    // An overflow in the sums is caught here, before S is used to compute the gain.
    if (!std::all_of(s->begin(), s->end(), [](const Vector& row) { return state::all_finite(row); })) {
        return fusion_nominal();
    }
    FusionResult<Matrix> pht = Matrix(na, Vector(m, 0.0));
    for (std::size_t i = 0; i < na; ++i) {
        for (std::size_t j = 0; j < m; ++j) (*pht)[i][j] = hp[j][i];
    }
    // The gain K = P H^T S^-1 has one row per augmented state and one column per measurement row.
    auto k = ekf::kalman_gain_rows(*s, *pht);
    if (!k) return std::unexpected(k.error());
    auto dx = state::matvec(*k, c.innovation);
    if (!dx) return std::unexpected(dx.error());
    // Innovation weighted by the inverse of S. For a single row with innovation 6 and S = 4 it is
    // 36 / 4 = 9.
    const auto nis = ekf::normalized_innovation_squared(*s, c.innovation);
    if (!nis) return std::unexpected(nis.error());
    // P and R were validated by the caller just before.
    auto posterior = ekf::joseph_covariance_update_validated(p, c.design, *k, c.measurement_covariance);
    if (!posterior) return std::unexpected(posterior.error());
    // The first change to the caller's objects. A failure from here on can leave them partly
    // corrected, which is why the caller must pass copies.
    if (auto ok = ekf::apply_closed_loop_navigation_error(state.nominal, *dx); !ok) return std::unexpected(ok.error());
    ekf::apply_closed_loop_scale_error(state, *dx);
    // Innovations are measured minus predicted, so the clock corrections are added. They sit
    // directly after the n base states.
    tight.clock_bias_m += (*dx)[n];
    tight.clock_drift_m_s += (*dx)[n + 1];
    tight.augmented_covariance = std::move(*posterior);
    // The copy validates both parts; the zeroed error vector cannot change
    // either verdict.
    std::fill(state.error_state.values.begin(), state.error_state.values.end(), 0.0);
    if (auto ok = tight.copy_base_covariance_to_state(state); !ok) return std::unexpected(ok.error());
    // Counts every row as accepted and none as rejected. The gated path overwrites these counts,
    // because this function sees just the rows that survived screening.
    return EkfCorrectionReport{std::move(*dx), std::move(*k), std::move(*s), *nis, m, 0, true, std::nullopt};
}

struct Rows {
    ekf::EkfCorrection correction;
    std::vector<tight::TightSatellite> satellites;
    Vector measured;
};

}  // namespace

// Checks measurement order first, and records the epoch only after the core succeeded. The
// snapshot is taken after the filter has taken its new state, so the checkpoint holds the result
// of this update. An update whose rows were gated out still counts as success and is stored as
// well.
FusionResult<FusionUpdate> InertialFilter::update_tight(const observables::ObservableEphemerisSource& source,
                                                        const tight::TightGnssEpoch& epoch) {
    if (auto ok = check_measurement_order(epoch.t_j2000_s); !ok) return std::unexpected(ok.error());
    auto update = update_tight_core(source, epoch);
    if (!update) return update;
    history_.push_stored_measurement_and_checkpoint(timesync::StoredGnssMeasurement{epoch}, snapshot());
    return update;
}

// Builds measurement rows from the epoch, runs the unscented or the extended Kalman correction,
// and then commits. It touches neither the measurement order check nor the history, which belong
// to update_tight.
FusionResult<FusionUpdate> InertialFilter::update_tight_core(const observables::ObservableEphemerisSource& source,
                                                             const tight::TightGnssEpoch& epoch) {
    // Satellite evaluation goes through this wrapper so that, after the work is done, its
    // degradation and refusal can be read back.
    const spp::source::ObservableUt1Tracked tracked(source);
    // Everything runs on copies: the filter takes them only when the whole
    // update succeeded and the source refused nothing for UT1.
    InsFilterState next = state_;
    TightFusionState tight = tight_;
    const auto& cfg = config_.tight;
    // Wrapped in a lambda so that each early return still passes the UT1 refusal check that
    // follows it.
    const auto body = [&]() -> FusionResult<FusionUpdate> {
        // The alignment validates both parts (the base state first); the
        // checks that follow it in the update would repeat the same verdicts.
        if (auto ok = next.validate(); !ok) return std::unexpected(ok.error());
        // If the filter's covariance changed since the last tight step, this takes the new block
        // and clears its correlation with the clock.
        if (auto ok = tight.align_with_valid_state(next); !ok) return std::unexpected(ok.error());
        if (auto ok = epoch.validate(); !ok) return std::unexpected(ok.error());
        if (auto ok = cfg.validate(); !ok) return std::unexpected(ok.error());
        if (!inertial::state::validate_dcm_orthonormal(config_.imu_to_body_dcm, "imu_to_body_dcm")) {
            return fusion_nominal();
        }
        const Vec3 w = last_body_rate_wrt_ecef_rps_;
        if (!inertial::all_finite(w)) return fusion_nominal();
        const double t = epoch.t_j2000_s;
        // Exact comparison: the filter must already have been propagated to the epoch, as no
        // propagation or interpolation happens here.
        if (t != next.nominal.t_j2000_s) return state::fusion_invalid("t_j2000_s", "must equal nominal state epoch");
        const std::size_t n = next.dimension();
        const std::size_t na = n + 2;
        // Evaluated once from the uncorrected nominal state, so all rows of the epoch are
        // linearised about the same point.
        const auto antenna =
            tight::antenna_kinematics(next.nominal, cfg.lever_arm_body_m, w, config_.imu_to_body_dcm);
        Vector z;
        Matrix h;
        Vector variances;
        Vector measured;
        std::vector<tight::TightSatellite> satellites;
        satellites.reserve(epoch.observations.size());
        // Clock values before the correction. The innovations and the sigma-point residual both
        // use them, so they are held apart from the members that the correction changes.
        const double b = tight.clock_bias_m;
        const double d = tight.clock_drift_m_s;
        // Each satellite adds a code row, then an optional carrier row, then an optional
        // range-rate row, and the four row vectors grow in step. One satellite with all three and
        // another with code alone give m = 4. The unscented path subtracts its predictions from
        // the measured values by index, so both must follow the same order.
        for (const auto& o : epoch.observations) {
            auto sat = tight::tight_satellite(tracked, o, antenna.antenna_position_ecef_m, cfg.light_time, cfg.sagnac, t);
            if (!sat) return std::unexpected(tight::map_observables_error(sat.error()));
            const auto code = tight::tight_code_prediction(*sat, antenna.antenna_position_ecef_m);
            if (!code) return std::unexpected(tight::map_observables_error(code.error()));
            const Vector code_row =
                tight::pseudorange_design_row(na, n, code->line_of_sight_ecef, antenna.lever_arm_ecef_m);
            // Measured minus predicted code. With clock bias 10 m, predicted code 20000000 m,
            // ionosphere 3 m and troposphere 2 m, a pseudorange of 20000016 m gives an innovation
            // of 1 m.
            z.push_back(o.pseudorange_m - (b + code->predicted_code_m + o.ionosphere_delay_m + o.troposphere_delay_m));
            h.push_back(code_row);
            variances.push_back(o.pseudorange_sigma_m * o.pseudorange_sigma_m);
            measured.push_back(o.pseudorange_m);
            if (o.carrier_phase) {
                const auto& cp = *o.carrier_phase;
                // The ionosphere enters with the opposite sign to the code, as it advances the
                // phase while delaying the code. With the same numbers and an ambiguity of 5 m the
                // prediction is 20000014 m.
                z.push_back(cp.phase_range_m - (b + code->predicted_code_m - o.ionosphere_delay_m +
                                                o.troposphere_delay_m + cp.float_ambiguity_m));
                // The code row serves again because the ambiguity is an input rather than an
                // estimated state, so it adds no column.
                h.push_back(code_row);
                variances.push_back(cp.sigma_m * cp.sigma_m);
                measured.push_back(cp.phase_range_m);
            }
            if (o.range_rate) {
                // Uses the clock drift where the code and carrier rows use the bias, hence column
                // n + 1 in the design row below.
                const auto rate = tight::tight_range_rate_prediction(*sat, o, antenna, d, cfg.sagnac);
                if (!rate) return std::unexpected(rate.error());
                z.push_back(o.range_rate->measured_range_rate_m_s - rate->second);
                h.push_back(tight::range_rate_design_row(na, n + 1, rate->first, antenna.lever_arm_velocity_ecef_mps,
                                                         antenna.antenna_velocity_gyro_jacobian));
                variances.push_back(o.range_rate->sigma_m_s * o.range_rate->sigma_m_s);
                measured.push_back(o.range_rate->measured_range_rate_m_s);
            }
            // The satellite is moved out last, after the code and rate predictions have read it.
            // The sigma points reuse these stored satellites instead of evaluating the source
            // again.
            satellites.push_back(std::move(*sat));
        }
        // Catches a NaN or overflow from the predictions before it can reach the gain.
        if (!state::all_finite(z)) return fusion_nominal();
        auto r = tight::diagonal_covariance(variances);
        if (!r) return std::unexpected(r.error());
        // A diagonal of finite positive variances, finite innovations and
        // rows of n + 2 entries: everything the correction's constructor
        // and its dimension check would establish is known.
        const FusionResult<EkfCorrection> correction = EkfCorrection{std::move(z), std::move(h), std::move(*r)};
        // Read from the correction because z has been moved from. This is the row count before any
        // gating.
        const std::size_t m = correction->innovation.size();
        // Yields one report for three paths: unscented, ungated extended and gated extended. An
        // error on any of them ends the update before the commit.
        FusionResult<EkfCorrectionReport> report = [&]() -> FusionResult<EkfCorrectionReport> {
            if (config_.filter_kind == FusionFilterKind::UKF) {
                // Checked against the augmented size, since the sigma points span the clock states
                // too.
                if (auto ok = config_.ukf_update_options.validate_for_dimension(na); !ok) {
                    return std::unexpected(ok.error());
                }
                // Each sigma point starts from this fixed copy, so perturbations do not accumulate
                // from one point to the next.
                const InsFilterState base = next;
                // Maps one error-state sigma point to a shift in predicted measurements. With a
                // measurement of 100 and a nominal innovation of 3, the nominal prediction is 97.
                // A sigma point predicting 99 gives 99 - 100 + 3 = 2, which is its change from 97.
                const auto residual = [&](const Vector& sigma) -> FusionResult<Vector> {
                    if (sigma.size() != na) return state::fusion_dimension(na, sigma.size(), "ukf_sigma_point");
                    InsFilterState perturbed = base;
                    if (auto ok = ekf::apply_closed_loop_navigation_error(perturbed.nominal, sigma); !ok) {
                        return std::unexpected(ok.error());
                    }
                    // Scale errors exist only in the 21-state layout, at indices 15 to 17 for the
                    // accelerometer and 18 to 20 for the gyro. In other layouts those indices
                    // could be the clock or lie outside the vector.
                    if (n == 21) {
                        for (std::size_t i = 0; i < 3; ++i) {
                            perturbed.accel_scale_error[i] += sigma[15 + i];
                            perturbed.gyro_scale_error[i] += sigma[18 + i];
                        }
                    }
                    // The perturbation leaves the covariance as it was in the validated base, so
                    // its definiteness need not be tested again for each sigma point.
                    if (auto ok = state::validate_with_known_psd_covariance(perturbed); !ok) {
                        return std::unexpected(ok.error());
                    }
                    const Vec3 rate{w[0] - sigma[12], w[1] - sigma[13], w[2] - sigma[14]};
                    // The clock perturbations are added to the prior values, with the same indices
                    // and sign as the final correction.
                    const double bias = b + sigma[n];
                    const double drift = d + sigma[n + 1];
                    if (!inertial::all_finite(rate) || !std::isfinite(bias) || !std::isfinite(drift)) {
                        return fusion_nominal();
                    }
                    const auto a = tight::antenna_kinematics(perturbed.nominal, cfg.lever_arm_body_m, rate,
                                                             inertial::state::mat3_identity());
                    auto predicted = tight::tight_predictions_from(epoch, satellites, a, bias, drift, cfg.sagnac);
                    if (!predicted) return predicted;
                    // A different count would break the pairing with the measured values in the
                    // loop below.
                    if (predicted->size() != measured.size()) {
                        return state::fusion_dimension(measured.size(), predicted->size(), "tight_prediction");
                    }
                    // Prediction minus measurement, shifted by the nominal
                    // innovation: the change of the prediction the sigma
                    // point causes, which the unscented statistics compare
                    // with the innovation.
                    for (std::size_t i = 0; i < predicted->size(); ++i) {
                        (*predicted)[i] = ((*predicted)[i] - measured[i]) + correction->innovation[i];
                    }
                    return predicted;
                };
                auto ukf = ukf::ukf_measurement_update(tight.augmented_covariance, na, correction->innovation,
                                                       correction->measurement_covariance, config_.ukf_update_options,
                                                       residual);
                if (!ukf) return std::unexpected(ukf.error());
                // When the update was not applied, the copies keep their prior values and the
                // report is still returned as a success.
                if (ukf->applied) {
                    const Vector& dx = ukf->dx;
                    if (auto ok = ekf::apply_closed_loop_navigation_error(next.nominal, dx); !ok) {
                        return std::unexpected(ok.error());
                    }
                    ekf::apply_closed_loop_scale_error(next, dx);
                    tight.clock_bias_m += dx[n];
                    tight.clock_drift_m_s += dx[n + 1];
                    tight.augmented_covariance = ukf->posterior_covariance;
                    // The error has now been fed into the nominal state, so it is reset. Leaving
                    // it would count the same correction twice.
                    std::fill(next.error_state.values.begin(), next.error_state.values.end(), 0.0);
                    if (auto ok = tight.copy_base_covariance_to_state(next); !ok) return std::unexpected(ok.error());
                }
                return std::move(*ukf).into_public_report();
            }
            // Without a gate all rows are used. The gate is consulted on the extended path alone,
            // since the unscented branch has already returned.
            if (!cfg.update_options.innovation_gate) return apply_tight_correction_inner(next, tight, *correction);
            const auto& gate = *cfg.update_options.innovation_gate;
            if (auto ok = ekf::validate_threshold_sigma(gate.threshold_sigma); !ok) return std::unexpected(ok.error());
            // Computed over all rows, because screening needs the predicted spread of each
            // innovation before deciding which to drop.
            auto s = ekf::innovation_covariance(tight.augmented_covariance, *correction);
            if (!s) return std::unexpected(s.error());
            auto screened = ekf::screen_correction(*correction, *s, gate.min_rows, gate.threshold_sigma);
            if (!screened) return std::unexpected(screened.error());
            // Covers the full row set and is reported only when coasting. An applied correction
            // reports the value recomputed from the surviving rows.
            const auto nis = ekf::normalized_innovation_squared(*s, correction->innovation);
            if (!nis) return std::unexpected(nis.error());
            const auto& gate_report = screened->report;
            // Coasting returns a zero correction and zero gain with applied set to false, so
            // neither the state nor the clock moves. The matrices keep their full dimensions for
            // readers of the report.
            if (gate_report.coasted) {
                return EkfCorrectionReport{Vector(na, 0.0), Matrix(na, Vector(m, 0.0)), std::move(*s), *nis,
                                           gate_report.accepted_rows, gate_report.rejected_rows, false, gate_report};
            }
            auto applied = apply_tight_correction_inner(next, tight, screened->correction);
            if (!applied) return applied;
            // Restores the real counts. If 2 of 8 rows were screened out, the inner correction saw
            // 6 and reported no rejections, while the gate's report has 6 and 2.
            applied->accepted_rows = gate_report.accepted_rows;
            applied->rejected_rows = gate_report.rejected_rows;
            applied->innovation_gate = gate_report;
            return applied;
        }();
        if (!report) return std::unexpected(report.error());
        // Copied out first because the report is moved into the result ahead of these values.
        const double nis = report->normalized_innovation_squared;
        const std::size_t accepted = report->accepted_rows;
        const std::size_t rejected = report->rejected_rows;
        const bool applied = report->applied;
        return FusionUpdate{std::move(*report), nis, m, accepted, rejected, applied, tracked.degradation()};
    };
    auto result = body();
    // Takes precedence over the body's outcome, so a refusal discards even a correction that
    // succeeded and replaces any other error.
    if (tracked.refusal()) return std::unexpected(state::FusionError::ut1_outside_coverage(*tracked.refusal()));
    if (!result) return result;
    // Both parts are committed together, keeping the filter covariance equal to the augmented base
    // block. This runs after coasting too, so a realignment made above is kept.
    state_ = std::move(next);
    tight_ = std::move(tight);
    return result;
}

}  // namespace veldrian_core::fusion::loose
