// What the files of the `fusion` binding module share: the error
// conversions, the argument and array helpers, and the adders that the
// registration table in fusion/fusion.cpp calls, one per class or function, in the
// module's fixed order.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "error_conversion.hpp"
#include "fusion/codec_error.hpp"
#include "fusion/state.hpp"
#include "inertial/state.hpp"
#include "kit/args.hpp"
#include "kit/numpy.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"

namespace veldrian::bind::fusion {

namespace py = pybind11;

using veldrian_core::fusion::serial::FusionStateCodecError;
using veldrian_core::fusion::state::FusionError;
using veldrian_core::fusion::state::Matrix;
using veldrian_core::inertial::InertialError;
using veldrian_core::inertial::InertialResult;
using veldrian_core::inertial::Mat3;
using veldrian_core::inertial::Vec3;

// The seed of an IMU simulation that names none.
inline constexpr std::uint64_t kDefaultImuSimSeed = 0x4D595DF4D0F33173ULL;

// ---- errors ---------------------------------------------------------------

// The built-in ValueError with the error's text and `detail` {"family",
// "kind", the kind's fields}. Acquires the interpreter lock itself.
PendingError fusion_err(const FusionError& error);
PendingError fusion_err(const FusionStateCodecError& error);

// InertialError with `kind`, `field`, `reason` and `details`.
PendingError inertial_err(const InertialError& error);

// The value, or the inertial refusal raised.
template <typename T>
T inertial_value(InertialResult<T>&& result) {
    if (!result) throw inertial_err(result.error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <typename T>
T fusion_value(veldrian_core::fusion::state::FusionResult<T>&& result) {
    if (!result) throw fusion_err(result.error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// ---- arrays -----------------------------------------------------------------

// A new float64 array of shape (rows, length of the first row); (0, 0)
// without rows.
py::object matrix_to_array(const Matrix& rows);

// The bytes of a `bytes` or `bytearray` (subclasses included); anything
// else is ValueError "{name} expects bytes or bytearray".
std::string bytes_from_source(py::handle source, std::string_view name);

// An n x n matrix from a float64 array, read through its strides. Refusals
// (ValueError, the array named "covariance"): not square, side not n, the
// first non-finite element in row-major order.
Matrix square_matrix_from_array(const F64View2& view, std::size_t n);

// ---- arguments --------------------------------------------------------------

// Required parameters take the kit's marker as default (kit/required.hpp);
// every conversion below refuses it first.

// Any Python number.
double f64_arg(py::handle obj, const char* name);
// An instance of the bound class T (TypeError naming the argument).
template <typename T>
const T& object_arg(py::handle obj, const char* name, std::string_view class_name) {
    require_argument(obj, name);
    return arg_convert(name, [&]() -> const T& { return value_from_py<T>(obj, class_name); });
}
// None, or an instance of T.
template <typename T>
const T* optional_object_arg(py::handle obj, const char* name, std::string_view class_name) {
    if (obj.is_none()) return nullptr;
    return &object_arg<T>(obj, name, class_name);
}
// Any sequence of exactly three numbers.
Vec3 vec3_arg(py::handle obj, const char* name);
// A float64 (3, 3) array of finite values.
Mat3 mat3_arg(py::handle obj, const char* name);
// New float64 arrays.
using marshal::mat3_to_array;
py::object vec3_to_array(const Vec3& v);
// A new list of three floats.
py::list vec3_to_list(const Vec3& v);

// ---- enumerations (fusion/enums.cpp) -------------------------------------------

py::object imu_grade_type();
py::object imu_simulation_output_type();
py::object coning_correction_type();
py::object fusion_filter_kind_type();
py::object error_state_layout_type();
py::object gnss_fix_status_type();  // fusion/config.cpp

// ---- adders, in registration order --------------------------------------------

void add_imu_grade(py::module_& module);                  // class 1
void add_imu_simulation_output(py::module_& module);      // class 2
void add_imu_spec(py::module_& module);                   // class 3
void add_coning_correction(py::module_& module);          // class 4
void add_attitude_quaternion(py::module_& module);        // class 5
void add_imu_error_model(py::module_& module);            // class 6
void add_mechanization_config(py::module_& module);       // class 7
void add_fusion_filter_kind(py::module_& module);         // class 8
void add_error_state_layout(py::module_& module);         // class 9
void add_nav_state(py::module_& module);                  // class 10
void add_imu_sample(py::module_& module);                 // class 11
void add_corrected_imu_increment(py::module_& module);    // class 12
void add_imu_bias(py::module_& module);                   // class 13
void add_imu_calibration(py::module_& module);            // class 14
void add_imu_rate_random_walk(py::module_& module);       // class 15
void add_imu_simulation_options(py::module_& module);     // class 16
void add_strapdown_mechanizer(py::module_& module);       // class 17
void add_imu_simulator(py::module_& module);              // class 18
void add_simulated_imu_sequence(py::module_& module);     // class 19
void add_ins_filter_state(py::module_& module);           // class 20
void add_innovation_gate(py::module_& module);            // class 21
void add_ekf_update_options(py::module_& module);         // class 22
void add_unscented_transform_options(py::module_& module);  // class 23
void add_ukf_update_options(py::module_& module);         // class 24
void add_gnss_fix_status(py::module_& module);            // class 25
void add_gnss_fix_status_weighting(py::module_& module);  // class 26
void add_igg_iii_measurement_reweighting(py::module_& module);  // class 27
void add_yang_prediction_adaptive_factor(py::module_& module);  // class 28
void add_stationary_detector_config(py::module_& module);       // class 29
void add_stationary_update_config(py::module_& module);         // class 30
void add_non_holonomic_constraint_config(py::module_& module);  // class 31
void add_velocity_matching_config(py::module_& module);         // class 32
void add_velocity_match_state(py::module_& module);             // class 33
void add_velocity_matched_trajectory(py::module_& module);      // class 34
void add_loose_coupling_config(py::module_& module);            // class 35
void add_tight_coupling_config(py::module_& module);            // class 36
void add_inertial_filter_config(py::module_& module);           // class 37
void add_gnss_fix_measurement(py::module_& module);             // class 38
void add_tight_range_rate_observation(py::module_& module);     // class 39
void add_tight_carrier_phase_observation(py::module_& module);  // class 40
void add_tight_gnss_observation(py::module_& module);           // class 41
void add_tight_gnss_epoch(py::module_& module);                 // class 42
void add_innovation_gate_report(py::module_& module);           // class 43
void add_ekf_correction_report(py::module_& module);            // class 44
void add_fusion_update(py::module_& module);                    // class 45
void add_tight_clock_state(py::module_& module);                // class 46
void add_time_sync_history_config(py::module_& module);         // class 47
void add_time_sync_history_status(py::module_& module);         // class 48
void add_time_sync_update(py::module_& module);                 // class 49
void add_tight_filter_snapshot(py::module_& module);            // class 50
void add_inertial_filter_snapshot(py::module_& module);         // class 51
void add_fusion_rts_epoch(py::module_& module);                 // class 52
void add_fusion_rts_history(py::module_& module);               // class 53
void add_fusion_rts_history_builder(py::module_& module);       // class 54
void add_smoothed_fusion_epoch(py::module_& module);            // class 55
void add_smoothed_fusion_trajectory(py::module_& module);       // class 56
void add_inertial_filter(py::module_& module);                  // class 57

void add_smooth_fusion_rts(py::module_& module);                      // function 1
void add_mechanize_ecef(py::module_& module);                         // function 2
void add_normal_gravity_mps2(py::module_& module);                    // function 3
void add_gravity_ecef_mps2(py::module_& module);                      // function 4
void add_gauss_markov_bias_decay(py::module_& module);                // function 5
void add_gauss_markov_bias_variance_increment(py::module_& module);   // function 6
void add_rodrigues_delta_dcm(py::module_& module);                    // function 7
void add_dcm_to_quaternion(py::module_& module);                      // function 8
void add_quaternion_to_dcm(py::module_& module);                      // function 9
void add_attitude_yaw_pitch_roll_rad(py::module_& module);            // function 10
void add_reorthonormalize_dcm(py::module_& module);                   // function 11
void add_true_imu_increment_between(py::module_& module);             // function 12
void add_simulate_imu_samples_from_increments(py::module_& module);   // function 13
void add_simulate_imu_samples(py::module_& module);                   // function 14
void add_velocity_match_outage(py::module_& module);                  // function 15

}  // namespace veldrian::bind::fusion
