// Navigation state, attitude quaternion, mechanization options and the
// strapdown mechanizer of the fusion module.
#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <optional>

#include "fusion/fusion.hpp"
#include "fusion/nav.hpp"
#include "inertial/imu.hpp"
#include "inertial/mechanization.hpp"
#include "kit/borrow.hpp"
#include "kit/enum_class.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "marshal.hpp"

namespace veldrian::bind::fusion {

namespace {

using veldrian_core::inertial::imu::ImuBias;
using veldrian_core::inertial::imu::ImuCalibration;
using veldrian_core::inertial::imu::ImuErrorModel;
using veldrian_core::inertial::imu::ImuSample;
using veldrian_core::inertial::mechanization::StrapdownMechanizer;
using veldrian_core::inertial::state::mat3_identity;

// The mechanizer with its borrow flag: `propagate` holds it exclusively.
struct MechanizerObject {
    // Takes the mechanizer by value and moves it in, so this object owns the one that `propagate`
    // advances.
    explicit MechanizerObject(StrapdownMechanizer m) : mechanizer(std::move(m)) {}
    // Held shared by the `state` getter and exclusively by `propagate`. A new member that touches
    // `mechanizer` has to take it in the matching mode first.
    BorrowFlag borrow;
    StrapdownMechanizer mechanizer;
};

// The part before the `--` line follows CPython's text signature layout. It is plain text, so it
// must be edited together with the py::arg list in add_nav_state.
constexpr const char kNavStateDoc[] =
    "NavState(t_j2000_s, position_ecef_m, velocity_ecef_mps, attitude_body_to_ecef=None, *, accel_bias_mps2=..., "
    "gyro_bias_rps=...)\n--\n\n"
    "Navigation state used by the ECEF strapdown mechanizer.";

constexpr const char kQuaternionDoc[] =
    "AttitudeQuaternion(w, x, y, z)\n--\n\n"
    "Unit attitude quaternion, scalar first; the components are normalised when built.";

constexpr const char kConfigDoc[] =
    "MechanizationConfig()\n--\n\n"
    "Strapdown mechanization options used during inertial propagation.";

constexpr const char kMechanizerDoc[] =
    "StrapdownMechanizer(state, config=None, bias=None, calibration=None)\n--\n\n"
    "A navigation state advanced one raw IMU sample at a time: each sample is corrected by\n"
    "the IMU error model (bias, calibration) and mechanized in ECEF.";

// Works in two stages: convert the arguments, then build the state. The biases are converted
// before the attitude matrix is read out of its view, so a bad bias argument is reported ahead of
// a matrix that matrix3_from_array refuses.
NavState nav_state_new(py::object t, py::object position, py::object velocity, py::object attitude,
                       py::object accel_bias, py::object gyro_bias) {
    const double t_s = f64_arg(t, "t_j2000_s");
    const Vec3 p = vec3_arg(position, "position_ecef_m");
    const Vec3 v = vec3_arg(velocity, "velocity_ecef_mps");
    // Stays empty when attitude is None, which later selects the identity matrix.
    std::optional<F64View2> view;
    if (!attitude.is_none()) view = f64_view2(attitude, "attitude_body_to_ecef");
    const Vec3 ba = vec3_arg(accel_bias, "accel_bias_mps2");
    const Vec3 bg = vec3_arg(gyro_bias, "gyro_bias_rps");
    // Identity means that the body axes coincide with the ECEF axes. It is a plain default and is
    // not derived from the position.
    const Mat3 c = view ? marshal::matrix3_from_array(*view, "attitude_body_to_ecef", true) : mat3_identity();
    // NavState::make takes no biases, so they are added in a second step that returns a new state.
    // Each step can refuse, and each result is unwrapped separately.
    const NavState state = inertial_value(NavState::make(t_s, p, v, c));
    return inertial_value(state.with_biases(ba, bg));
}

// Checks, then scales to unit length: (1, 1, 1, 1) has norm 2 and becomes (0.5, 0.5, 0.5, 0.5).
// Signs are kept, so q and -q stay distinct values although they describe the same rotation.
AttitudeQuaternion quaternion_new(py::object w, py::object x, py::object y, py::object z) {
    const double q[4] = {f64_arg(w, "w"), f64_arg(x, "x"), f64_arg(y, "y"), f64_arg(z, "z")};
    // Indexed in parallel with q so that the error names the offending component; the two arrays
    // must keep the same order.
    static constexpr const char* kFields[] = {"quaternion.w", "quaternion.x", "quaternion.y", "quaternion.z"};
    for (int i = 0; i < 4; ++i) {
        // Has to come before the norm. A NaN would make the norm NaN, which is not equal to 0.0,
        // and would then spread to all four components.
        if (!std::isfinite(q[i])) throw inertial_err(InertialError::invalid_input(kFields[i], "must be finite"));
    }
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Guards the division below. Tiny inputs can end here as well: components of 1e-200 have
    // squares that underflow to zero, so their norm is exactly 0.0.
    if (n == 0.0) throw inertial_err(InertialError::degenerate_attitude());
    return AttitudeQuaternion{{q[0] / n, q[1] / n, q[2] / n, q[3] / n}};
}

// Makes a mechanizer from the starting state and attaches an IMU error model only if a bias or a
// calibration was given. The unique_ptr passes ownership to the Python object.
std::unique_ptr<MechanizerObject> mechanizer_new(py::object state, py::object config, py::object bias,
                                                 py::object calibration) {
    // Refers to the value inside the Python object, which the `state` parameter keeps alive for
    // the whole call.
    const NavState& s = object_arg<NavState>(state, "state", "NavState");
    // Called for its argument check alone. MechanizationConfig is an empty struct, so there is
    // nothing to read from it and the returned pointer is dropped.
    optional_object_arg<MechanizationConfig>(config, "config", "MechanizationConfig");
    const auto* b = optional_object_arg<ImuBias>(bias, "bias", "ImuBias");
    const auto* c = optional_object_arg<ImuCalibration>(calibration, "calibration", "ImuCalibration");
    StrapdownMechanizer m = inertial_value(StrapdownMechanizer::make(s));
    // When just one of the two is given, the other half of the model keeps its ImuErrorModel
    // default. With neither, the mechanizer is used exactly as make returned it.
    if (b != nullptr || c != nullptr) {
        ImuErrorModel model;
        if (b != nullptr) model.bias = *b;
        if (c != nullptr) model.calibration = *c;
        m = inertial_value(m.with_imu_model(model));
    }
    return std::make_unique<MechanizerObject>(std::move(m));
}

py::tuple vec3_tuple(const Vec3& v) { return py::make_tuple(v[0], v[1], v[2]); }

}  // namespace

// Kept outside the unnamed namespace because nav.hpp declares it for other binding files.
py::tuple quaternion_tuple(const std::array<double, 4>& q) { return py::make_tuple(q[0], q[1], q[2], q[3]); }

void add_nav_state(py::module_& module) {
    auto cls = add_class<NavState>(module, "NavState", kNavStateDoc, py::is_final());
    // NavState(t, p, v) alone gives identity attitude and zero biases. The default bias tuples
    // pass through the same vec3_arg conversion as values from a caller.
    cls.def(py::init(&nav_state_new), init_doc(cls).c_str(), py::arg("t_j2000_s") = required_argument(),
            py::arg("position_ecef_m") = required_argument(), py::arg("velocity_ecef_mps") = required_argument(),
            py::arg("attitude_body_to_ecef") = py::none(), py::kw_only(),
            py::arg("accel_bias_mps2") = py::make_tuple(0.0, 0.0, 0.0),
            py::arg("gyro_bias_rps") = py::make_tuple(0.0, 0.0, 0.0));
    cls.def_property_readonly("t_j2000_s", [](const NavState& s) { return s.t_j2000_s; },
                              "State time in seconds since J2000.");
    cls.def_property_readonly("position_ecef_m", [](const NavState& s) { return vec3_to_array(s.position_ecef_m); },
                              "IMU ECEF position in metres.");
    cls.def_property_readonly("velocity_ecef_mps", [](const NavState& s) { return vec3_to_array(s.velocity_ecef_mps); },
                              "IMU ECEF velocity in metres per second.");
    cls.def_property_readonly("attitude_body_to_ecef",
                              [](const NavState& s) { return mat3_to_array(s.attitude_body_to_ecef); },
                              "Body-to-ECEF direction cosine matrix.");
    cls.def_property_readonly("accel_bias_mps2", [](const NavState& s) { return vec3_to_array(s.accel_bias_mps2); },
                              "Closed-loop accelerometer bias estimate in m/s^2.");
    cls.def_property_readonly("gyro_bias_rps", [](const NavState& s) { return vec3_to_array(s.gyro_bias_rps); },
                              "Closed-loop gyroscope bias estimate in rad/s.");
    cls.def_property_readonly(
        "attitude_yaw_pitch_roll_rad", [](const NavState& s) { return vec3_tuple(s.attitude_yaw_pitch_roll_rad()); },
        "Z-Y-X yaw, pitch and roll of the attitude matrix about the ECEF axes, rad.");
    // This getter can raise, because the conversion from matrix to quaternion may be refused. It
    // returns a plain tuple, not an AttitudeQuaternion.
    cls.def_property_readonly(
        "attitude_quaternion_body_to_ecef",
        [](const NavState& s) { return quaternion_tuple(inertial_value(s.attitude_quaternion_body_to_ecef())); },
        "The attitude as a unit quaternion (w, x, y, z).");
    // Both biases are replaced together; to change one, pass the current value of the other.
    cls.def(
        "with_biases",
        [](const NavState& s, py::object accel, py::object gyro) {
            const Vec3 a = vec3_arg(accel, "accel_bias_mps2");
            const Vec3 g = vec3_arg(gyro, "gyro_bias_rps");
            return inertial_value(s.with_biases(a, g));
        },
        "with_biases($self, accel_bias_mps2, gyro_bias_rps)\n--\n\n"
        "Return a copy of this state with closed-loop IMU bias estimates.",
        py::arg("accel_bias_mps2") = required_argument(), py::arg("gyro_bias_rps") = required_argument());
    // Called for its exception only: the lambda returns nothing, so Python gets None from a valid
    // state.
    cls.def("validate", [](const NavState& s) { inertial_value(s.validate()); },
            "validate($self)\n--\n\nCheck the state again; raises InertialError on a refusal.");
    cls.def("__repr__",
            [](const NavState& s) { return fmt::format("NavState(t_j2000_s={})", shortest_decimal(s.t_j2000_s)); });
}

void add_attitude_quaternion(py::module_& module) {
    auto cls = add_class<AttitudeQuaternion>(module, "AttitudeQuaternion", kQuaternionDoc, py::is_final());
    cls.def(py::init(&quaternion_new), init_doc(cls).c_str(), py::arg("w") = required_argument(),
            py::arg("x") = required_argument(), py::arg("y") = required_argument(), py::arg("z") = required_argument());
    cls.def_property_readonly("components", [](const AttitudeQuaternion& q) { return quaternion_tuple(q.wxyz); },
                              "The unit components (w, x, y, z).");
    // The struct's defaulted operator== compares the stored doubles exactly, after normalisation.
    // (2, 0, 0, 0) equals (1, 0, 0, 0), but (-1, 0, 0, 0) does not.
    value_equality(cls);
}

void add_mechanization_config(py::module_& module) {
    auto cls = add_class<MechanizationConfig>(module, "MechanizationConfig", kConfigDoc, py::is_final());
    cls.def(py::init([] { return MechanizationConfig{}; }), init_doc(cls).c_str());
    // The instance is ignored because it has no fields. The mode is fixed here and spelled out
    // again in __repr__, so adding a second mode means changing the struct and both of these.
    cls.def_property_readonly(
        "coning_correction", [](const MechanizationConfig&) { return enum_new_instance(coning_correction_type(), 0); },
        "Coning correction mode label.");
    cls.def("__repr__", [](const MechanizationConfig&) { return "MechanizationConfig(coning_correction='off')"; });
}

void add_strapdown_mechanizer(py::module_& module) {
    using M = MechanizerObject;
    auto cls = add_class<M>(module, "StrapdownMechanizer", kMechanizerDoc, py::is_final());
    cls.def(py::init(&mechanizer_new), init_doc(cls).c_str(), py::arg("state") = required_argument(),
            py::arg("config") = py::none(), py::arg("bias") = py::none(), py::arg("calibration") = py::none());
    // Takes M& rather than const M& because borrowing changes the flag. The lambda's deduced
    // return type is a value, so the state is copied while the borrow is held and later
    // propagation cannot alter what Python received.
    cls.def_property_readonly(
        "state",
        [](M& m) {
            auto held = m.borrow.shared();
            return m.mechanizer.state();
        },
        "The current navigation state.");
    cls.def(
        "propagate",
        [](M& m, py::object sample) {
            // The sample is checked before the borrow is taken, so a wrong argument type raises
            // without touching the flag.
            const ImuSample& s = object_arg<ImuSample>(sample, "sample", "ImuSample");
            // Held until the lambda returns, which covers both the state change and the copy made
            // from it.
            auto held = m.borrow.exclusive();
            // The unwrapped result refers to a state through .get(); building a NavState from it
            // makes an independent copy before the exclusive borrow ends.
            return NavState(inertial_value(m.mechanizer.propagate(s)).get());
        },
        "propagate($self, sample)\n--\n\n"
        "Correct one raw IMU sample, mechanize it and keep the result as the current state;\n"
        "returns a copy of the new state. A refusal leaves the state unchanged.",
        py::arg("sample") = required_argument());
}

}  // namespace veldrian::bind::fusion
