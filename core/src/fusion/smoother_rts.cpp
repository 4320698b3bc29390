// The backward pass of the fixed-interval smoother. Every snapshot of a
// history was validated when the history was made, so the matrices read from
// it are known square, finite and positive semidefinite; only what the
// recursion computes is checked.
#include <cmath>

#include "fusion/ekf.hpp"
#include "fusion/smoother.hpp"
#include "interrupt/interrupt.hpp"

namespace veldrian_core::fusion::smoother {

namespace {

using state::FusionError;
using state::fusion_dimension;
using state::fusion_invalid;
using state::fusion_nominal;
using state::Vector;

// The error-state transition over the augmented state: an n x n transition
// gets the clock block [[1, dt], [0, 1]] with no coupling to the base.
// `a` is scratch of m x m; the result is `f` itself when it is augmented.
FusionResult<const Matrix*> augmented_transition(const Matrix& f, std::size_t n, double dt, Matrix& a) {
    const std::size_t m = n + 2;
    if (f.size() == m) return &f;
    if (f.size() != n) return fusion_dimension(m, f.size(), "transition");
    for (std::size_t i = 0; i < m; ++i) {
        a[i].assign(m, 0.0);
        a[i][i] = 1.0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (f[i].size() != n) return fusion_dimension(n, f[i].size(), "transition");
        for (std::size_t j = 0; j < n; ++j) a[i][j] = f[i][j];
    }
    a[n][n + 1] = dt;
    return &a;
}

// The predicted snapshot relative to the smoothed one, position, velocity
// and attitude as nominal minus true, the rest as true minus nominal.
FusionResult<Vector> difference(const InertialFilterSnapshot& p, const InertialFilterSnapshot& s, std::size_t n) {
    const auto& a = p.state.nominal;
    const auto& b = s.state.nominal;
    Vector d(n + 2, 0.0);
    for (std::size_t i = 0; i < 3; ++i) {
        d[i] = a.position_ecef_m[i] - b.position_ecef_m[i];
        d[3 + i] = a.velocity_ecef_mps[i] - b.velocity_ecef_mps[i];
        d[9 + i] = b.accel_bias_mps2[i] - a.accel_bias_mps2[i];
        d[12 + i] = b.gyro_bias_rps[i] - a.gyro_bias_rps[i];
    }
    // M = C_p C_s^T ~ I + [d x].
    inertial::Mat3 m{};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (std::size_t k = 0; k < 3; ++k) sum += a.attitude_body_to_ecef[i][k] * b.attitude_body_to_ecef[j][k];
            m[i][j] = sum;
        }
    }
    d[6] = (m[2][1] - m[1][2]) / 2.0;
    d[7] = (m[0][2] - m[2][0]) / 2.0;
    d[8] = (m[1][0] - m[0][1]) / 2.0;
    if (n == 21) {
        for (std::size_t i = 0; i < 3; ++i) {
            d[15 + i] = s.state.accel_scale_error[i] - p.state.accel_scale_error[i];
            d[18 + i] = s.state.gyro_scale_error[i] - p.state.gyro_scale_error[i];
        }
    }
    d[n] = s.tight.clock_bias_m - p.tight.clock_bias_m;
    d[n + 1] = s.tight.clock_drift_m_s - p.tight.clock_drift_m_s;
    if (!state::all_finite(d)) return fusion_nominal();
    return d;
}

// Pf + (G (Ps' - Pp)) G^T, symmetrised and repaired where rounding left it
// slightly indefinite.
FusionResult<Matrix> smoothed_covariance(const Matrix& pf, const Matrix& g, const Matrix& ps_next,
                                         const Matrix& pp) {
    const std::size_t m = pf.size();
    Matrix diff(m, Vector(m));
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < m; ++j) diff[i][j] = ps_next[i][j] - pp[i][j];
    }
    Matrix gd(m, Vector(m, 0.0));
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t k = 0; k < m; ++k) {
            const double gik = g[i][k];
            if (gik == 0.0) continue;
            for (std::size_t j = 0; j < m; ++j) gd[i][j] += gik * diff[k][j];
        }
    }
    Matrix ps(m, Vector(m));
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            double sum = 0.0;
            for (std::size_t k = 0; k < m; ++k) sum += gd[i][k] * g[j][k];
            ps[i][j] = pf[i][j] + sum;
        }
    }
    state::symmetrize_in_place(ps);
    if (auto ok = state::reproject_covariance_psd(ps, "smoothed_covariance"); !ok) return std::unexpected(ok.error());
    return ps;
}

