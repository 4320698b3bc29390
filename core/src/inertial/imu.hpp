// Raw IMU samples, the deterministic IMU errors (bias, scale and
// misalignment) and the correction that turns one raw sample into the
// corrected body increment the mechanization consumes.
//
// Measurement model: m = (I + M) r + b for each sensor triad; correction
// inverts it, r = (I + M)^-1 (m - b).
#pragma once

#include <variant>

#include "inertial/state.hpp"

namespace veldrian_core::inertial::imu {

struct ImuBias {
    Vec3 accel_mps2{};
    Vec3 gyro_rps{};

    InertialResult<void> validate() const;
    friend bool operator==(const ImuBias&, const ImuBias&) = default;
};

struct ImuCalibration {
    Mat3 accel_scale_misalignment{};
    Mat3 gyro_scale_misalignment{};

    // Diagonal scale-factor errors given in ppm.
    static InertialResult<ImuCalibration> from_scale_ppm(const Vec3& accel_scale_ppm, const Vec3& gyro_scale_ppm);
    InertialResult<void> validate() const;
    friend bool operator==(const ImuCalibration&, const ImuCalibration&) = default;
};

struct CorrectedImuIncrement {
    double t_j2000_s = 0.0;  // end of the interval
    Vec3 delta_velocity_mps{};
    Vec3 delta_theta_rad{};
    double dt_s = 0.0;

    friend bool operator==(const CorrectedImuIncrement&, const CorrectedImuIncrement&) = default;
};

// Rates held over the gap since the previous state time.
struct ImuRateSample {
    double t_j2000_s = 0.0;
    Vec3 specific_force_mps2{};
    Vec3 angular_rate_rps{};
    friend bool operator==(const ImuRateSample&, const ImuRateSample&) = default;
};

// Increments over the interval of length dt_s ending at t_j2000_s.
struct ImuIncrementSample {
    double t_j2000_s = 0.0;
    Vec3 delta_velocity_mps{};
    Vec3 delta_theta_rad{};
    double dt_s = 0.0;
    friend bool operator==(const ImuIncrementSample&, const ImuIncrementSample&) = default;
};

enum class ImuSampleKind : std::uint8_t { Rate = 0, Increment = 1 };

struct ImuSample {
    std::variant<ImuRateSample, ImuIncrementSample> value;

    static ImuSample rate(double t_j2000_s, const Vec3& specific_force_mps2, const Vec3& angular_rate_rps) {
        return ImuSample{ImuRateSample{t_j2000_s, specific_force_mps2, angular_rate_rps}};
    }
    static ImuSample increment(double t_j2000_s, const Vec3& delta_velocity_mps, const Vec3& delta_theta_rad,
                               double dt_s) {
        return ImuSample{ImuIncrementSample{t_j2000_s, delta_velocity_mps, delta_theta_rad, dt_s}};
    }

    ImuSampleKind kind() const { return value.index() == 0 ? ImuSampleKind::Rate : ImuSampleKind::Increment; }
    double t_j2000_s() const {
        return std::visit([](const auto& s) { return s.t_j2000_s; }, value);
    }
    const ImuRateSample* as_rate() const { return std::get_if<ImuRateSample>(&value); }
    const ImuIncrementSample* as_increment() const { return std::get_if<ImuIncrementSample>(&value); }

    friend bool operator==(const ImuSample&, const ImuSample&) = default;
};

struct ImuErrorModel {
    ImuBias bias;
    ImuCalibration calibration;

    InertialResult<CorrectedImuIncrement> correct_sample(const ImuSample& sample, double previous_t_j2000_s) const;
    friend bool operator==(const ImuErrorModel&, const ImuErrorModel&) = default;
};

// (I + M)^-1 (measured - bias) through the explicit adjugate.
InertialResult<Vec3> correct_rate_vector(const Vec3& measured, const Vec3& bias, const Mat3& matrix);
// (I + M) v, the forward model.
Vec3 apply_calibration_error_vector(const Vec3& vector, const Mat3& matrix);

// How far a time step recovered from two J2000 tags may miss a stated
// interval dt: max(1e-12 |dt|, 1e-12) s, widened to two double spacings at
// the larger tag, since tags near 7.6e8 s are themselves only 1.2e-7 s apart.
double time_step_tolerance_s(double dt_s, double tag_a, double tag_b);

}  // namespace veldrian_core::inertial::imu
