// Attitude, gravity and mechanization functions of the fusion module.
#include "fusion/fusion.hpp"
#include "fusion/nav.hpp"
#include "inertial/frames.hpp"
#include "inertial/mechanization.hpp"
#include "kit/module.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace frames = veldrian_core::inertial::frames;
namespace mech = veldrian_core::inertial::mechanization;
namespace ist = veldrian_core::inertial::state;
using veldrian_core::inertial::imu::CorrectedImuIncrement;

// Arguments are converted in signature order, so when several are bad the first one is reported.
// The config is checked for its type only, with None accepted; the core step takes just the state
// and the increment.
NavState mechanize_ecef(py::object state, py::object increment, py::object config) {
    const NavState& s = object_arg<NavState>(state, "state", "NavState");
    const auto& inc = object_arg<CorrectedImuIncrement>(increment, "increment", "CorrectedImuIncrement");
    optional_object_arg<MechanizationConfig>(config, "config", "MechanizationConfig");
    return inertial_value(mech::mechanize_ecef(s, inc));
}

// Each angle and height gets its own statement because C++ leaves the evaluation order of call
// arguments open. Nested in the call, a bad height could be reported before a bad latitude.
double normal_gravity(py::object latitude_rad, py::object height_m) {
    const double lat = f64_arg(latitude_rad, "latitude_rad");
    const double h = f64_arg(height_m, "height_m");
    return inertial_value(frames::normal_gravity_mps2(lat, h));
}

py::list gravity_ecef(py::object position_ecef_m) {
    return vec3_to_list(inertial_value(frames::gravity_ecef_mps2(vec3_arg(position_ecef_m, "position_ecef_m"))));
}

// Gives nested Python lists, one per matrix row, whereas quaternion_to_dcm and reorthonormalize
// return their matrices through mat3_to_array. Callers see that difference in type.
py::list rodrigues(py::object delta_theta_rad) {
    const Mat3 r = inertial_value(mech::rodrigues_delta_dcm(vec3_arg(delta_theta_rad, "delta_theta_rad")));
    py::list rows(3);
    // The list is created with three empty slots, so all three must be filled before it reaches
    // Python.
    for (std::size_t i = 0; i < 3; ++i) rows[i] = vec3_to_list(r[i]);
    return rows;
}

// Takes its components from the core unchanged; quaternion_to_dcm reads the same wxyz member back,
// scalar part first.
AttitudeQuaternion dcm_to_quaternion(py::object dcm) {
    return AttitudeQuaternion{inertial_value(ist::dcm_to_quaternion(mat3_arg(dcm, "dcm")))};
}

// The matrix of the stored unit components, not normalised again.
py::object quaternion_to_dcm(py::object quaternion) {
    const auto& q = object_arg<AttitudeQuaternion>(quaternion, "quaternion", "AttitudeQuaternion").wxyz;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    // Rows of the rotation matrix. For w = z = 0.7071 and x = y = 0, the first row is (0, -1, 0)
    // and the second (1, 0, 0), a quarter turn that takes x onto y. The formula relies on unit
    // length: z = 2 alone would give 1 - 4 * 2 = -7 in the top left corner. Negating all four
    // components leaves the matrix unchanged, since each term is a product of two of them.
    const Mat3 r{{
        {1.0 - (y * y + z * z) * 2.0, (x * y - w * z) * 2.0, (w * y + x * z) * 2.0},
        {(x * y + w * z) * 2.0, 1.0 - (x * x + z * z) * 2.0, (y * z - w * x) * 2.0},
        {(x * z - w * y) * 2.0, (w * x + y * z) * 2.0, 1.0 - (x * x + y * y) * 2.0},
    }};
    return mat3_to_array(r);
}

// The core returns a plain vector here, so there is no result to unwrap with inertial_value as in
// the neighbouring functions.
py::tuple yaw_pitch_roll(py::object dcm) {
    const Vec3 a = ist::attitude_yaw_pitch_roll_rad(mat3_arg(dcm, "dcm"));
    return py::make_tuple(a[0], a[1], a[2]);
}

py::object reorthonormalize(py::object dcm) {
    return mat3_to_array(inertial_value(ist::reorthonormalize_dcm(mat3_arg(dcm, "dcm"))));
}

}  // namespace

// Omitted required arguments still reach the wrapper, as the placeholder from required_argument(),
// and are dealt with there instead of by pybind11's own argument matching. The text before the
// `--` is a signature in CPython's docstring form and has to be kept in step with the py::arg list
// by hand.
void add_mechanize_ecef(py::module_& module) {
    add_function(module, "mechanize_ecef", &mechanize_ecef, "mechanize_ecef(state, increment, config=None)\n--\n\n",
                 py::arg("state") = required_argument(), py::arg("increment") = required_argument(),
                 py::arg("config") = py::none());
}

void add_normal_gravity_mps2(py::module_& module) {
    add_function(module, "normal_gravity_mps2", &normal_gravity, "normal_gravity_mps2(latitude_rad, height_m)\n--\n\n",
                 py::arg("latitude_rad") = required_argument(), py::arg("height_m") = required_argument());
}

void add_gravity_ecef_mps2(py::module_& module) {
    add_function(module, "gravity_ecef_mps2", &gravity_ecef, "gravity_ecef_mps2(position_ecef_m)\n--\n\n",
                 py::arg("position_ecef_m") = required_argument());
}

void add_rodrigues_delta_dcm(py::module_& module) {
    add_function(module, "rodrigues_delta_dcm", &rodrigues, "rodrigues_delta_dcm(delta_theta_rad)\n--\n\n",
                 py::arg("delta_theta_rad") = required_argument());
}

void add_dcm_to_quaternion(py::module_& module) {
    add_function(module, "dcm_to_quaternion", &dcm_to_quaternion, "dcm_to_quaternion(dcm)\n--\n\n",
                 py::arg("dcm") = required_argument());
}

void add_quaternion_to_dcm(py::module_& module) {
    add_function(module, "quaternion_to_dcm", &quaternion_to_dcm, "quaternion_to_dcm(quaternion)\n--\n\n",
                 py::arg("quaternion") = required_argument());
}

void add_attitude_yaw_pitch_roll_rad(py::module_& module) {
    add_function(module, "attitude_yaw_pitch_roll_rad", &yaw_pitch_roll, "attitude_yaw_pitch_roll_rad(dcm)\n--\n\n",
                 py::arg("dcm") = required_argument());
}

void add_reorthonormalize_dcm(py::module_& module) {
    add_function(module, "reorthonormalize_dcm", &reorthonormalize, "reorthonormalize_dcm(dcm)\n--\n\n",
                 py::arg("dcm") = required_argument());
}

}  // namespace veldrian::bind::fusion
