// The `relative` binding module: the Python `CartesianState` class (also the
// state argument of the covariance frame rotations), the chief's local-frame
// rotations, relative states both ways, Clohessy-Wiltshire propagation and
// the two mean motions.
#include <pybind11/pybind11.h>

#include <array>
#include <string>

#include "astro/relative/relative.hpp"
#include "astro/covariance/shared.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "marshal.hpp"
#include "astro/orbit_args.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace rel = veldrian_core::astro::relative;
using rel::CartesianState;

// Shared exit of the functions below: a core result passes through as its plain value, and a frame
// error becomes the exception that to_rtn_err makes, which pybind11 then carries to Python.
template <typename T>
T unwrap(std::expected<T, rel::RtnFrameError> out) {
    if (!out) throw to_rtn_err(out.error());
    // Dereferencing the moved expected gives an rvalue, so the value is moved out and not copied.
    return *std::move(out);
}

// The shortest round-trip decimal, a whole number keeping ".0".
std::string component_text(double v) {
    // A text such as "7000" has none of the searched characters and becomes "7000.0", while "0.5"
    // and "1e-7" stay as they are. The letters N and i keep the suffix off texts such as "NaN" and
    // "inf".
    std::string s = shortest_decimal(v);
    if (s.find_first_of(".eNi") == std::string::npos) s += ".0";
    return s;
}

// Gives the look of a Python list of floats, for example "[7000.0, 0.0, 0.0]".
std::string vector_text(const std::array<double, 3>& v) {
    return "[" + component_text(v[0]) + ", " + component_text(v[1]) + ", " + component_text(v[2]) + "]";
}

// The epoch is printed with six decimals, while the vector components keep their shortest
// round-trip form. Two states whose epochs differ by less than a microsecond can therefore print
// alike.
std::string state_repr(const CartesianState& s) {
    return Repr("CartesianState")
        .field("epoch_tdb_seconds", fixed(s.epoch_tdb_seconds, 6))
        .field("position_km", vector_text(s.position_km))
        .field("velocity_km_s", vector_text(s.velocity_km_s))
        .str();
}

// Arguments are read in signature order, so when several are bad the error concerns the first of
// them.
CartesianState state_new(py::handle epoch, py::handle position, py::handle velocity) {
    const double t = orbit_args::f64(epoch, "epoch_tdb_seconds");
    const auto r = orbit_args::any3(position, "position_km");
    const auto v = orbit_args::any3(velocity, "velocity_km_s");
    // The core factory takes position, velocity and then epoch, whereas the Python signature puts
    // the epoch first.
    return CartesianState::make(r, v, t);
}

// Covers construction, three read-only properties and the repr. No setter is bound, so Python code
// replaces a state instead of editing it.
void add_state_class(py::module_& module) {
    auto cls = add_class<CartesianState>(module, "CartesianState",
                                         "CartesianState(epoch_tdb_seconds, position_km, velocity_km_s)\n--\n\n"
                                         "Cartesian position and velocity at a TDB epoch.\n\n"
                                         "Positions are kilometres and velocities are kilometres per second.");
    // The defaults let pybind11 enter state_new even when an argument is left out. The readers in
    // state_new then meet the placeholder, in place of pybind11's own overload error.
    cls.def(py::init(&state_new), "__init__(self, epoch_tdb_seconds, position_km, velocity_km_s)\n--\n\n",
            py::arg("epoch_tdb_seconds") = required_argument(), py::arg("position_km") = required_argument(),
            py::arg("velocity_km_s") = required_argument());
    cls.def_property_readonly(
        "epoch_tdb_seconds", [](const CartesianState& s) { return s.epoch_tdb_seconds; },
        "Epoch in TDB seconds since J2000.");
    // Each read builds the numpy object from the stored vector again, so two reads need not give
    // the same object.
    cls.def_property_readonly(
        "position_km", [](const CartesianState& s) { return marshal::np_array(s.position_km); },
        "Position as a numpy `(3,)` array, kilometres.");
    cls.def_property_readonly(
        "velocity_km_s", [](const CartesianState& s) { return marshal::np_array(s.velocity_km_s); },
        "Velocity as a numpy `(3,)` array, kilometres per second.");
    cls.def("__repr__", &state_repr);
}

// The core function is a template argument, so each instantiation is an ordinary function with its
// own address that can be bound directly. unwrap runs before the conversion, so a frame error is
// thrown before an array is made.
template <auto Rotation>
py::object rotation_fn(py::handle chief) {
    return matrix3_to_array(unwrap(Rotation(cartesian_state_arg(chief, "chief"))));
}

// Both arguments have the same type, so the compiler cannot catch a swap: the core call takes the
// chief first, then the deputy.
CartesianState relative_state_fn(py::handle chief, py::handle deputy) {
    const auto& c = cartesian_state_arg(chief, "chief");
    const auto& d = cartesian_state_arg(deputy, "deputy");
    return unwrap(rel::relative_state(c, d));
}

// Takes the output of relative_state as its second argument. Nothing in CartesianState records the
// frame, so the caller has to keep inertial and local states apart.
CartesianState absolute_fn(py::handle chief, py::handle relative) {
    const auto& c = cartesian_state_arg(chief, "chief");
    const auto& r = cartesian_state_arg(relative, "relative");
    return unwrap(rel::absolute_from_relative(c, r));
}

