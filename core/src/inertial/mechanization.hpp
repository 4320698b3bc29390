// ECEF strapdown mechanization: attitude update with Earth rotation,
// velocity update with specific force, normal gravity and Coriolis, and the
// trapezoidal position update; plus the stateful mechanizer that corrects
// raw samples through an IMU error model first.
#pragma once

#include <functional>

#include "inertial/imu.hpp"
#include "inertial/state.hpp"

namespace veldrian_core::inertial::mechanization {

using imu::CorrectedImuIncrement;
using state::NavState;

inline constexpr double kEarthRotationRateRps = 7.2921151467e-5;

InertialResult<void> validate_increment(const CorrectedImuIncrement& increment);
// I + A K + B K^2 for the skew matrix K of the rotation vector.
InertialResult<Mat3> rodrigues_delta_dcm(const Vec3& delta_theta_rad);
// The attitude half way through the interval, Earth rotation included.
InertialResult<Mat3> mid_interval_dcm(const Mat3& attitude_body_to_ecef, const Vec3& delta_theta_rad, double dt_s);
InertialResult<NavState> mechanize_ecef(const NavState& state, const CorrectedImuIncrement& increment);

class StrapdownMechanizer {
public:
    static InertialResult<StrapdownMechanizer> make(const NavState& state);
    InertialResult<StrapdownMechanizer> with_imu_model(const imu::ImuErrorModel& model) const;

    // Corrects and mechanizes one sample; the state changes only when both
    // succeed.
    InertialResult<std::reference_wrapper<const NavState>> propagate(const imu::ImuSample& sample);

    const NavState& state() const { return state_; }
    const imu::ImuErrorModel& imu_model() const { return model_; }

private:
    explicit StrapdownMechanizer(const NavState& state) : state_(state) {}

    imu::ImuErrorModel model_{};
    NavState state_;
};

}  // namespace veldrian_core::inertial::mechanization
