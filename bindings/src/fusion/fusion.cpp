// The `fusion` binding module: inertial navigation and GNSS/INS fusion.
// This file holds its registration order (constants, then the classes, then
// the functions, each table in the module's fixed order), the array helpers
// the fusion classes share and their argument conversions. The classes and
// functions live in the fusion_*.cpp files; a row whose adder is still
// nullptr is skipped.
#include "fusion/fusion.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <span>

#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/triple.hpp"
#include "marshal.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace fusion {

namespace {

using Adder = void (*)(py::module_&);

struct Row {
    const char* name;
    Adder add;
};

constexpr Row kClasses[] = {
    {"ImuGrade", &add_imu_grade},                                   // 1
    {"ImuSimulationOutput", &add_imu_simulation_output},            // 2
    {"ImuSpec", &add_imu_spec},                                     // 3
    {"ConingCorrection", &add_coning_correction},                   // 4
    {"AttitudeQuaternion", &add_attitude_quaternion},               // 5
    {"ImuErrorModel", &add_imu_error_model},                        // 6
    {"MechanizationConfig", &add_mechanization_config},             // 7
    {"FusionFilterKind", &add_fusion_filter_kind},                  // 8
    {"ErrorStateLayout", &add_error_state_layout},                  // 9
    {"NavState", &add_nav_state},                                   // 10
    {"ImuSample", &add_imu_sample},                                 // 11
    {"CorrectedImuIncrement", &add_corrected_imu_increment},        // 12
    {"ImuBias", &add_imu_bias},                                     // 13
    {"ImuCalibration", &add_imu_calibration},                       // 14
    {"ImuRateRandomWalk", &add_imu_rate_random_walk},               // 15
    {"ImuSimulationOptions", &add_imu_simulation_options},          // 16
    {"StrapdownMechanizer", &add_strapdown_mechanizer},             // 17
    {"ImuSimulator", &add_imu_simulator},                           // 18
    {"SimulatedImuSequence", &add_simulated_imu_sequence},          // 19
    {"InsFilterState", &add_ins_filter_state},                      // 20
    {"InnovationGate", &add_innovation_gate},                       // 21
    {"EkfUpdateOptions", &add_ekf_update_options},                  // 22
    {"UnscentedTransformOptions", &add_unscented_transform_options},  // 23
    {"UkfUpdateOptions", &add_ukf_update_options},                  // 24
    {"GnssFixStatus", &add_gnss_fix_status},                        // 25
    {"GnssFixStatusWeighting", &add_gnss_fix_status_weighting},     // 26
    {"IggIiiMeasurementReweighting", &add_igg_iii_measurement_reweighting},  // 27
    {"YangPredictionAdaptiveFactor", &add_yang_prediction_adaptive_factor},  // 28
    {"StationaryDetectorConfig", &add_stationary_detector_config},  // 29
    {"StationaryUpdateConfig", &add_stationary_update_config},      // 30
    {"NonHolonomicConstraintConfig", &add_non_holonomic_constraint_config},  // 31
    {"VelocityMatchingConfig", &add_velocity_matching_config},      // 32
    {"VelocityMatchState", &add_velocity_match_state},              // 33
    {"VelocityMatchedTrajectory", &add_velocity_matched_trajectory}, // 34
    {"LooseCouplingConfig", &add_loose_coupling_config},            // 35
    {"TightCouplingConfig", &add_tight_coupling_config},            // 36
    {"InertialFilterConfig", &add_inertial_filter_config},          // 37
    {"GnssFixMeasurement", &add_gnss_fix_measurement},              // 38
    {"TightRangeRateObservation", &add_tight_range_rate_observation}, // 39
    {"TightCarrierPhaseObservation", &add_tight_carrier_phase_observation}, // 40
    {"TightGnssObservation", &add_tight_gnss_observation},          // 41
    {"TightGnssEpoch", &add_tight_gnss_epoch},                      // 42
    {"InnovationGateReport", &add_innovation_gate_report},          // 43
    {"EkfCorrectionReport", &add_ekf_correction_report},            // 44
    {"FusionUpdate", &add_fusion_update},                           // 45
    {"TightClockState", &add_tight_clock_state},                    // 46
    {"TimeSyncHistoryConfig", &add_time_sync_history_config},       // 47
    {"TimeSyncHistoryStatus", &add_time_sync_history_status},       // 48
    {"TimeSyncUpdate", &add_time_sync_update},                      // 49
    {"TightFilterSnapshot", &add_tight_filter_snapshot},            // 50
    {"InertialFilterSnapshot", &add_inertial_filter_snapshot},      // 51
    {"FusionRtsEpoch", &add_fusion_rts_epoch},                      // 52
    {"FusionRtsHistory", &add_fusion_rts_history},                  // 53
    {"FusionRtsHistoryBuilder", &add_fusion_rts_history_builder},   // 54
    {"SmoothedFusionEpoch", &add_smoothed_fusion_epoch},            // 55
    {"SmoothedFusionTrajectory", &add_smoothed_fusion_trajectory},  // 56
    {"InertialFilter", &add_inertial_filter},                       // 57
};

constexpr Row kFunctions[] = {
    {"smooth_fusion_rts", &add_smooth_fusion_rts},                                    // 1
    {"mechanize_ecef", &add_mechanize_ecef},                                          // 2
    {"normal_gravity_mps2", &add_normal_gravity_mps2},                                // 3
    {"gravity_ecef_mps2", &add_gravity_ecef_mps2},                                    // 4
    {"gauss_markov_bias_decay", &add_gauss_markov_bias_decay},                        // 5
    {"gauss_markov_bias_variance_increment", &add_gauss_markov_bias_variance_increment},  // 6
    {"rodrigues_delta_dcm", &add_rodrigues_delta_dcm},                                // 7
    {"dcm_to_quaternion", &add_dcm_to_quaternion},                                    // 8
    {"quaternion_to_dcm", &add_quaternion_to_dcm},                                    // 9
    {"attitude_yaw_pitch_roll_rad", &add_attitude_yaw_pitch_roll_rad},                // 10
    {"reorthonormalize_dcm", &add_reorthonormalize_dcm},                              // 11
    {"true_imu_increment_between", &add_true_imu_increment_between},                  // 12
    {"simulate_imu_samples_from_increments", &add_simulate_imu_samples_from_increments},  // 13
    {"simulate_imu_samples", &add_simulate_imu_samples},                              // 14
    {"velocity_match_outage", &add_velocity_match_outage},                            // 15
};

// k = (b gamma_pole) / (a gamma_equator) - 1 in double precision, so the
// constant is the formula's own double rather than a rounded textbook value.
double somigliana_k() {
    constexpr double a = 6378137.0;
    constexpr double b = a * (1.0 - 1.0 / 298.257223563);
    constexpr double gamma_pole = 9.8321849378;
    constexpr double gamma_equator = 9.7803253359;
    return (b * gamma_pole) / (a * gamma_equator) - 1.0;
}

}  // namespace

