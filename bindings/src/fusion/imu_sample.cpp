// Raw IMU samples (rates or increments) and corrected body increments, the
// unit that strapdown mechanization consumes.
#include <fmt/format.h>

#include <cmath>

#include "fusion/fusion.hpp"
#include "inertial/imu.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"

namespace veldrian::bind::fusion {

namespace {

using veldrian_core::inertial::all_finite;
using veldrian_core::inertial::imu::CorrectedImuIncrement;
using veldrian_core::inertial::imu::ImuSample;

// Exposes two IMU value types to Python as final classes with read-only properties. Raw samples
// are made by the static factories `rate` and `increment`, which convert their arguments in
// signature order and hand them to ImuSample. Their payload getters pass through rate_field or
// increment_field, so asking for a quantity of the other kind gives None instead of an error.
// Corrected increments are made by increment_new, which converts its four arguments first and then
// refuses non-finite values and a dt_s that is not positive.
constexpr const char kIncrementDoc[] =
    "CorrectedImuIncrement(t_j2000_s, delta_velocity_mps, delta_theta_rad, dt_s)\n--\n\n"
    "Error-corrected body-frame velocity (m/s) and angle (rad) increments over the interval\n"
    "of dt_s seconds that ends at t_j2000_s (seconds since J2000).";

// Braced initializers are evaluated left to right, so with several unusable arguments the error
// names the first one in signature order. The range check runs on the finished value, so a dt_s of
// the wrong type is reported before a NaN in t_j2000_s.
CorrectedImuIncrement increment_new(py::object t, py::object dv, py::object dtheta, py::object dt) {
    const CorrectedImuIncrement out{f64_arg(t, "t_j2000_s"), vec3_arg(dv, "delta_velocity_mps"),
                                    vec3_arg(dtheta, "delta_theta_rad"), f64_arg(dt, "dt_s")};
    // `!(dt_s > 0.0)` refuses zero, negative values and NaN in one test, while isfinite is still
    // needed for +infinity, which is greater than zero. So 0.01 passes, 0.0 and -0.01 fail the
    // comparison, and infinity fails isfinite.
    if (!std::isfinite(out.t_j2000_s) || !all_finite(out.delta_velocity_mps) || !all_finite(out.delta_theta_rad) ||
        !std::isfinite(out.dt_s) || !(out.dt_s > 0.0)) {
        // One message covers every failed condition, so the caller is not told which component was
        // at fault.
        throw inertial_err(
            InertialError::invalid_input("corrected_imu_increment", "must have finite components and positive dt_s"));
    }
    return out;
}

// Runs `get` on the rate payload, or gives None when as_rate() returns null because the sample
// holds increments. `get` is never called without a payload, so the lambdas passed in may
// dereference freely. The explicit py::object gives both branches of the conditional one common
// type.
template <typename F>
py::object rate_field(const ImuSample& s, F&& get) {
    const auto* r = s.as_rate();
    return r ? py::object(get(*r)) : py::none();
}

// Counterpart of rate_field for the increment payload. The sample's dt_s is also read through
// here, which is why a rate sample has no interval.
template <typename F>
py::object increment_field(const ImuSample& s, F&& get) {
    const auto* r = s.as_increment();
    return r ? py::object(get(*r)) : py::none();
}

// Whatever is not a rate counts as an increment, so a third payload kind would need its own branch
// here. The view refers to string literals and therefore stays valid after the sample is gone.
std::string_view kind_text(const ImuSample& s) { return s.as_rate() ? "rate" : "increment"; }

}  // namespace

void add_imu_sample(py::module_& module) {
    auto cls = add_class<ImuSample>(module, "ImuSample", "One IMU sample tagged by its end time in seconds since J2000.",
                                    py::is_final());
    // The payload kind is fixed by which of the two factories below builds the sample.
    no_constructor(cls);
    cls.def_static(
        "rate",
        [](py::object t, py::object f, py::object w) {
            // Named locals fix the conversion order. C++ leaves the evaluation order of function
            // arguments open, so converting inside the call to ImuSample::rate could change which
            // bad argument is reported first.
            const double t_s = f64_arg(t, "t_j2000_s");
            const Vec3 force = vec3_arg(f, "specific_force_mps2");
            const Vec3 rate = vec3_arg(w, "angular_rate_rps");
            return ImuSample::rate(t_s, force, rate);
        },
        "rate(t_j2000_s, specific_force_mps2, angular_rate_rps)\n--\n\n"
        "Build an IMU sample from specific force and angular rate.",
        py::arg("t_j2000_s") = required_argument(), py::arg("specific_force_mps2") = required_argument(),
        py::arg("angular_rate_rps") = required_argument());
    cls.def_static(
        "increment",
        [](py::object t, py::object dv, py::object dtheta, py::object dt) {
            const double t_s = f64_arg(t, "t_j2000_s");
            const Vec3 v = vec3_arg(dv, "delta_velocity_mps");
            const Vec3 a = vec3_arg(dtheta, "delta_theta_rad");
            // dt_s can be converted inside the call because it is the last conversion left; the
            // other three are already done.
            return ImuSample::increment(t_s, v, a, f64_arg(dt, "dt_s"));
        },
        "increment(t_j2000_s, delta_velocity_mps, delta_theta_rad, dt_s)\n--\n\n"
        "Build an IMU sample from sensor-provided increments.",
        py::arg("t_j2000_s") = required_argument(), py::arg("delta_velocity_mps") = required_argument(),
        py::arg("delta_theta_rad") = required_argument(), py::arg("dt_s") = required_argument());
    cls.def_property_readonly("t_j2000_s", [](const ImuSample& s) { return s.t_j2000_s(); },
                              "Sample end time in seconds since J2000.");
    cls.def_property_readonly("kind", [](const ImuSample& s) { return std::string(kind_text(s)); },
                              "Stable payload-kind label.");
    // The generic lambda takes whatever payload type rate_field dereferences, so that type need
    // not be named here.
    cls.def_property_readonly(
        "specific_force_mps2",
        [](const ImuSample& s) { return rate_field(s, [](const auto& r) { return vec3_to_list(r.specific_force_mps2); }); },
        "Specific force in m/s^2 (IMU axes) of a rate sample; None for an increment sample.");
    cls.def_property_readonly(
        "angular_rate_rps",
        [](const ImuSample& s) { return rate_field(s, [](const auto& r) { return vec3_to_list(r.angular_rate_rps); }); },
        "Angular rate in rad/s (IMU axes) of a rate sample; None for an increment sample.");
    cls.def_property_readonly(
        "delta_velocity_mps",
        [](const ImuSample& s) {
            return increment_field(s, [](const auto& r) { return vec3_to_list(r.delta_velocity_mps); });
        },
        "Velocity increment in m/s (IMU axes) of an increment sample; None for a rate sample.");
    cls.def_property_readonly(
        "delta_theta_rad",
        [](const ImuSample& s) { return increment_field(s, [](const auto& r) { return vec3_to_list(r.delta_theta_rad); }); },
        "Angle increment in rad (IMU axes) of an increment sample; None for a rate sample.");
    cls.def_property_readonly(
        "dt_s", [](const ImuSample& s) { return increment_field(s, [](const auto& r) { return py::float_(r.dt_s); }); },
        "Interval of an increment sample in seconds; None for a rate sample.");
    // Shows time and kind but no payload: two rate samples with the same end time and different
    // forces print alike.
    cls.def("__repr__", [](const ImuSample& s) {
        return fmt::format("ImuSample(t_j2000_s={}, kind='{}')", shortest_decimal(s.t_j2000_s()), kind_text(s));
    });
}

void add_corrected_imu_increment(py::module_& module) {
    using C = CorrectedImuIncrement;
    auto cls = add_class<C>(module, "CorrectedImuIncrement", kIncrementDoc, py::is_final());
    // The string made by init_doc is a temporary that lives until def returns, which is long
    // enough because pybind11 keeps its own copy of a docstring.
    cls.def(py::init(&increment_new), init_doc(cls).c_str(), py::arg("t_j2000_s") = required_argument(),
            py::arg("delta_velocity_mps") = required_argument(), py::arg("delta_theta_rad") = required_argument(),
            py::arg("dt_s") = required_argument());
    cls.def_property_readonly("t_j2000_s", [](const C& c) { return c.t_j2000_s; },
                              "End of the interval in seconds since J2000.");
    cls.def_property_readonly("delta_velocity_mps", [](const C& c) { return vec3_to_list(c.delta_velocity_mps); },
                              "Body-frame velocity increment in m/s.");
    cls.def_property_readonly("delta_theta_rad", [](const C& c) { return vec3_to_list(c.delta_theta_rad); },
                              "Body-frame angle increment in rad.");
    cls.def_property_readonly("dt_s", [](const C& c) { return c.dt_s; }, "Interval length in seconds.");
}

}  // namespace veldrian::bind::fusion
