/*
 * Closed-loop Kalman correction of an inertial filter state. A correction is validated, optionally
 * screened row by row against its innovation covariance, and then used to compute the gain, the
 * state error and the Joseph-form posterior covariance. The error is folded into a copy of the
 * state, which replaces the caller's state only when all steps have succeeded. Two flags tell the
 * inner functions which matrices were already validated; passing true without that check skips a
 * test that nothing later repeats. Some functions keep thread-local scratch buffers, which carry
 * no results between calls.
 */
#include "fusion/ekf.hpp"

#include <algorithm>
#include <cmath>

#include "astro/math/linear.hpp"

namespace veldrian_core::fusion::ekf {

namespace {

namespace la = astro::math::linear;
using state::FusionError;
using state::fusion_dimension;
using state::fusion_invalid;
using state::fusion_nominal;

using state::check_rows;

bool finite_values(const Vector& v) { return state::all_finite(v); }

// P n by n and finite, then positive semidefinite unless the caller has just
// shown it; a negative verdict is named `field`.
FusionResult<void> check_square_psd(const Matrix& p, std::size_t n, std::string_view shape_field,
                                    std::string_view psd_field, bool known_psd) {
    // Shape and finiteness are tested even when semidefiniteness is already known; the flag skips
    // only the test after it.
    if (auto ok = check_rows(p, n, shape_field); !ok) return ok;
    if (known_psd) return {};
    return state::require_positive_semidefinite(p, psd_field);
}

}  // namespace

// When the shared solve fails the rows are solved one at a time, so that the
// error is the one the first failing row reports.
FusionResult<Matrix> kalman_gain_rows(const Matrix& s, const Matrix& pht) {
    // The gain satisfies K S = P H^T. As S is symmetric, each row of K is the solution of S x =
    // the matching row of P H^T, so no inverse is formed.
    const std::size_t m = s.size();
    const std::size_t n = pht.size();
    Matrix k(n, Vector(m));
    thread_local state::FlatCholeskySolveScratch scratch;
    // The flat solve needs full m-wide rows of finite values. An input that fails this goes to the
    // row-by-row path below, which produces the error.
    bool shape_ok = m > 0;
    for (const auto& row : s) shape_ok = shape_ok && row.size() == m && finite_values(row);
    for (const auto& row : pht) shape_ok = shape_ok && row.size() == m && finite_values(row);
    if (shape_ok) {
        const Vector flat = state::flatten(s);
        const Vector rhs = state::flatten(pht);
        Vector out(rhs.size());
        if (la::solve_flat_normal_square_root_rows_into(flat, m, rhs, out, scratch)) {
            // The flat result is stored row by row: with m = 3, row 2 of K starts at offset 6.
            for (std::size_t i = 0; i < n; ++i) {
                std::copy_n(out.begin() + static_cast<std::ptrdiff_t>(i * m), m, k[i].begin());
            }
            return k;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        auto row = state::solve_spd(s, pht[i], scratch);
        if (!row) return std::unexpected(row.error());
        k[i] = std::move(*row);
    }
    return k;
}

namespace {

// (A P) A^T + (K R) K^T with A = I - K H, for operands of checked shapes:
// every element is summed from 0.0 in the order of the inner index, exactly
// as the chain of validated products, transposes and sums computes it, and
// an intermediate that is not finite is refused as that chain refuses it
// (as an invalid nominal state), without its intermediate allocations.
FusionResult<Matrix> joseph_products(const Matrix& p, const Matrix& h, const Matrix& k, const Matrix& r) {
    const std::size_t n = p.size();
    const std::size_t m = h.size();
    thread_local std::vector<double> a;
    thread_local std::vector<double> ap;
    thread_local std::vector<double> kr;
    // The buffers keep values from earlier calls on this thread; the loops below write each
    // element before it is read.
    a.resize(n * n);
    ap.resize(n * n);
    kr.resize(n * m);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double kh = 0.0;
            for (std::size_t t = 0; t < m; ++t) kh += k[i][t] * h[t][j];
            // Checked per element, so an overflow is refused here and not carried into the later
            // products.
            if (!std::isfinite(kh)) return fusion_nominal();
            const double v = (i == j ? 1.0 : 0.0) - kh;
            if (!std::isfinite(v)) return fusion_nominal();
            a[i * n + j] = v;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (std::size_t t = 0; t < n; ++t) sum += a[i * n + t] * p[t][j];
            if (!std::isfinite(sum)) return fusion_nominal();
            ap[i * n + j] = sum;
        }
        for (std::size_t j = 0; j < m; ++j) {
            double sum = 0.0;
            for (std::size_t t = 0; t < m; ++t) sum += k[i][t] * r[t][j];
            if (!std::isfinite(sum)) return fusion_nominal();
            kr[i * m + j] = sum;
        }
    }
    Matrix out(n, Vector(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double apat = 0.0;
            // A^T is not built: its element (t, j) is read as a[j * n + t]. The K^T factor below
            // is read the same way, as k[j][t].
            for (std::size_t t = 0; t < n; ++t) apat += ap[i * n + t] * a[j * n + t];
            double krkt = 0.0;
            for (std::size_t t = 0; t < m; ++t) krkt += kr[i * m + t] * k[j][t];
            if (!std::isfinite(apat) || !std::isfinite(krkt)) return fusion_nominal();
            out[i][j] = apat + krkt;
        }
    }
    return out;
}

// The dimensions are checked against P before the products run, because those index H, K and R
// without bounds checks: H must be m by n, K n by m, and R m by m.
FusionResult<Matrix> joseph_impl(const Matrix& p, const Matrix& h, const Matrix& k, const Matrix& r,
                                 bool p_known_psd, bool r_known_valid) {
    const std::size_t n = p.size();
    if (auto ok = check_square_psd(p, n, "covariance", "covariance", p_known_psd); !ok) {
        return std::unexpected(ok.error());
    }
    const std::size_t m = h.size();
    if (m == 0) return fusion_invalid("design", "must not be empty");
    if (auto ok = check_rows(h, n, "design"); !ok) return std::unexpected(ok.error());
    if (k.size() != n) return fusion_dimension(n, k.size(), "kalman_gain");
    if (auto ok = check_rows(k, m, "kalman_gain"); !ok) return std::unexpected(ok.error());
    if (!r_known_valid) {
        if (auto ok = validate_measurement_covariance(r, m); !ok) return std::unexpected(ok.error());
    }
    auto updated = joseph_products(p, h, k, r);
    if (!updated) return std::unexpected(updated.error());
    // Rounding can leave the summed result slightly off a valid covariance, so it goes through
    // this step before being returned. The caller relies on that when it installs the posterior as
    // known semidefinite.
    if (auto ok = state::reproject_covariance_psd(*updated, "joseph_covariance"); !ok) {
        return std::unexpected(ok.error());
    }
    return std::move(*updated);
}

// The unscreened update with P as the predicted covariance, on a copy of the
// state that replaces it only on success.
FusionResult<EkfCorrectionReport> apply_impl(InsFilterState& target, const EkfCorrection& c, const Matrix& p,
                                             bool p_known_psd, bool r_known_valid) {
    // `p` may be the target's own covariance. That works because the target is not written until
    // the install step, after the last read of `p`.
    const std::size_t n = target.error_state.values.size();
    if (p.size() != n) return fusion_dimension(n, p.size(), "predicted_covariance");
    if (auto ok = check_square_psd(p, n, "predicted_covariance", "predicted_covariance", p_known_psd); !ok) {
        return std::unexpected(ok.error());
    }
    // S, P H^T, the gain, the state error and the test statistic are all computed from the same
    // `p`, so the reported values belong to the update applied.
    auto s = innovation_covariance(p, c);
    if (!s) return std::unexpected(s.error());
    const auto ht = state::transpose(c.design);
    if (!ht) return std::unexpected(ht.error());
    const auto pht = state::matmul(p, *ht);
    if (!pht) return std::unexpected(pht.error());
    auto k = kalman_gain_rows(*s, *pht);
    if (!k) return std::unexpected(k.error());
    auto dx = state::matvec(*k, c.innovation);
    if (!dx) return std::unexpected(dx.error());
    const auto nis = normalized_innovation_squared(*s, c.innovation);
    if (!nis) return std::unexpected(nis.error());
    // P was checked at the top of this function, hence the literal true; R is skipped only if the
    // caller vouches for it.
    auto posterior = joseph_impl(p, c.design, *k, c.measurement_covariance, true, r_known_valid);
    if (!posterior) return std::unexpected(posterior.error());
    if (auto ok = install_closed_loop_correction(target, *dx, std::move(*posterior), true); !ok) {
        return std::unexpected(ok.error());
    }
    const std::size_t m = c.innovation.size();
    // An ungated update uses all m rows, so none are rejected and no gate report is attached.
    // gated_update overwrites these counts after screening.
    return EkfCorrectionReport{std::move(*dx), std::move(*k), std::move(*s), *nis, m, 0, true, std::nullopt};
}

// Steps 3-9 of the closed-loop correction with P the predicted covariance
// (already shown positive semidefinite) and the correction already
// validated against the state.
FusionResult<EkfCorrectionReport> gated_update(InsFilterState& target, const EkfCorrection& c, const Matrix& p,
                                               const EkfUpdateOptions& options) {
    // Both flags are true because the callers have validated the state covariance and the
    // correction beforehand.
    if (!options.innovation_gate) return apply_impl(target, c, p, true, true);
    const InnovationGate& gate = *options.innovation_gate;
    if (auto ok = validate_threshold_sigma(gate.threshold_sigma); !ok) return std::unexpected(ok.error());
    auto s = innovation_covariance(p, c);
    if (!s) return std::unexpected(s.error());
    auto screened = screen_correction(c, *s, gate.min_rows, gate.threshold_sigma);
    if (!screened) return std::unexpected(screened.error());
    // Computed over all rows, before any are dropped. It is reported when the filter coasts;
    // otherwise it serves as a check, and the report carries the value for the accepted rows.
    const auto nis = normalized_innovation_squared(*s, c.innovation);
    if (!nis) return std::unexpected(nis.error());
    const InnovationGateReport& report = screened->report;
    if (report.coasted) {
        const std::size_t n = target.error_state.values.size();
        const std::size_t m = c.innovation.size();
        // Coasting is a success that changes nothing: zero error, zero gain, the applied flag
        // false and the target untouched. S and the statistic still cover all input rows.
        return EkfCorrectionReport{Vector(n, 0.0), Matrix(n, Vector(m, 0.0)), std::move(*s), *nis,
                                   report.accepted_rows, report.rejected_rows, false, report};
    }
    // The covariance S is computed afresh for the reduced set, so the gain and S in the report
    // have the size of the accepted rows, not of the input.
    auto applied = apply_impl(target, screened->correction, p, true, true);
    if (!applied) return std::unexpected(applied.error());
    // apply_impl saw only the screened rows and reported none rejected; the counts for the full
    // input are restored here.
    applied->accepted_rows = report.accepted_rows;
    applied->rejected_rows = report.rejected_rows;
    applied->innovation_gate = report;
    return applied;
}

}  // namespace

