#include "fusion/error_state.hpp"

#include <cmath>

#include "fusion/filter.hpp"
#include "inertial/frames.hpp"
#include "inertial/mechanization.hpp"

namespace veldrian_core::fusion::error_state {

namespace {

using inertial::Mat3;
using inertial::state::mat3_mul;
using inertial::state::mat3_transpose;
using inertial::state::mat3_vec;
using state::ErrorStateLayout;
using state::fusion_dimension;
using state::fusion_invalid;
using state::fusion_nominal;
using state::Vector;

constexpr double kOmegaE = inertial::mechanization::kEarthRotationRateRps;

void put_block(Matrix& m, std::size_t r, std::size_t c, const Mat3& b, double sign = 1.0) {
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) m[r + i][c + j] = sign * b[i][j];
    }
}

bool is_exact_identity(const Mat3& d) {
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            if (d[i][j] != (i == j ? 1.0 : 0.0)) return false;
        }
    }
    return true;
}

// A B for square matrices of one size, skipping zero entries of A.
Matrix sparse_product(const Matrix& a, const Matrix& b) {
    const std::size_t n = a.size();
    Matrix out(n, Vector(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            const double aik = a[i][k];
            if (aik == 0.0) continue;
            for (std::size_t j = 0; j < n; ++j) out[i][j] += aik * b[k][j];
        }
    }
    return out;
}

}  // namespace

state::FusionResult<ErrorStateImuKinematics> ErrorStateImuKinematics::make(const state::Vec3& specific_force_mps2,
                                                                           const state::Vec3& angular_rate_rps) {
    if (!inertial::all_finite(specific_force_mps2) || !inertial::all_finite(angular_rate_rps)) {
        return state::fusion_nominal();
    }
    return ErrorStateImuKinematics{specific_force_mps2, angular_rate_rps};
}

FusionResult<Matrix> error_state_system_matrix_ecef_with_imu_to_body(const state::NavState& nominal,
                                                                     const ErrorStateImuKinematics& kinematics,
                                                                     const loose::InertialFilterConfig& config,
                                                                     ErrorStateLayout layout, const Mat3& d) {
    if (!nominal.validate() || !config.imu_spec.validate() ||
        !inertial::state::validate_dcm_orthonormal(d, "imu_to_body_dcm")) {
        return fusion_nominal();
    }
    const Vec3& r = nominal.position_ecef_m;
    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    const double radius = std::sqrt(r2);
    if (!std::isfinite(radius)) return fusion_nominal();
    if (!(r2 > 0.0)) return fusion_invalid("position_radius_m", "must be positive");
    const std::size_t n = state::layout_dimension(layout);
    Matrix f(n, Vector(n, 0.0));
    const Vec3 u{r[0] / radius, r[1] / radius, r[2] / radius};
    const Mat3& c = nominal.attitude_body_to_ecef;
    const Mat3 m = mat3_mul(c, d);
    const Vec3 f_e = mat3_vec(c, kinematics.specific_force_mps2);
    const Mat3 dt = mat3_transpose(d);
    const Vec3 f_i = mat3_vec(dt, kinematics.specific_force_mps2);
    const Vec3 w_i = mat3_vec(dt, kinematics.angular_rate_rps);
    const double mu_r3 = kGravitationalParameter / (radius * radius * radius);
    for (std::size_t i = 0; i < 3; ++i) {
        f[i][3 + i] = 1.0;
        for (std::size_t j = 0; j < 3; ++j) {
            f[3 + i][j] = -mu_r3 * ((i == j ? 1.0 : 0.0) - 3.0 * u[i] * u[j]);
        }
    }
    f[3][0] += kEarthRotationRateSquared;
    f[4][1] += kEarthRotationRateSquared;
    f[3][4] = 2.0 * kOmegaE;
    f[4][3] = -2.0 * kOmegaE;
    const Mat3 skew_fe{{{0.0, -f_e[2], f_e[1]}, {f_e[2], 0.0, -f_e[0]}, {-f_e[1], f_e[0], 0.0}}};
    put_block(f, 3, 6, skew_fe, -1.0);
    put_block(f, 3, 9, m);
    f[6][7] = kOmegaE;
    f[7][6] = -kOmegaE;
    put_block(f, 6, 12, m, -1.0);
    const double ta = config.imu_spec.accel_bias_tau_s;
    const double tg = config.imu_spec.gyro_bias_tau_s;
    for (std::size_t i = 0; i < 3; ++i) {
        f[9 + i][9 + i] = std::isinf(ta) ? 0.0 : -1.0 / ta;
        f[12 + i][12 + i] = std::isinf(tg) ? 0.0 : -1.0 / tg;
    }
    if (n == 21) {
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                f[3 + i][15 + j] = m[i][j] * f_i[j];
                f[6 + i][18 + j] = -m[i][j] * w_i[j];
            }
        }
    }
    return f;
}

