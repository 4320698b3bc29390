// The stochastic specification of an IMU and the first-order Gauss-Markov
// bias process shared by the filter's process noise and the simulator.
#pragma once

#include <optional>

#include "inertial/state.hpp"

namespace veldrian_core::inertial::config {

struct ImuSpec {
    double accel_vrw_mps_sqrt_s = 0.0;
    double gyro_arw_rad_sqrt_s = 0.0;
    double accel_bias_instab_mps2 = 0.0;
    double gyro_bias_instab_rps = 0.0;
    double accel_bias_tau_s = 0.0;
    double gyro_bias_tau_s = 0.0;
    std::optional<double> accel_scale_instab_ppm;
    std::optional<double> gyro_scale_instab_ppm;

    InertialResult<void> validate() const;
    InertialResult<double> accel_bias_decay(double dt_s) const;
    InertialResult<double> gyro_bias_decay(double dt_s) const;
    InertialResult<double> accel_bias_variance_increment(double dt_s) const;
    InertialResult<double> gyro_bias_variance_increment(double dt_s) const;

    friend bool operator==(const ImuSpec&, const ImuSpec&) = default;
};

// exp(-dt/tau); 1 for an infinite correlation time.
InertialResult<double> gauss_markov_bias_decay(double dt_s, double tau_s);
// sigma^2 (1 - exp(-2 dt/tau)); sigma^2 dt (random walk) for tau = +inf.
InertialResult<double> gauss_markov_bias_variance_increment(double instability, double dt_s, double tau_s);

}  // namespace veldrian_core::inertial::config