FusionResult<void> validate_threshold_sigma(double threshold_sigma) {
    // Tested first so that NaN and infinity give the invalid-nominal error, while zero and
    // negative thresholds give the field error below.
    if (!std::isfinite(threshold_sigma)) return fusion_nominal();
    if (!(threshold_sigma > 0.0)) return fusion_invalid("threshold_sigma", "must be positive");
    return {};
}

// The state dimension is unknown here, so only the number of design rows is checked, not their
// width; validate_for_dimension does that later.
FusionResult<EkfCorrection> EkfCorrection::make(Vector innovation, Matrix design, Matrix measurement_covariance) {
    const std::size_t m = innovation.size();
    if (m == 0) return fusion_invalid("innovation", "must not be empty");
    if (design.size() != m) return fusion_dimension(m, design.size(), "design");
    if (!finite_values(innovation)) return fusion_nominal();
    if (auto ok = validate_measurement_covariance(measurement_covariance, m); !ok) return std::unexpected(ok.error());
    return EkfCorrection{std::move(innovation), std::move(design), std::move(measurement_covariance)};
}

FusionResult<void> EkfCorrection::validate_for_dimension(std::size_t n) const {
    const std::size_t m = innovation.size();
    if (m == 0) return fusion_invalid("innovation", "must not be empty");
    if (!finite_values(innovation)) return fusion_nominal();
    if (design.size() != m) return fusion_dimension(m, design.size(), "design");
    // Each design row must have one column per error-state component, or the products with P would
    // not match.
    if (auto ok = check_rows(design, n, "design"); !ok) return ok;
    return validate_measurement_covariance(measurement_covariance, m);
}