FusionResult<Matrix> error_state_transition_matrix(const Matrix& f, double dt_s) {
    if (!std::isfinite(dt_s)) return fusion_nominal();
    if (dt_s < 0.0) return fusion_invalid("dt_s", "must be non-negative");
    const std::size_t n = f.size();
    if (n != 15 && n != 21) return fusion_invalid("f", "dimension must be 15 or 21");
    if (auto ok = state::check_rows(f, n, "f"); !ok) return std::unexpected(ok.error());
    Matrix a = f;
    for (auto& row : a) {
        for (double& x : row) x *= dt_s;
    }
    Matrix phi = sparse_product(a, a);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) phi[i][j] = (i == j ? 1.0 : 0.0) + a[i][j] + 0.5 * phi[i][j];
    }
    return phi;
}

FusionResult<Matrix> error_state_process_noise_discrete(const inertial::config::ImuSpec& spec,
                                                        ErrorStateLayout layout, double dt) {
    if (!spec.validate() || !std::isfinite(dt)) return fusion_nominal();
    if (dt < 0.0) return fusion_invalid("dt_s", "must be non-negative");
    const auto qba = spec.accel_bias_variance_increment(dt);
    const auto qbg = spec.gyro_bias_variance_increment(dt);
    if (!qba || !qbg) return fusion_nominal();
    const std::size_t n = state::layout_dimension(layout);
    Matrix q(n, Vector(n, 0.0));
    const double qa = spec.accel_vrw_mps_sqrt_s * spec.accel_vrw_mps_sqrt_s;
    const double qg = spec.gyro_arw_rad_sqrt_s * spec.gyro_arw_rad_sqrt_s;
    const auto scale_noise = [dt](const std::optional<double>& ppm) {
        return ppm ? dt * (*ppm * 1e-6) * (*ppm * 1e-6) : 0.0;
    };
    for (std::size_t i = 0; i < 3; ++i) {
        q[i][i] = qa * dt * dt * dt / 3.0;
        q[i][3 + i] = q[3 + i][i] = qa * dt * dt / 2.0;
        q[3 + i][3 + i] = qa * dt;
        q[6 + i][6 + i] = qg * dt;
        q[9 + i][9 + i] = *qba;
        q[12 + i][12 + i] = *qbg;
        if (n == 21) {
            q[15 + i][15 + i] = scale_noise(spec.accel_scale_instab_ppm);
            q[18 + i][18 + i] = scale_noise(spec.gyro_scale_instab_ppm);
        }
    }
    if (auto ok = state::reproject_covariance_psd(q, "process_noise"); !ok) return std::unexpected(ok.error());
    return q;
}

FusionResult<ErrorStateLinearization> linearize_error_state_ecef_with_imu_to_body(
    const state::NavState& nominal, const ErrorStateImuKinematics& kinematics,
    const loose::InertialFilterConfig& config, ErrorStateLayout layout, const Mat3& d, double dt_s) {
    auto f = error_state_system_matrix_ecef_with_imu_to_body(nominal, kinematics, config, layout, d);
    if (!f) return std::unexpected(f.error());
    auto phi = error_state_transition_matrix(*f, dt_s);
    if (!phi) return std::unexpected(phi.error());
    auto q = error_state_process_noise_discrete(config.imu_spec, layout, dt_s);
    if (!q) return std::unexpected(q.error());
    const Vec3 f_e = mat3_vec(nominal.attitude_body_to_ecef, kinematics.specific_force_mps2);
    return ErrorStateLinearization{std::move(*f), std::move(*phi), std::move(*q), dt_s, f_e};
}

