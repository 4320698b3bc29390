// The `elements` binding module: classical orbital elements, their
// orbit-type classification and the conversions to and from an inertial
// Cartesian state.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <array>
#include <span>
#include <string>

#include "astro/elements/elements.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "astro/orbit_args.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace el = veldrian_core::astro::elements;
using el::ClassicalElements;

// Exposes classical orbital elements to Python, together with the conversions between them and a
// position and velocity. Python arguments are converted one by one into core types, the core does
// the mathematics, and its errors are thrown as ValueError. The orbit type crosses the border as
// an integer, so the numbers in this table have to match the core's `OrbitType`: they are cast to
// it for the label and from it for the `orbit_type` property.
constexpr EnumMember kOrbitTypeMembers[] = {
    {"ELLIPTICAL_INCLINED", 0},
    {"ELLIPTICAL_EQUATORIAL", 1},
    {"CIRCULAR_INCLINED", 2},
    {"CIRCULAR_EQUATORIAL", 3},
};

// Has the plain integer signature that `enum_label_getter` takes as a template argument; the text
// itself comes from the core, so it is not repeated here.
std::string_view orbit_type_label(std::int64_t value) {
    return el::orbit_type_label(static_cast<el::OrbitType>(value));
}

// Python's attribute descriptors keep pointers into this table, so it needs static storage. The
// null setter makes `label` read-only, and the entry of null pointers marks the end of the table.
PyGetSetDef kOrbitTypeGetSet[] = {
    {"label", &enum_label_getter<&orbit_type_label>, nullptr, "Stable lowercase identifier for this orbit type.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

py::object orbit_type_type() {
    // The static cell is shared by module registration and the `orbit_type` property. Both must
    // use the same class, or a returned value would not compare as a member of the exported
    // `OrbitType`.
    static EnumClassCell cell;
    return cell.get({
        .name = "OrbitType",
        .doc = "Geometric classification of a two-body orbit.",
        .members = kOrbitTypeMembers,
        .getset = kOrbitTypeGetSet,
    });
}

// Builds the error without raising it; the callers throw the returned value.
PendingError to_elements_err(const el::ElementsError& error) { return PendingError(&value_error_class, error.display()); }

// Serves as the Python constructor. The parameters are bare handles, so pybind11 accepts any
// object and the conversion errors come from `orbit_args` with the argument's Python name.
ClassicalElements classical_new(py::handle p, py::handle ecc, py::handle incl, py::handle raan, py::handle argp,
                                py::handle nu) {
    // One statement per argument fixes the order of the checks. Written inside the call to
    // `from_six`, they would run in an unspecified order, and which of two bad arguments gets
    // reported could vary.
    const double p_km = orbit_args::f64(p, "p");
    const double e = orbit_args::f64(ecc, "ecc");
    const double i = orbit_args::f64(incl, "incl");
    const double o = orbit_args::f64(raan, "raan");
    const double w = orbit_args::f64(argp, "argp");
    const double n = orbit_args::f64(nu, "nu");
    // The core receives six numbers; the semi-major axis, the auxiliary angles and the orbit type
    // are not constructor arguments.
    return ClassicalElements::from_six(p_km, e, i, o, w, n);
}

// Shows the six constructor arguments, rounded, so the text is for reading and does not restore
// the exact value. The remaining fields are left out.
std::string classical_repr(const ClassicalElements& c) {
    return Repr("ClassicalElements")
        .field("p", fixed(c.p, 3))
        .field("ecc", fixed(c.ecc, 6))
        .field("incl", fixed(c.incl, 6))
        .field("raan", fixed(c.raan, 6))
        .field("argp", fixed(c.argp, 6))
        .field("nu", fixed(c.nu, 6))
        .str();
}

py::object rv2coe_fn(py::handle r, py::handle v, py::handle mu) {
    const el::Vec3 rr = orbit_args::array3(r, "r");
    const el::Vec3 vv = orbit_args::array3(v, "v");
    const double mu_value = orbit_args::f64(mu, "mu");
    auto out = el::rv2coe(rr, vv, mu_value);
    // Degenerate input is detected by the core, after the arguments have been converted; its
    // message becomes the ValueError.
    if (!out) throw to_elements_err(out.error());
    // Casting an lvalue makes pybind11 copy it, so the Python object owns its elements and the
    // local may go out of scope.
    return py::cast(*out);
}

py::object coe2rv_fn(py::handle elements, py::handle mu) {
    require_argument(elements, "elements");
    const ClassicalElements& c =
        arg_convert("elements", [&]() -> const ClassicalElements& {
            return value_from_py<ClassicalElements>(elements, "ClassicalElements");
        });
    const double mu_value = orbit_args::f64(mu, "mu");
    auto out = el::coe2rv(c, mu_value);
    if (!out) throw to_elements_err(out.error());
    // The order is position, then velocity, the same order in which `rv2coe` takes them, so the
    // tuple can be unpacked straight into that function.
    return py::make_tuple(marshal::np_array(out->position_km), marshal::np_array(out->velocity_km_s));
}

// Turns a pointer to a member into a separate getter function for that member, which saves writing
// a lambda for each of the ten plain properties below.
template <double ClassicalElements::*Field>
double field_of(const ClassicalElements& c) {
    return c.*Field;
}

void add_classical_class(py::module_& module) {
    auto cls = add_class<ClassicalElements>(
        module, "ClassicalElements",
        "ClassicalElements(p, ecc, incl, raan, argp, nu)\n--\n\n"
        "Classical (Keplerian) orbital elements in the Vallado convention.\n\n"
        "Angles are in radians. The auxiliary angles (`arglat`, `truelon`, `lonper`) and\n"
        "the angles an orbit type does not use carry `nan`, exactly as the core returns\n"
        "them; a value from `rv2coe` goes back through `coe2rv`.");
    // The marker defaults let an omitted argument reach `classical_new`, where the conversion can
    // name it. These names are matched to the parameters by position, so the two lists have to
    // stay in the same order.
    cls.def(py::init(&classical_new), "__init__(self, p, ecc, incl, raan, argp, nu)\n--\n\n",
            py::arg("p") = required_argument(), py::arg("ecc") = required_argument(),
            py::arg("incl") = required_argument(), py::arg("raan") = required_argument(),
            py::arg("argp") = required_argument(), py::arg("nu") = required_argument());
    cls.def_property_readonly("p", &field_of<&ClassicalElements::p>, "Semi-latus rectum `p = h^2 / mu` (km).");
    cls.def_property_readonly("a", &field_of<&ClassicalElements::a>,
                              "Semi-major axis `a` (km). `inf` for a parabolic orbit.");
    cls.def_property_readonly("ecc", &field_of<&ClassicalElements::ecc>, "Eccentricity (dimensionless).");
    cls.def_property_readonly("incl", &field_of<&ClassicalElements::incl>, "Inclination in `[0, pi]` (rad).");
    cls.def_property_readonly("raan", &field_of<&ClassicalElements::raan>,
                              "Right ascension of the ascending node (rad); `nan` for equatorial orbits.");
    cls.def_property_readonly("argp", &field_of<&ClassicalElements::argp>,
                              "Argument of perigee (rad); `nan` for circular orbits.");
    cls.def_property_readonly("nu", &field_of<&ClassicalElements::nu>,
                              "True anomaly (rad); `nan` for circular orbits.");
    cls.def_property_readonly("arglat", &field_of<&ClassicalElements::arglat>,
                              "Argument of latitude `u = argp + nu` (rad); defined for circular inclined.");
    cls.def_property_readonly("truelon", &field_of<&ClassicalElements::truelon>,
                              "True longitude (rad); defined for circular equatorial orbits.");
    cls.def_property_readonly("lonper", &field_of<&ClassicalElements::lonper>,
                              "Longitude of perigee (rad); defined for elliptical equatorial orbits.");
    cls.def_property_readonly(
        "orbit_type",
        [](const ClassicalElements& c) {
            // The stored enumeration value is mapped to a member of the Python class when the
            // property is read: a core value of 2 comes back as `CIRCULAR_INCLINED`.
            return enum_new_instance(orbit_type_type(), static_cast<std::int64_t>(c.orbit_type));
        },
        "Geometric classification of the orbit.");
    cls.def("__repr__", &classical_repr);
}

}  // namespace

void register_elements(py::module_& module) {
    add_object(module, "OrbitType", orbit_type_type());
    // Registered ahead of the functions, since `rv2coe` returns this class and `coe2rv` accepts
    // it.
    add_classical_class(module);
    add_function(module, "rv2coe", &rv2coe_fn,
                 "rv2coe(r, v, mu)\n--\n\n"
                 "Convert an inertial Cartesian state to classical orbital elements.\n\n"
                 "`r` is the ECI position (km), `v` the ECI velocity (km/s) and `mu` the\n"
                 "gravitational parameter (km^3/s^2). Non-finite or degenerate input raises\n"
                 "`ValueError`.",
                 py::arg("r") = required_argument(), py::arg("v") = required_argument(),
                 py::arg("mu") = required_argument());
    add_function(module, "coe2rv", &coe2rv_fn,
                 "coe2rv(elements, mu)\n--\n\n"
                 "Convert classical orbital elements to an inertial Cartesian state.\n\n"
                 "Returns `(position_km, velocity_km_s)` as numpy arrays of shape (3,); `mu` is\n"
                 "the gravitational parameter in km^3/s^2. Invalid input raises `ValueError`.",
                 py::arg("elements") = required_argument(), py::arg("mu") = required_argument());
}

}  // namespace veldrian::bind