FusionResult<void> validate_measurement_covariance(const Matrix& r, std::size_t m) {
    constexpr std::string_view kField = "measurement_covariance";
    if (m == 0) return fusion_invalid(kField, "must not be empty");
    if (r.size() != m) return fusion_dimension(m, r.size(), kField);
    if (auto ok = check_square_psd(r, m, kField, kField, false); !ok) return ok;
    // The check above accepts a semidefinite matrix, for example one with a zero variance. The
    // factorization adds the stricter demand of positive definiteness.
    if (!state::cholesky_lower(r)) return std::unexpected(FusionError::non_positive_definite(kField));
    return {};
}

// S = H P H^T + R. With H = [1 0], P = diag(4, 9) and R = [1], S is 4 + 1 = 5. A shape mismatch
// comes back as the error of the product or sum that met it.
FusionResult<Matrix> innovation_covariance(const Matrix& p, const EkfCorrection& c) {
    const auto hp = state::matmul(c.design, p);
    if (!hp) return std::unexpected(hp.error());
    const auto ht = state::transpose(c.design);
    if (!ht) return std::unexpected(ht.error());
    const auto hpht = state::matmul(*hp, *ht);
    if (!hpht) return std::unexpected(hpht.error());
    return state::matrix_add(*hpht, c.measurement_covariance);
}