namespace {

// P <- Phi P Phi^T + Q_d for shapes and values already checked.
FusionResult<void> predict_checked(Matrix& p, const Matrix& phi, const Matrix& q_d) {
    const std::size_t n = p.size();
    Matrix next = state::congruence(phi, p);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) next[i][j] += q_d[i][j];
    }
    state::symmetrize_in_place(next);
    if (auto ok = state::reproject_covariance_psd(next, "covariance"); !ok) return ok;
    p = std::move(next);
    return {};
}

}  // namespace

FusionResult<void> predict_error_state_covariance(Matrix& p, const Matrix& phi, const Matrix& q_d) {
    const std::size_t n = p.size();
    if (n != 15 && n != 21) return fusion_invalid("covariance", "dimension must be 15 or 21");
    if (auto ok = state::check_rows(p, n, "covariance"); !ok) return ok;
    if (auto ok = state::require_positive_semidefinite(p, "covariance"); !ok) return ok;
    if (phi.size() != n) return fusion_dimension(n, phi.size(), "phi");
    if (auto ok = state::check_rows(phi, n, "phi"); !ok) return ok;
    if (q_d.size() != n) return fusion_dimension(n, q_d.size(), "q_d");
    if (auto ok = state::check_rows(q_d, n, "q_d"); !ok) return ok;
    if (auto ok = state::require_positive_semidefinite(q_d, "q_d"); !ok) return ok;
    return predict_checked(p, phi, q_d);
}

Vec3 body_rate_relative_to_ecef(const Mat3& c, const Vec3& w_ib) {
    const Vec3 earth = mat3_vec(mat3_transpose(c), Vec3{0.0, 0.0, kOmegaE});
    return {w_ib[0] - earth[0], w_ib[1] - earth[1], w_ib[2] - earth[2]};
}

inertial::imu::CorrectedImuIncrement rotate_increment_imu_to_body(const inertial::imu::CorrectedImuIncrement& inc,
                                                                  const Mat3& d) {
    if (is_exact_identity(d)) return inc;
    auto out = inc;
    out.delta_velocity_mps = mat3_vec(d, inc.delta_velocity_mps);
    out.delta_theta_rad = mat3_vec(d, inc.delta_theta_rad);
    return out;
}

}  // namespace veldrian_core::fusion::error_state

// ---- propagation of the filter -------------------------------------------

