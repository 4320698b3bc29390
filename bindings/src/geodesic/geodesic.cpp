// The `geodesic` binding module: the direct and inverse geodesic problems
// on the WGS84 ellipsoid as two module functions.
#include <pybind11/pybind11.h>

#include <string>

#include "error_conversion.hpp"
#include "exceptions.hpp"
#include "geodesic/geodesic.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace geo = veldrian_core::geodesic;

// Pairs the core error's display text with the module's exception type. It builds the PendingError
// but does not throw; the two callers do that.
PendingError to_geodesic_err(const geo::GeodesicError& error) {
    return PendingError(&geodesic_error_type, error.display());
}

// Builds the result tuple by hand. The three floats are made before the tuple, so once the tuple
// exists its slots are filled by steps that cannot fail.
py::tuple triple(double a, double b, double c) {
    py::float_ x(a);
    py::float_ y(b);
    py::float_ z(c);
    py::tuple t(3);
    // PyTuple_SET_ITEM takes over the reference it is given, hence release(). With plain ptr() the
    // float would be released twice, once by x and once by the tuple.
    PyTuple_SET_ITEM(t.ptr(), 0, x.release().ptr());
    PyTuple_SET_ITEM(t.ptr(), 1, y.release().ptr());
    PyTuple_SET_ITEM(t.ptr(), 2, z.release().ptr());
    return t;
}

// Arguments are converted one after another in signature order, so the first bad one is reported.
// As an example, the points (0, 0) and (0, 1) lie on the equator and give about 111319.49 m with
// both azimuths at 90 degrees.
py::tuple inverse(py::handle lat1_deg, py::handle lon1_deg, py::handle lat2_deg, py::handle lon2_deg) {
    const double lat1 = arg_f64(lat1_deg, "lat1_deg");
    const double lon1 = arg_f64(lon1_deg, "lon1_deg");
    const double lat2 = arg_f64(lat2_deg, "lat2_deg");
    const double lon2 = arg_f64(lon2_deg, "lon2_deg");
    const auto r = geo::geodesic_inverse(lat1, lon1, lat2, lon2);
    // The result must be tested before it is read through the arrow below; on failure it holds an
    // error and no solution.
    if (!r) throw to_geodesic_err(r.error());
    return triple(r->s12_m, r->azi1_deg, r->azi2_deg);
}

// The counterpart of inverse: starting at (0, 0) with azimuth 90 and about 111319.49 m leads back
// to latitude 0, longitude 1, azimuth 90.
py::tuple direct(py::handle lat1_deg, py::handle lon1_deg, py::handle azi1_deg, py::handle s12_m) {
    const double lat1 = arg_f64(lat1_deg, "lat1_deg");
    const double lon1 = arg_f64(lon1_deg, "lon1_deg");
    const double azi1 = arg_f64(azi1_deg, "azi1_deg");
    const double s12 = arg_f64(s12_m, "s12_m");
    const auto r = geo::geodesic_direct(lat1, lon1, azi1, s12);
    if (!r) throw to_geodesic_err(r.error());
    // The order is part of the Python interface, since callers unpack by position: latitude,
    // longitude, then azimuth at the end point.
    return triple(r->lat2_deg, r->lon2_deg, r->azi2_deg);
}

constexpr const char kInverseDoc[] =
    "geodesic_inverse(lat1_deg, lon1_deg, lat2_deg, lon2_deg)\n--\n\n"
    "Solve the WGS84 inverse geodesic problem.\n\n"
    "Takes the latitude and longitude of the first point and the latitude and longitude of the\n"
    "second point, all in degrees, and returns (distance_m, azimuth1_deg, azimuth2_deg): the\n"
    "geodesic distance in metres and the forward azimuths at both points in degrees, in\n"
    "(-180, 180]. Raises GeodesicError when an input is non-finite or a latitude is outside\n"
    "[-90, 90] degrees.";

constexpr const char kDirectDoc[] =
    "geodesic_direct(lat1_deg, lon1_deg, azi1_deg, s12_m)\n--\n\n"
    "Solve the WGS84 direct geodesic problem.\n\n"
    "Takes the latitude and longitude of the start point and the start azimuth, in degrees, and\n"
    "the distance along the geodesic in metres (negative walks backwards), and returns\n"
    "(lat2_deg, lon2_deg, azi2_deg): the end point and the forward azimuth there, in degrees.\n"
    "Raises GeodesicError when an input is non-finite or a latitude is outside [-90, 90] degrees.";

}  // namespace

// The py::arg names bind by position to the C++ parameters, so they must keep the order used in
// inverse and direct as well as in the signature text.
void register_geodesic(py::module_& module) {
    add_function(module, "geodesic_inverse", &inverse, kInverseDoc, py::arg("lat1_deg"), py::arg("lon1_deg"),
                 py::arg("lat2_deg"), py::arg("lon2_deg"));
    add_function(module, "geodesic_direct", &direct, kDirectDoc, py::arg("lat1_deg"), py::arg("lon1_deg"),
                 py::arg("azi1_deg"), py::arg("s12_m"));
}

}  // namespace veldrian::bind
