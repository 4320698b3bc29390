// The measurement side of a tight update: the antenna state from the
// nominal state and the lever arm, each satellite's predicted code, carrier
// and range rate, the design rows over the clock-augmented error state and
// the diagonal measurement covariance.
//
// A satellite's state does not depend on where the receiver is (the
// emission epoch comes from the measured pseudorange, or is the receive
// epoch itself), so it is evaluated once per update; the predictions at
// the nominal state and at every sigma point are then plain arithmetic on
// it.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "fusion/state.hpp"
#include "fusion/tight.hpp"
#include "observables/ephemeris_source.hpp"

namespace veldrian_core::fusion::tight {

using inertial::Mat3;
using state::Matrix;
using state::Vector;

inline constexpr double kSpeedOfLightMps = 299792458.0;
inline constexpr double kSagnacRateFactor = 2.4323877909897254e-13;  // omega_E / c, per metre

struct AntennaKinematics {
    Vec3 antenna_position_ecef_m{};
    Vec3 antenna_velocity_ecef_mps{};
    Vec3 lever_arm_ecef_m{};
    Vec3 lever_arm_velocity_ecef_mps{};
    Mat3 antenna_velocity_gyro_jacobian{};  // C [l x] M
};

AntennaKinematics antenna_kinematics(const state::NavState& nominal, const Vec3& lever_arm_body_m,
                                     const Vec3& body_rate_wrt_ecef_rps, const Mat3& imu_to_body_dcm);

// What an update needs of one observation's satellite.
struct TightSatellite {
    Vec3 code_position_ecef_m{};
    double code_clock_m = 0.0;  // c times (clock + relativity - group delay)
    bool code_sagnac = false;   // the Sagnac range term enters the code
    std::optional<Vec3> rate_position_ecef_m;
    std::optional<Vec3> rate_velocity_ecef_mps;
};

struct TightSatelliteCodePrediction {
    double predicted_code_m = 0.0;
    Vec3 line_of_sight_ecef{};
};

using ObservablesResult = std::expected<TightSatellite, observables::ObservablesError>;

// The satellite of one observation, evaluated at the receive epoch (no
// light time) or at the emission epoch its pseudorange implies.
ObservablesResult tight_satellite(const observables::ObservableEphemerisSource& source,
                                  const TightGnssObservation& observation, const Vec3& antenna_position_ecef_m,
                                  bool light_time, bool sagnac, double t_rx_j2000_s);
std::expected<TightSatelliteCodePrediction, observables::ObservablesError> tight_code_prediction(
    const TightSatellite& satellite, const Vec3& antenna_position_ecef_m);
// u . (v_sat - v_ant) + receiver drift - satellite drift, with the Sagnac
// rate when asked; refused when the line of sight degenerates.
FusionResult<std::pair<Vec3, double>> tight_range_rate_prediction(const TightSatellite& satellite,
                                                                  const TightGnssObservation& observation,
                                                                  const AntennaKinematics& antenna,
                                                                  double clock_drift_m_s, bool sagnac);

state::FusionError map_observables_error(const observables::ObservablesError& error);

Vector pseudorange_design_row(std::size_t length, std::size_t clock_column, const Vec3& line_of_sight,
                              const Vec3& lever_arm_ecef_m);
Vector range_rate_design_row(std::size_t length, std::size_t clock_drift_column, const Vec3& line_of_sight,
                             const Vec3& lever_arm_velocity_ecef_mps, const Mat3& antenna_velocity_gyro_jacobian);
FusionResult<Matrix> diagonal_covariance(const Vector& variances);

// The predicted observations of an epoch (per observation: code, carrier,
// range rate) at an antenna state and clock, from satellites evaluated
// once.
FusionResult<Vector> tight_predictions_from(const TightGnssEpoch& epoch, const std::vector<TightSatellite>& satellites,
                                            const AntennaKinematics& antenna, double clock_bias_m,
                                            double clock_drift_m_s, bool sagnac);

}  // namespace veldrian_core::fusion::tight