namespace veldrian_core::fusion::loose {

namespace {
using state::fusion_invalid;
using state::fusion_nominal;
}  // namespace

std::size_t InertialFilter::window_capacity() const {
    return config_.loose.stationary_updates ? config_.loose.stationary_updates->detector.window_len : 1;
}

FusionResult<void> InertialFilter::check_sample_order(double t) const {
    const double t0 = state_.nominal.t_j2000_s;
    if (!std::isfinite(t0)) return fusion_invalid("previous_t_j2000_s", "must be finite");
    if (!std::isfinite(t)) return fusion_invalid("t_j2000_s", "must be finite");
    const bool after_retained = history_.imu_samples.empty() || t > history_.imu_samples.back().sample.t_j2000_s();
    if (!(t > t0) || !after_retained) return fusion_invalid("imu_samples", "must be strictly ordered by epoch");
    return {};
}

FusionResult<std::reference_wrapper<const InsFilterState>> InertialFilter::propagate(
    const inertial::imu::ImuSample& sample) {
    if (auto ok = check_sample_order(sample.t_j2000_s()); !ok) return std::unexpected(ok.error());
    const double t0 = state_.nominal.t_j2000_s;
    if (auto phi = propagate_core(sample); !phi) return std::unexpected(phi.error());
    history_.push_imu_sample(sample, t0);
    return std::cref(state_);
}

namespace {

FusionResult<StationarityDetectorSnapshotSample> stationarity_sample(const Vec3& position_ecef_m, const Vec3& f_b,
                                                                     const Vec3& w_eb) {
    const auto g = inertial::frames::gravity_ecef_mps2(position_ecef_m);
    if (!g) return fusion_nominal();
    const auto norm = [](const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    const double force_error = std::fabs(norm(f_b) - norm(*g));
    const double rate = norm(w_eb);
    if (!std::isfinite(force_error) || !std::isfinite(rate)) return fusion_nominal();
    return StationarityDetectorSnapshotSample{force_error, rate};
}

}  // namespace

void InertialFilter::push_window_sample(const StationarityDetectorSnapshotSample& sample) {
    window_.push_back(sample);
    const std::size_t cap = window_capacity();
    if (window_.size() > cap) window_.erase(window_.begin(), window_.end() - static_cast<std::ptrdiff_t>(cap));
}

FusionResult<void> InertialFilter::record_stationarity_sample(const Vec3& f_b, const Vec3& w_eb) {
    const auto sample = stationarity_sample(state_.nominal.position_ecef_m, f_b, w_eb);
    if (!sample) return std::unexpected(sample.error());
    push_window_sample(*sample);
    return {};
}

FusionResult<Matrix> InertialFilter::propagate_core(const inertial::imu::ImuSample& sample) {
    namespace es = error_state;
    if (auto ok = state_.validate(); !ok) return std::unexpected(ok.error());
    if (auto ok = config_.validate(); !ok) return std::unexpected(ok.error());
    // Everything below runs on copies; the filter takes them only at the
    // end, so a refused step leaves it exactly as it was.
    tight::TightFusionState tight = tight_;
    if (auto ok = tight.align_with_valid_state(state_); !ok) return std::unexpected(ok.error());
    const auto& nominal = state_.nominal;
    inertial::imu::ImuErrorModel model = config_.imu_error_model;
    for (std::size_t i = 0; i < 3; ++i) {
        model.bias.accel_mps2[i] += nominal.accel_bias_mps2[i];
        model.bias.gyro_rps[i] += nominal.gyro_bias_rps[i];
        model.calibration.accel_scale_misalignment[i][i] += state_.accel_scale_error[i];
        model.calibration.gyro_scale_misalignment[i][i] += state_.gyro_scale_error[i];
    }
    if (!model.calibration.validate() || !model.bias.validate()) return fusion_nominal();
    const auto corrected = model.correct_sample(sample, nominal.t_j2000_s);
    if (!corrected) return fusion_nominal();
    const inertial::Mat3& d = config_.imu_to_body_dcm;
    const auto body = es::rotate_increment_imu_to_body(*corrected, d);
    const double inv_dt = 1.0 / body.dt_s;
    const Vec3 f_b{body.delta_velocity_mps[0] * inv_dt, body.delta_velocity_mps[1] * inv_dt,
                   body.delta_velocity_mps[2] * inv_dt};
    const Vec3 w_ib{body.delta_theta_rad[0] * inv_dt, body.delta_theta_rad[1] * inv_dt,
                    body.delta_theta_rad[2] * inv_dt};
    const auto kinematics = es::ErrorStateImuKinematics::make(f_b, w_ib);
    if (!kinematics) return std::unexpected(kinematics.error());
    auto lin = es::linearize_error_state_ecef_with_imu_to_body(nominal, *kinematics, config_, state_.layout(), d,
                                                               body.dt_s);
    if (!lin) return std::unexpected(lin.error());
    const auto next_nominal = inertial::mechanization::mechanize_ecef(nominal, body);
    if (!next_nominal) return fusion_nominal();
    const Vec3 w_eb = es::body_rate_relative_to_ecef(next_nominal->attitude_body_to_ecef, w_ib);
    // The state, the configuration and the clock part were validated above,
    // and the process noise is a reprojection's output: the prediction
    // skips repeating those checks, with the same verdicts. The base
    // covariance is not predicted on its own: the augmented prediction's
    // top-left block is the same sum, term for term (the clock rows of the
    // augmented transition are zero there), and becomes the base
    // covariance, so a second prediction could only repeat it.
    InsFilterState next = state_;
    if (auto ok = tight.predict_checked_inputs(lin->transition, lin->process_noise, config_.tight, body.dt_s); !ok) {
        return std::unexpected(ok.error());
    }
    const std::size_t n = next.dimension();
    for (std::size_t i = 0; i < n; ++i) {
        std::copy(tight.augmented_covariance[i].begin(), tight.augmented_covariance[i].begin() + n,
                  next.covariance[i].begin());
    }
    next.nominal = *next_nominal;
    std::fill(next.error_state.values.begin(), next.error_state.values.end(), 0.0);
    if (auto ok = next.validate(); !ok) return std::unexpected(ok.error());
    const auto stationarity = stationarity_sample(next.nominal.position_ecef_m, f_b, w_eb);
    if (!stationarity) return std::unexpected(stationarity.error());
    state_ = std::move(next);
    tight_ = std::move(tight);
    last_body_rate_wrt_ecef_rps_ = w_eb;
    push_window_sample(*stationarity);
    return std::move(lin->transition);
}

}  // namespace veldrian_core::fusion::loose