// Needs no state, since the Clohessy-Wiltshire matrix depends only on mean motion and elapsed
// time. It is 6 by 6 because it acts on three position and three velocity components together.
py::object cw_stm_fn(py::handle n, py::handle dt) {
    const double nn = orbit_args::f64(n, "mean_motion_rad_s");
    const double t = orbit_args::f64(dt, "dt_s");
    return matrix6_to_array(unwrap(rel::cw_stm(nn, t)));
}

// Applies the motion to one relative state and returns a state, where cw_stm returns the matrix
// for the caller to apply.
CartesianState cw_propagate_fn(py::handle relative, py::handle n, py::handle dt) {
    const auto& r = cartesian_state_arg(relative, "relative");
    const double nn = orbit_args::f64(n, "mean_motion_rad_s");
    const double t = orbit_args::f64(dt, "dt_s");
    return unwrap(rel::cw_propagate(r, nn, t));
}

// Here unwrap is deduced for double, so a radius the core refuses raises through the same path as
// a frame error.
double mean_motion_circular_fn(py::handle radius) {
    return unwrap(rel::mean_motion_circular(orbit_args::f64(radius, "radius_km")));
}

// Takes a whole chief state, where mean_motion_circular needs just a radius.
double mean_motion_from_state_fn(py::handle chief) {
    return unwrap(rel::mean_motion_from_state(cartesian_state_arg(chief, "chief")));
}

// A macro because the pieces are joined as adjacent string literals, so NAME and FRAME must both
// be literals. The "--" line divides the signature from the text in the form CPython reads. As a
// worked case for the matrix, multiplying it by the local column vector (1, 0, 0) picks out its
// first column, which is the frame's first axis in inertial coordinates.
#define VELDRIAN_ROTATION_DOC(NAME, FRAME)                                              \
    NAME "(chief)\n--\n\nReturn the rotation from " FRAME                               \
         " coordinates to inertial coordinates.\n\nThe result is a 3-by-3 numpy array " \
         "whose rows are the inertial basis vectors."

}  // namespace

// The class comes first; several functions below return a CartesianState, which pybind11 can
// convert only once that type is registered.
void register_relative(py::module_& module) {
    add_state_class(module);
    // The four rotation entries differ only in the core function and the names. Each Python name
    // is written twice, for the binding and for the signature text, and the two must agree.
    add_function(module, "rsw_to_inertial_rotation", &rotation_fn<&rel::rsw_to_inertial_rotation>,
                 VELDRIAN_ROTATION_DOC("rsw_to_inertial_rotation", "RSW"), py::arg("chief") = required_argument());
    add_function(module, "rtn_to_inertial_rotation", &rotation_fn<&rel::rtn_to_inertial_rotation>,
                 VELDRIAN_ROTATION_DOC("rtn_to_inertial_rotation", "RTN"), py::arg("chief") = required_argument());
    add_function(module, "ric_to_inertial_rotation", &rotation_fn<&rel::ric_to_inertial_rotation>,
                 VELDRIAN_ROTATION_DOC("ric_to_inertial_rotation", "RIC"), py::arg("chief") = required_argument());
    add_function(module, "lvlh_to_inertial_rotation", &rotation_fn<&rel::lvlh_to_inertial_rotation>,
                 VELDRIAN_ROTATION_DOC("lvlh_to_inertial_rotation", "LVLH"), py::arg("chief") = required_argument());
    // The placeholder defaults work as in the constructor: an omitted argument gets as far as the
    // function's own argument reader.
    add_function(module, "relative_state", &relative_state_fn,
                 "relative_state(chief, deputy)\n--\n\n"
                 "Express the deputy state relative to the chief in the local orbital frame.\n\n"
                 "The returned state carries relative position and velocity components.",
                 py::arg("chief") = required_argument(), py::arg("deputy") = required_argument());
    add_function(module, "absolute_from_relative", &absolute_fn,
                 "absolute_from_relative(chief, relative)\n--\n\n"
                 "Rebuild an inertial deputy state from a chief state and local relative state.\n\n"
                 "This is the inverse operation for `relative_state` within numerical tolerance.",
                 py::arg("chief") = required_argument(), py::arg("relative") = required_argument());
    add_function(module, "cw_stm", &cw_stm_fn,
                 "cw_stm(mean_motion_rad_s, dt_s)\n--\n\n"
                 "Return the Clohessy-Wiltshire state-transition matrix.\n\n"
                 "`mean_motion_rad_s` is the circular-orbit mean motion and `dt_s` is the propagation interval.",
                 py::arg("mean_motion_rad_s") = required_argument(), py::arg("dt_s") = required_argument());
    // The Python argument order is the order in which cw_propagate_fn reads them, with the state
    // ahead of the two numbers.
    add_function(module, "cw_propagate", &cw_propagate_fn,
                 "cw_propagate(relative, mean_motion_rad_s, dt_s)\n--\n\n"
                 "Propagate a relative state with the Clohessy-Wiltshire equations.\n\n"
                 "The returned state uses the same local frame convention as `relative_state`.",
                 py::arg("relative") = required_argument(), py::arg("mean_motion_rad_s") = required_argument(),
                 py::arg("dt_s") = required_argument());
    add_function(module, "mean_motion_circular", &mean_motion_circular_fn,
                 "mean_motion_circular(radius_km)\n--\n\n"
                 "Return circular-orbit mean motion for a radius in kilometres.",
                 py::arg("radius_km") = required_argument());
    add_function(module, "mean_motion_from_state", &mean_motion_from_state_fn,
                 "mean_motion_from_state(chief)\n--\n\n"
                 "Estimate mean motion from a chief Cartesian state.",
                 py::arg("chief") = required_argument());
}

}  // namespace veldrian::bind
