// The `iod` binding module: Gibbs, Herrick-Gibbs and Gauss angles-only
// initial orbit determination. Failures are SolveError with a `detail`
// dictionary naming the failure kind.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "astro/iod/iod.hpp"
#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/required.hpp"
#include "marshal.hpp"
#include "astro/orbit_args.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace iod = veldrian_core::astro::iod;

// SolveError with the message and detail {"family": "IodError", "kind": ...}.
PendingError iod_error(const iod::IodError& error) {
    // Each step that builds the exception can itself raise in Python, for example when memory runs
    // out. Such an error is caught below and returned in place of the SolveError, so callers can
    // write a plain throw of the result.
    try {
        // The instance has to exist first, since the dictionary is attached to this one exception
        // object and not to the SolveError type.
        py::object instance = PendingError(&solve_error_type, error.display()).instance();
        py::dict detail;
        detail["family"] = "IodError";
        detail["kind"] = std::string(error.kind_text());
        // The C API signals failure through its return code and leaves the Python error set.
        // error_already_set picks that error up, which brings it to the catch below.
        if (PyObject_SetAttrString(instance.ptr(), "detail", detail.ptr()) != 0) throw py::error_already_set();
        return PendingError::from_instance(std::move(instance));
    } catch (py::error_already_set& e) {
        return PendingError::from_python_error(e);
    }
}

// Common ending of gibbs_fn and hgibbs_fn. Python receives four items: the velocity at the second
// position as an array, then three plain floats in radians.
py::object velocity_tuple(const std::expected<iod::ThreePositionVelocity, iod::IodError>& out) {
    // The throw must come before the arrow accesses below, because reading the value of an
    // expected that holds an error is undefined.
    if (!out) throw iod_error(out.error());
    return py::make_tuple(marshal::np_array(out->v2_km_s), out->theta12_rad, out->theta23_rad, out->copa_rad);
}

py::object gibbs_fn(py::handle r1, py::handle r2, py::handle r3) {
    const iod::Vec3 a = orbit_args::array3(r1, "r1");
    const iod::Vec3 b = orbit_args::array3(r2, "r2");
    const iod::Vec3 c = orbit_args::array3(r3, "r3");
    return velocity_tuple(iod::gibbs(a, b, c));
}

// Times pair with positions by number, jd1 with r1 and so on. All positions are converted before
// the first time, so a bad r3 is reported ahead of a bad jd1.
py::object hgibbs_fn(py::handle r1, py::handle r2, py::handle r3, py::handle jd1, py::handle jd2, py::handle jd3) {
    const iod::Vec3 a = orbit_args::array3(r1, "r1");
    const iod::Vec3 b = orbit_args::array3(r2, "r2");
    const iod::Vec3 c = orbit_args::array3(r3, "r3");
    const double t1 = orbit_args::f64(jd1, "jd1");
    const double t2 = orbit_args::f64(jd2, "jd2");
    const double t3 = orbit_args::f64(jd3, "jd3");
    return velocity_tuple(iod::hgibbs(a, b, c, t1, t2, t3));
}

// Each of the first four arguments holds one quantity for all three observations, so element 0 of
// decl, rtasc, jd and jdf describes the same sighting.
py::object gauss_angles_fn(py::handle decl, py::handle rtasc, py::handle jd, py::handle jdf, py::handle rseci) {
    const iod::Vec3 d = orbit_args::array3(decl, "decl");
    const iod::Vec3 a = orbit_args::array3(rtasc, "rtasc");
    // Day and fraction stay in separate arrays up to the solver. Near 2460000 neighbouring doubles
    // lie about 4.7e-10 day apart, roughly 40 microseconds, so adding them here would round the
    // fraction to that step.
    const iod::Vec3 whole = orbit_args::array3(jd, "jd");
    const iod::Vec3 fraction = orbit_args::array3(jdf, "jdf");
    // This argument goes through the numpy view instead of orbit_args, so an omitted value is
    // dealt with here, before f64_view2 receives the placeholder.
    require_argument(rseci, "rseci");
    const iod::Mat3 sites = marshal::matrix3_from_array(f64_view2(rseci, "rseci"), "rseci", true);
    auto out = iod::gauss_angles(d, a, whole, fraction, sites);
    if (!out) throw iod_error(out.error());
    return py::make_tuple(marshal::np_array(out->r2_km), marshal::np_array(out->v2_km_s));
}

}  // namespace

// The placeholder defaults let a call with missing arguments reach the wrapper, which then reports
// the omission itself. Without them pybind11 would reject the call with its own overload message.
void register_iod(py::module_& module) {
    add_function(module, "gibbs", &gibbs_fn, "gibbs(r1, r2, r3)\n--\n\nGibbs three-position velocity solve.",
                 py::arg("r1") = required_argument(), py::arg("r2") = required_argument(),
                 py::arg("r3") = required_argument());
    add_function(module, "hgibbs", &hgibbs_fn,
                 "hgibbs(r1, r2, r3, jd1, jd2, jd3)\n--\n\nHerrick-Gibbs three-position velocity solve.",
                 py::arg("r1") = required_argument(), py::arg("r2") = required_argument(),
                 py::arg("r3") = required_argument(), py::arg("jd1") = required_argument(),
                 py::arg("jd2") = required_argument(), py::arg("jd3") = required_argument());
    add_function(module, "gauss_angles", &gauss_angles_fn,
                 "gauss_angles(decl, rtasc, jd, jdf, rseci)\n--\n\nGauss angles-only orbit determination.",
                 py::arg("decl") = required_argument(), py::arg("rtasc") = required_argument(),
                 py::arg("jd") = required_argument(), py::arg("jdf") = required_argument(),
                 py::arg("rseci") = required_argument());
}

}  // namespace veldrian::bind