FusionResult<InertialFilterSnapshot> corrected_snapshot(const InertialFilterSnapshot& updated, const Vector& c,
                                                        const Matrix& ps, std::size_t n) {
    InertialFilterSnapshot out = updated;
    auto& st = out.state;
    if (st.error_state.values.size() != n) return fusion_dimension(n, st.error_state.values.size(), "smoothed_error_state");
    if (auto ok = ekf::apply_closed_loop_navigation_error(st.nominal, c); !ok) return std::unexpected(ok.error());
    ekf::apply_closed_loop_scale_error(st, c);
    out.tight.clock_bias_m += c[n];
    out.tight.clock_drift_m_s += c[n + 1];
    std::fill(st.error_state.values.begin(), st.error_state.values.end(), 0.0);
    st.covariance.resize(n);
    for (std::size_t i = 0; i < n; ++i) st.covariance[i].assign(ps[i].begin(), ps[i].begin() + static_cast<std::ptrdiff_t>(n));
    out.tight.augmented_covariance = ps;
    // The snapshot check, with the covariance verdicts known: Ps has just
    // been made positive semidefinite and its base block is the state's.
    if (auto ok = state::validate_with_known_psd_covariance(st); !ok) return std::unexpected(ok.error());
    if (!std::isfinite(out.tight.clock_bias_m) || !std::isfinite(out.tight.clock_drift_m_s)) return fusion_nominal();
    return out;
}

}  // namespace

FusionResult<SmoothedFusionTrajectory> smooth_fusion_rts(const FusionRtsHistory& history) {
    const auto& epochs = history.epochs();
    // A history is validated when it is made; only the empty default one
    // can reach here unchecked, and the full check would refuse it first.
    if (epochs.empty()) return fusion_invalid("history", "must not be empty");
    const std::size_t count = epochs.size();
    const std::size_t n = epochs.front().updated.state.error_state.values.size();
    const std::size_t m = n + 2;
    std::vector<SmoothedFusionEpoch> out(count);
    Matrix a_scratch(m, Vector(m, 0.0));
    Matrix c_scratch(m, Vector(m, 0.0));
    const auto& last = epochs.back();
    out[count - 1] = SmoothedFusionEpoch{last.t_j2000_s, last.updated, Vector(m, 0.0),
                                         last.updated.tight.augmented_covariance, std::nullopt};
    for (std::size_t k = count - 1; k-- > 0;) {
        interrupt::poll();
        const FusionRtsEpoch& cur = epochs[k];
        const FusionRtsEpoch& next = epochs[k + 1];
        const SmoothedFusionEpoch& smoothed_next = out[k + 1];
        if (!next.transition_from_previous) return fusion_invalid("transition_from_previous", "missing transition");
        const double dt = next.t_j2000_s - cur.t_j2000_s;
        if (!std::isfinite(dt)) return fusion_nominal();
        if (dt < 0.0) return fusion_invalid("dt_s", "must be non-negative");
        auto a = augmented_transition(*next.transition_from_previous, n, dt, a_scratch);
        if (!a) return std::unexpected(a.error());
        const Matrix& at = **a;
        const Matrix& pf = cur.updated.tight.augmented_covariance;
        const Matrix& pp = next.predicted.tight.augmented_covariance;
        // C = Pf A^T, then G = C Pp^-1 row by row against one factorisation.
        // A transition is mostly zeros: each row of A is walked once.
        Matrix& c = c_scratch;
        for (auto& row : c) std::fill(row.begin(), row.end(), 0.0);
        for (std::size_t j = 0; j < m; ++j) {
            const Vector& aj = at[j];
            for (std::size_t l = 0; l < m; ++l) {
                const double ajl = aj[l];
                if (ajl == 0.0) continue;
                for (std::size_t i = 0; i < m; ++i) c[i][j] += pf[i][l] * ajl;
            }
        }
        auto g = ekf::kalman_gain_rows(pp, c);
        if (!g) {
            if (g.error().kind == FusionError::Kind::SingularInnovation) {
                return std::unexpected(FusionError::non_positive_definite("predicted_covariance"));
            }
            return std::unexpected(g.error());
        }
        if (next.predicted.state.layout() != smoothed_next.snapshot.state.layout()) {
            return fusion_invalid("layout", "states use different layouts");
        }
        auto d = difference(next.predicted, smoothed_next.snapshot, n);
        if (!d) return std::unexpected(d.error());
        auto correction = state::matvec(*g, *d);
        if (!correction) return std::unexpected(correction.error());
        if (!state::all_finite(*correction)) return fusion_nominal();
        auto ps = smoothed_covariance(pf, *g, smoothed_next.covariance, pp);
        if (!ps) return std::unexpected(ps.error());
        auto snapshot = corrected_snapshot(cur.updated, *correction, *ps, n);
        if (!snapshot) return std::unexpected(snapshot.error());
        out[k] = SmoothedFusionEpoch{cur.t_j2000_s, std::move(*snapshot), std::move(*correction), std::move(*ps),
                                     std::move(*g)};
    }
    return SmoothedFusionTrajectory{std::move(out)};
}

}  // namespace veldrian_core::fusion::smoother
