// The error-state model of the inertial filter: the body-frame kinematics
// of one propagation interval, the continuous system matrix linearised at
// the nominal state, its second-order transition, the discrete process
// noise and the covariance prediction.
#pragma once

#include "fusion/loose.hpp"
#include "fusion/state.hpp"
#include "inertial/imu.hpp"

namespace veldrian_core::fusion::error_state {

using state::FusionResult;
using state::Matrix;
using state::Vec3;

struct ErrorStateImuKinematics {
    state::Vec3 specific_force_mps2{};  // corrected velocity increment / interval
    state::Vec3 angular_rate_rps{};     // corrected angle increment / interval

    static state::FusionResult<ErrorStateImuKinematics> make(const state::Vec3& specific_force_mps2,
                                                             const state::Vec3& angular_rate_rps);
    friend bool operator==(const ErrorStateImuKinematics&, const ErrorStateImuKinematics&) = default;
};

struct ErrorStateLinearization {
    Matrix system_matrix;
    Matrix transition;
    Matrix process_noise;
    double dt_s = 0.0;
    Vec3 specific_force_ecef_mps2{};
};

inline constexpr double kEarthRotationRateSquared = 5.3174943312731555e-9;
inline constexpr double kGravitationalParameter = 3.986004418e14;

FusionResult<Matrix> error_state_system_matrix_ecef_with_imu_to_body(const state::NavState& nominal,
                                                                     const ErrorStateImuKinematics& kinematics,
                                                                     const loose::InertialFilterConfig& config,
                                                                     state::ErrorStateLayout layout,
                                                                     const inertial::Mat3& imu_to_body_dcm);
// I + A + A^2 / 2 with A = dt F.
FusionResult<Matrix> error_state_transition_matrix(const Matrix& f, double dt_s);
FusionResult<Matrix> error_state_process_noise_discrete(const inertial::config::ImuSpec& imu_spec,
                                                        state::ErrorStateLayout layout, double dt_s);
FusionResult<ErrorStateLinearization> linearize_error_state_ecef_with_imu_to_body(
    const state::NavState& nominal, const ErrorStateImuKinematics& kinematics,
    const loose::InertialFilterConfig& config, state::ErrorStateLayout layout, const inertial::Mat3& imu_to_body_dcm,
    double dt_s);
// P <- Phi P Phi^T + Q_d, symmetrised and reprojected; P unchanged on
// refusal.
FusionResult<void> predict_error_state_covariance(Matrix& covariance, const Matrix& phi, const Matrix& q_d);
// omega_ib - C^T [0, 0, omega_e].
Vec3 body_rate_relative_to_ecef(const inertial::Mat3& attitude_body_to_ecef, const Vec3& angular_rate_body_rps);
inertial::imu::CorrectedImuIncrement rotate_increment_imu_to_body(const inertial::imu::CorrectedImuIncrement& increment,
                                                                  const inertial::Mat3& imu_to_body_dcm);

}  // namespace veldrian_core::fusion::error_state