FusionResult<double> normalized_innovation_squared(const Matrix& s, const Vector& innovation) {
    const std::size_t m = innovation.size();
    if (s.size() != m) return fusion_dimension(m, s.size(), "innovation_covariance");
    if (auto ok = check_rows(s, m, "innovation_covariance"); !ok) return std::unexpected(ok.error());
    if (!finite_values(innovation)) return fusion_nominal();
    thread_local state::FlatCholeskySolveScratch scratch;
    const auto y = state::solve_spd(s, innovation, scratch);
    if (!y) return std::unexpected(y.error());
    double sum = 0.0;
    for (std::size_t i = 0; i < m; ++i) sum += innovation[i] * (*y)[i];
    return sum;
}

// Each row is judged alone by its innovation over the square root of its own diagonal element of
// S; correlations between rows do not enter the decision. The result holds the reduced correction
// and the report on it.
FusionResult<ScreenedCorrection> screen_correction(const EkfCorrection& c, const Matrix& s, std::size_t min_rows,
                                                   double threshold_sigma) {
    const std::size_t m = c.innovation.size();
    // S must cover every row before its diagonal is read.
    if (s.size() != m) return fusion_dimension(m, s.size(), "innovation_covariance");
    for (const auto& row : s) {
        if (row.size() != m) return fusion_dimension(m, row.size(), "innovation_covariance");
    }
    std::vector<std::size_t> accepted;
    InnovationGateReport report;
    report.input_rows = m;
    report.threshold_sigma = threshold_sigma;
    report.min_rows = min_rows;
    for (std::size_t i = 0; i < m; ++i) {
        const double sii = s[i][i];
        if (!std::isfinite(sii)) return fusion_nominal();
        // The value is a divisor under a square root below, so zero and negative variances are
        // refused for the whole correction, not just for this row.
        if (!(sii > 0.0)) return fusion_invalid("innovation_covariance_diagonal", "must be positive");
        // An innovation of -3 with variance 4 gives |-3 / 2| = 1.5. The limit is inclusive, so a
        // threshold of 1.5 accepts the row.
        const double z = std::fabs(c.innovation[i] / std::sqrt(sii));
        // The maximum is empty until the first row, which then seeds it with its own value.
        report.max_abs_normalized_innovation = std::max(report.max_abs_normalized_innovation.value_or(z), z);
        if (z <= threshold_sigma) {
            accepted.push_back(i);
        } else {
            report.max_rejected_abs_normalized_innovation =
                std::max(report.max_rejected_abs_normalized_innovation.value_or(z), z);
        }
    }
    report.accepted_rows = accepted.size();
    report.rejected_rows = m - accepted.size();
    // Too few rows: the unreduced correction is returned with the coasted flag set, and the caller
    // must test that flag before using it.
    if (accepted.size() < min_rows) {
        report.coasted = true;
        return ScreenedCorrection{c, report};
    }
    Vector innovation;
    Matrix design;
    Matrix r(accepted.size(), Vector(accepted.size()));
    for (std::size_t a = 0; a < accepted.size(); ++a) {
        innovation.push_back(c.innovation[accepted[a]]);
        design.push_back(c.design[accepted[a]]);
        for (std::size_t b = 0; b < accepted.size(); ++b) {
            // Picks the rows and columns of the accepted indices, keeping their cross terms. With
            // rows 0 and 2 accepted, r[0][1] is the original element (0, 2).
            r[a][b] = c.measurement_covariance[accepted[a]][accepted[b]];
        }
    }
    // Validates the reduced set again, which lets the caller pass its covariance on as known
    // valid. An empty set, possible when min_rows is 0, is refused here.
    auto screened = EkfCorrection::make(std::move(innovation), std::move(design), std::move(r));
    if (!screened) return std::unexpected(screened.error());
    return ScreenedCorrection{std::move(*screened), report};
}

