// The loose GNSS fix of the fusion module: a position or position-velocity
// solution with its covariance, satellite count and fix class.
#include <cstdint>

#include "fusion/fusion.hpp"
#include "fusion/loose.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "marshal.hpp"

namespace veldrian::bind::fusion {

namespace {

namespace loose = veldrian_core::fusion::loose;
using loose::GnssFixMeasurement;
using loose::GnssFixStatus;

// Builds GNSS fix values from Python arguments and exposes them through read-only properties. Both
// static factories convert their arguments in signature order, let the core factory make the fix,
// unwrap its result with fusion_value and stamp the fix status last. This function serves both
// factories and with_fix_status by turning a Python enum member into the C++ enum; the fix_status
// getter makes the reverse trip. Both directions cast through the integer value, so the numbering
// of the Python and C++ enums has to agree.
GnssFixStatus fix_status_arg(py::handle status) {
    require_argument(status, "fix_status");
    return static_cast<GnssFixStatus>(
        arg_convert("fix_status", [&] { return enum_value_from_py(gnss_fix_status_type(), status); }));
}

GnssFixMeasurement position(py::object t, py::object position, py::object covariance, py::object satellites,
                            py::object fix_status) {
    const double t_s = f64_arg(t, "t_j2000_s");
    const Vec3 p = vec3_arg(position, "position_ecef_m");
    const Mat3 c = mat3_arg(covariance, "position_covariance_m2");
    // An omitted argument arrives as the required_argument() default rather than stopping the
    // call, so its presence is checked before the integer conversion sees it.
    require_argument(satellites, "satellites_used");
    const std::uint32_t n = arg_u32(satellites, "satellites_used");
    // Converted before the core factory runs, so a bad status is reported ahead of any refusal of
    // the numbers.
    const GnssFixStatus status = fix_status_arg(fix_status);
    GnssFixMeasurement fix = fusion_value(GnssFixMeasurement::position(t_s, p, c, n));
    // The core factory takes no status, so it is assigned once the fix has been accepted. Dropping
    // this line would silently lose the caller's choice.
    fix.fix_status = status;
    return fix;
}

GnssFixMeasurement position_velocity(py::object t, py::object position, py::object velocity, py::object covariance,
                                     py::object satellites, py::object fix_status) {
    const double t_s = f64_arg(t, "t_j2000_s");
    const Vec3 p = vec3_arg(position, "position_ecef_m");
    const Vec3 v = vec3_arg(velocity, "velocity_ecef_mps");
    require_argument(covariance, "covariance");
    // The six rows and columns stand for three position plus three velocity components, where the
    // position-only factory takes a 3x3 matrix.
    Matrix c = square_matrix_from_array(f64_view2(covariance, "covariance"), 6);
    require_argument(satellites, "satellites_used");
    const std::uint32_t n = arg_u32(satellites, "satellites_used");
    const GnssFixStatus status = fix_status_arg(fix_status);
    // The matrix is moved into the fix, so `c` must not be read after this call.
    GnssFixMeasurement fix = fusion_value(GnssFixMeasurement::position_velocity(t_s, p, v, std::move(c), n));
    fix.fix_status = status;
    return fix;
}

}  // namespace

void add_gnss_fix_measurement(py::module_& module) {
    using F = GnssFixMeasurement;
    auto cls = add_class<F>(module, "GnssFixMeasurement", "GNSS PVT measurement used by the loose-coupled INS update.",
                            py::is_final());
    no_constructor(cls);
    // Looked up once, at registration, and shared as the default of both factories. The enum type
    // must therefore be available before this function runs.
    const py::object single = enum_member(gnss_fix_status_type(), 0);
    // The py::kw_only marker makes fix_status a named argument: passing it as a fifth positional
    // value raises TypeError. The same holds for the sixth position in position_velocity.
    cls.def_static("position", &position,
                   "position(t_j2000_s, position_ecef_m, position_covariance_m2, satellites_used, *, fix_status=...)"
                   "\n--\n\nBuild a position-only GNSS fix measurement.",
                   py::arg("t_j2000_s") = required_argument(), py::arg("position_ecef_m") = required_argument(),
                   py::arg("position_covariance_m2") = required_argument(),
                   py::arg("satellites_used") = required_argument(), py::kw_only(), py::arg("fix_status") = single);
    cls.def_static("position_velocity", &position_velocity,
                   "position_velocity(t_j2000_s, position_ecef_m, velocity_ecef_mps, covariance, satellites_used, *, "
                   "fix_status=...)\n--\n\nBuild a position and velocity GNSS fix measurement.",
                   py::arg("t_j2000_s") = required_argument(), py::arg("position_ecef_m") = required_argument(),
                   py::arg("velocity_ecef_mps") = required_argument(), py::arg("covariance") = required_argument(),
                   py::arg("satellites_used") = required_argument(), py::kw_only(), py::arg("fix_status") = single);
    cls.def(
        "with_fix_status",
        [](const F& f, py::object status) {
            // The change is made on a local copy. If the status conversion throws, only that copy
            // is lost and the original fix keeps its status.
            F out = f;
            out.fix_status = fix_status_arg(status);
            return out;
        },
        "with_fix_status($self, fix_status)\n--\n\nReturn a copy tagged with a different upstream fix status.",
        py::arg("fix_status") = required_argument());
    cls.def_property_readonly("t_j2000_s", [](const F& f) { return f.t_j2000_s; },
                              "Measurement epoch in seconds since J2000.");
    cls.def_property_readonly("position_ecef_m", [](const F& f) { return vec3_to_array(f.position_ecef_m); },
                              "GNSS antenna position in ECEF metres.");
    // A fix without velocity gives None, so callers can tell it from a receiver at rest, which
    // would give three zeros.
    cls.def_property_readonly(
        "velocity_ecef_mps",
        [](const F& f) -> py::object { return f.velocity_ecef_mps ? py::object(vec3_to_list(*f.velocity_ecef_mps)) : py::none(); },
        "Optional GNSS antenna velocity in ECEF metres per second.");
    cls.def_property_readonly("covariance", [](const F& f) { return matrix_to_array(f.covariance); },
                              "Measurement covariance in row order.");
    cls.def_property_readonly("satellites_used", [](const F& f) { return f.satellites_used; },
                              "Number of satellites used by the upstream fix.");
    // Neither factory has an argument for this flag; its value is the one the core gave the fix.
    cls.def_property_readonly("solution_valid", [](const F& f) { return f.solution_valid; },
                              "Whether the upstream solver reported a successful fix.");
    // Inverse of fix_status_arg: the C++ value is widened to a 64-bit integer and turned back into
    // a member of the same Python enum type.
    cls.def_property_readonly(
        "fix_status",
        [](const F& f) { return enum_new_instance(gnss_fix_status_type(), static_cast<std::int64_t>(f.fix_status)); },
        "Upstream ambiguity or code-only fix class.");
}

}  // namespace veldrian::bind::fusion
