// The `angles` binding module: angular separation of vectors and of
// coordinates, position angle and solar beta angle, in degrees.
#include <pybind11/pybind11.h>

#include "astro/angles/angles.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/required.hpp"
#include "marshal.hpp"
#include "astro/orbit_args.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace ang = veldrian_core::astro::angles;

// Bridges the expected-style result and Python's exception model: a failure leaves as a thrown
// PendingError carrying `value_error_class` and the error's display text, a success as a plain
// double. The error test has to come first, because `*out` is meaningful only when a value is
// present.
double value_or_raise(const ang::AngleResult& out) {
    if (!out) throw PendingError(&value_error_class, out.error().display());
    return *out;
}

// Each string handed to `any3` is the Python argument name, so a conversion can say which input it
// concerns. `a` is converted before `b`, and the angle is computed only once both have become
// `Vec3` values.
double angular_separation_fn(py::handle a, py::handle b) {
    const ang::Vec3 va = orbit_args::any3(a, "a");
    const ang::Vec3 vb = orbit_args::any3(b, "b");
    return value_or_raise(ang::angular_separation(va, vb));
}

// `Fn` is a compile-time parameter, so each core function gets its own instantiation with no
// stored pointer. `noexcept` is part of the function type here: a core function without it will
// not match. `names` is a reference to an array of exactly four, so a shorter or longer name table
// fails to compile.
template <ang::AngleResult (*Fn)(double, double, double, double) noexcept>
double coords(py::handle lon1, py::handle lat1, py::handle lon2, py::handle lat2, const char* const (&names)[4]) {
    // Separate statements fix the order of conversion. Written inside the call to `Fn`, the four
    // conversions would run in an unspecified order, and which bad argument gets reported first
    // could vary.
    const double a = orbit_args::f64(lon1, names[0]);
    const double b = orbit_args::f64(lat1, names[1]);
    const double c = orbit_args::f64(lon2, names[2]);
    const double d = orbit_args::f64(lat2, names[3]);
    return value_or_raise(Fn(a, b, c, d));
}

// Entries follow the parameter order of `coords`, lon, lat, lon, lat, and repeat the keyword names
// used at registration. For the third argument, `names[2]` is "lon2_deg" in this table and
// "to_lon_deg" in the next one.
constexpr const char* kSeparationNames[4] = {"lon1_deg", "lat1_deg", "lon2_deg", "lat2_deg"};
constexpr const char* kPositionNames[4] = {"from_lon_deg", "from_lat_deg", "to_lon_deg", "to_lat_deg"};

double angular_separation_coords_fn(py::handle lon1, py::handle lat1, py::handle lon2, py::handle lat2) {
    return coords<&ang::angular_separation_coords>(lon1, lat1, lon2, lat2, kSeparationNames);
}

// The order of the pairs matters: the first is the starting coordinate, where north is taken, and
// the second is the target. Exchanging them asks for a different angle, unlike a separation.
double position_angle_fn(py::handle lon1, py::handle lat1, py::handle lon2, py::handle lat2) {
    return coords<&ang::position_angle>(lon1, lat1, lon2, lat2, kPositionNames);
}

double beta_angle_fn(py::handle orbit_normal, py::handle sun_vector) {
    const ang::Vec3 n = orbit_args::any3(orbit_normal, "orbit_normal");
    const ang::Vec3 s = orbit_args::any3(sun_vector, "sun_vector");
    return value_or_raise(ang::beta_angle(n, s));
}

// Takes the orbit as position and velocity instead of a ready-made normal. The three vectors go to
// the core function unchanged, so a state it refuses comes back as an error result and is raised
// by `value_or_raise`.
double beta_angle_from_state_fn(py::handle position_km, py::handle velocity_km_s, py::handle sun_vector) {
    const ang::Vec3 r = orbit_args::any3(position_km, "position_km");
    const ang::Vec3 v = orbit_args::any3(velocity_km_s, "velocity_km_s");
    const ang::Vec3 s = orbit_args::any3(sun_vector, "sun_vector");
    return value_or_raise(ang::beta_angle_from_state(r, v, s));
}

}  // namespace

void register_angles(py::module_& module) {
    // Assigning to `py::arg` gives the parameter a default, so pybind11 lets a call omit it and
    // the wrapper receives the `required_argument()` object instead. The docstring's first line,
    // ended by `--`, has the form CPython reads as a text signature, so keep its names and order
    // equal to the `py::arg` list.
    add_function(module, "angular_separation", &angular_separation_fn,
                 "angular_separation(a, b)\n--\n\n"
                 "Return the angular separation between two 3-D vectors, in degrees.\n\n"
                 "Inputs may be numpy arrays or ordinary Python sequences of three finite floats.",
                 py::arg("a") = required_argument(), py::arg("b") = required_argument());
    add_function(module, "angular_separation_coords", &angular_separation_coords_fn,
                 "angular_separation_coords(lon1_deg, lat1_deg, lon2_deg, lat2_deg)\n--\n\n"
                 "Return the great-circle angular separation between two lon/lat coordinate pairs.\n\n"
                 "Longitudes and latitudes are supplied in degrees in `(lon, lat)` order; the\n"
                 "result is in degrees.",
                 py::arg("lon1_deg") = required_argument(), py::arg("lat1_deg") = required_argument(),
                 py::arg("lon2_deg") = required_argument(), py::arg("lat2_deg") = required_argument());
    // These keyword names are also spelled in `kPositionNames`. Rename them in both places, or
    // messages will name an argument that callers cannot pass.
    add_function(module, "position_angle", &position_angle_fn,
                 "position_angle(from_lon_deg, from_lat_deg, to_lon_deg, to_lat_deg)\n--\n\n"
                 "Return the position angle from one lon/lat coordinate to another, in degrees.\n\n"
                 "Inputs are supplied in degrees in `(lon, lat)` order. The angle is measured\n"
                 "eastward from north at the starting coordinate.",
                 py::arg("from_lon_deg") = required_argument(), py::arg("from_lat_deg") = required_argument(),
                 py::arg("to_lon_deg") = required_argument(), py::arg("to_lat_deg") = required_argument());
    add_function(module, "beta_angle", &beta_angle_fn,
                 "beta_angle(orbit_normal, sun_vector)\n--\n\n"
                 "Return the solar beta angle for an orbit normal and Sun vector, in degrees.\n\n"
                 "Inputs may be numpy arrays or ordinary Python sequences of three finite floats.",
                 py::arg("orbit_normal") = required_argument(), py::arg("sun_vector") = required_argument());
    add_function(module, "beta_angle_from_state", &beta_angle_from_state_fn,
                 "beta_angle_from_state(position_km, velocity_km_s, sun_vector)\n--\n\n"
                 "Return the solar beta angle from an inertial position, velocity, and Sun vector.\n\n"
                 "Each vector may be a numpy array or an ordinary Python sequence of three floats.",
                 py::arg("position_km") = required_argument(), py::arg("velocity_km_s") = required_argument(),
                 py::arg("sun_vector") = required_argument());
}

}  // namespace veldrian::bind