FusionResult<Matrix> joseph_covariance_update(const Matrix& p, const Matrix& design, const Matrix& kalman_gain,
                                              const Matrix& r) {
    // Callers from outside have shown nothing about P or R, so both are checked in full.
    return joseph_impl(p, design, kalman_gain, r, false, false);
}

// The error vector is laid out as position 0-2, velocity 3-5, attitude 6-8, accelerometer bias
// 9-11 and gyro bias 12-14. `nominal` is changed step by step, so after an error it may be partly
// corrected; pass a copy, as install_closed_loop_correction does.
FusionResult<void> apply_closed_loop_navigation_error(NavState& nominal, const Vector& dx) {
    if (dx.size() < 15) return fusion_dimension(15, dx.size(), "dx");
    // Position and velocity errors are subtracted, whereas the bias components further down are
    // added. The signs must agree with the design matrices that produced dx.
    for (int i = 0; i < 3; ++i) nominal.position_ecef_m[i] -= dx[i];
    for (int i = 0; i < 3; ++i) nominal.velocity_ecef_mps[i] -= dx[3 + i];
    const double p0 = dx[6];
    const double p1 = dx[7];
    const double p2 = dx[8];
    // First-order rotation, the identity minus the cross-product matrix of the attitude error. It
    // multiplies from the left, so the error is expressed in the Earth-fixed axes.
    const inertial::Mat3 rotation{{{1.0, p2, -p1}, {-p2, 1.0, p0}, {p1, -p0, 1.0}}};
    const auto attitude =
        inertial::state::reorthonormalize_dcm(inertial::state::mat3_mul(rotation, nominal.attitude_body_to_ecef));
    if (!attitude) return fusion_nominal();
    nominal.attitude_body_to_ecef = *attitude;
    for (int i = 0; i < 3; ++i) nominal.accel_bias_mps2[i] += dx[9 + i];
    for (int i = 0; i < 3; ++i) nominal.gyro_bias_rps[i] += dx[12 + i];
    // Tests the finished state, so an overflow in any of the sums above ends as an error.
    if (!nominal.validate()) return fusion_nominal();
    return {};
}