// ---- arrays -----------------------------------------------------------------

py::object matrix_to_array(const Matrix& rows) {
    const std::size_t n = rows.size();
    const std::size_t m = n == 0 ? 0 : rows.front().size();
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(n), static_cast<std::ptrdiff_t>(m)});
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < m; ++j) out.data[i * m + j] = rows[i][j];
    }
    return out.array;
}

std::string bytes_from_source(py::handle source, std::string_view name) {
    if (PyBytes_Check(source.ptr())) {
        return std::string(PyBytes_AS_STRING(source.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(source.ptr())));
    }
    if (PyByteArray_Check(source.ptr())) {
        return std::string(PyByteArray_AS_STRING(source.ptr()),
                           static_cast<std::size_t>(PyByteArray_GET_SIZE(source.ptr())));
    }
    throw py::value_error(fmt::format("{} expects bytes or bytearray", name));
}

Matrix square_matrix_from_array(const F64View2& view, std::size_t n) {
    constexpr std::string_view name = "covariance";
    if (view.rows != view.cols) throw py::value_error(fmt::format("{} must be square", name));
    if (static_cast<std::size_t>(view.rows) != n) {
        throw py::value_error(fmt::format("{} must have shape ({}, {})", name, n, n));
    }
    Matrix out(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double v = view(static_cast<std::ptrdiff_t>(i), static_cast<std::ptrdiff_t>(j));
            if (!std::isfinite(v)) throw py::value_error(fmt::format("{}[{}, {}] must be finite", name, i, j));
            out[i][j] = v;
        }
    }
    return out;
}

// ---- arguments --------------------------------------------------------------

double f64_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_f64(obj, name);
}

Vec3 vec3_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_f64_triple(obj, name);
}

Mat3 mat3_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return marshal::matrix3_from_array(f64_view2(obj, name), name, true);
}

py::object vec3_to_array(const Vec3& v) { return marshal::np_array(v); }

py::list vec3_to_list(const Vec3& v) {
    py::list out(3);
    for (std::size_t i = 0; i < 3; ++i) out[i] = py::float_(v[i]);
    return out;
}

}  // namespace fusion

void register_fusion(py::module_& module) {
    add_object(module, "WGS84_NORMAL_GRAVITY_EQUATOR_MPS2", py::float_(9.7803253359));
    add_object(module, "WGS84_NORMAL_GRAVITY_POLE_MPS2", py::float_(9.8321849378));
    add_object(module, "WGS84_SOMIGLIANA_K", py::float_(fusion::somigliana_k()));
    add_object(module, "RANDOM_WALK_BIAS_TAU_S", py::float_(std::numeric_limits<double>::infinity()));
    add_object(module, "DEFAULT_IMU_SIM_SEED", py::int_(fusion::kDefaultImuSimSeed));
    for (const fusion::Row& row : fusion::kClasses) {
        if (row.add != nullptr) row.add(module);
    }
    for (const fusion::Row& row : fusion::kFunctions) {
        if (row.add != nullptr) row.add(module);
    }
}

}  // namespace veldrian::bind