void apply_closed_loop_scale_error(InsFilterState& s, const Vector& dx) {
    // A vector too short to hold the scale components has none to apply.
    if (s.layout() != state::ErrorStateLayout::TWENTY_ONE || dx.size() < 21) return;
    // Components 15-17 are the accelerometer scale errors and 18-20 those of the gyro; like the
    // biases, they are added.
    for (int i = 0; i < 3; ++i) s.accel_scale_error[i] += dx[15 + i];
    for (int i = 0; i < 3; ++i) s.gyro_scale_error[i] += dx[18 + i];
}

FusionResult<void> install_closed_loop_correction(InsFilterState& target, const Vector& dx, Matrix posterior,
                                                  bool posterior_known_psd) {
    const std::size_t n = target.error_state.values.size();
    // At least 15 components are needed whatever the state size, because the navigation part reads
    // that many.
    if (dx.size() < 15 || dx.size() < n) return fusion_dimension(n, dx.size(), "dx");
    // All changes go to this copy, so an error return below leaves the target as it was.
    InsFilterState next{target.error_state, std::move(posterior), target.nominal, target.accel_scale_error,
                        target.gyro_scale_error};
    if (auto ok = apply_closed_loop_navigation_error(next.nominal, dx); !ok) return ok;
    apply_closed_loop_scale_error(next, dx);
    // The error has now moved into the nominal state. Leaving it in the error state as well would
    // count it twice.
    std::fill(next.error_state.values.begin(), next.error_state.values.end(), 0.0);
    // The flag selects the validation that takes semidefiniteness as given; the rest of the state
    // is still validated before it is installed.
    const auto ok = posterior_known_psd ? state::validate_with_known_psd_covariance(next) : next.validate();
    if (!ok) return ok;
    target = std::move(next);
    return {};
}

FusionResult<EkfCorrectionReport> apply_correction_with_predicted_covariance(InsFilterState& state,
                                                                             const EkfCorrection& correction,
                                                                             const Matrix& predicted_covariance) {
    // Neither the covariance nor the correction has been checked here, so both flags are false and
    // the inner function tests them.
    return apply_impl(state, correction, predicted_covariance, false, false);
}

FusionResult<EkfCorrectionReport> apply_correction(InsFilterState& state, const EkfCorrection& correction) {
    const Matrix p = state.covariance;
    return apply_impl(state, correction, p, false, false);
}

FusionResult<EkfCorrectionReport> ekf_correct_closed_loop(InsFilterState& state, const EkfCorrection& correction,
                                                          const EkfUpdateOptions& options) {
    // This validation covers the covariance, and the next line covers the measurement covariance.
    // gated_update relies on both, so neither may be dropped or moved after it.
    if (auto ok = state.validate(); !ok) return std::unexpected(ok.error());
    if (auto ok = correction.validate_for_dimension(state.dimension()); !ok) return std::unexpected(ok.error());
    // The state is replaced only at the very end of a successful update, when
    // P is no longer read, so no copy is needed.
    return gated_update(state, correction, state.covariance, options);
}

FusionResult<EkfCorrectionReport> ekf_correct_closed_loop_with_predicted_covariance_scale(
    InsFilterState& state, const EkfCorrection& correction, const EkfUpdateOptions& options, double scale) {
    if (auto ok = state.validate(); !ok) return std::unexpected(ok.error());
    const std::size_t n = state.dimension();
    if (auto ok = correction.validate_for_dimension(n); !ok) return std::unexpected(ok.error());
    if (!std::isfinite(scale)) return fusion_nominal();
    if (!(scale > 0.0)) return fusion_invalid("predicted_covariance_scale", "must be positive");
    // Only this copy is scaled. If the update fails or coasts, the state keeps its original,
    // unscaled covariance.
    Matrix scaled = state.covariance;
    for (auto& row : scaled) {
        for (double& x : row) x = scale * x;
    }
    if (scaled.size() != n) return fusion_dimension(n, scaled.size(), "scaled_covariance");
    // A large scale can overflow elements to infinity, so the scaled matrix is checked again
    // before gated_update takes it as known semidefinite.
    if (auto ok = check_square_psd(scaled, n, "scaled_covariance", "scaled_covariance", false); !ok) {
        return std::unexpected(ok.error());
    }
    return gated_update(state, correction, scaled, options);
}

}  // namespace veldrian_core::fusion::ekf
