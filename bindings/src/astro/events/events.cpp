// The `events` binding module: eclipse and angle geometry over position
// batches, the receiver position class shared by the DOP, look-angle and
// covariance functions, and GNSS dilution of precision.
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>

#include "astro/events/dop.hpp"
#include "astro/events/parts.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"
#include "geometry/wgs84_geodetic.hpp"

namespace veldrian::bind {

namespace {

// Defines the receiver position class and assembles the whole `events` module. A position is
// validated when Python constructs it and passes through the core's own check when core_geodetic
// converts it for use. register_events calls the registration functions of the other parts around
// that class, in a fixed order.
constexpr double kHalfPi = 1.5707963267948966;

PyWgs84Geodetic geodetic_new(py::handle lat_rad, py::handle lon_rad, py::handle height_m) {
    // All three arguments are converted before a value is tested, so a height of the wrong type is
    // reported ahead of a latitude out of range.
    const double lat = arg_f64(lat_rad, "lat_rad");
    const double lon = arg_f64(lon_rad, "lon_rad");
    const double h = arg_f64(height_m, "height_m");
    // Finiteness comes first because a comparison with NaN is false, so NaN would pass the range
    // test below. The limits are inclusive: exactly kHalfPi is accepted, while 45, a latitude
    // given in degrees, is refused. Longitude has no range test.
    if (!std::isfinite(lat)) throw py::value_error("lat_rad must be finite");
    if (std::fabs(lat) > kHalfPi) throw py::value_error("lat_rad must be in [-pi/2, pi/2]");
    if (!std::isfinite(lon)) throw py::value_error("lon_rad must be finite");
    if (!std::isfinite(h)) throw py::value_error("height_m must be finite");
    return PyWgs84Geodetic{lat, lon, h};
}

std::string geodetic_repr(const PyWgs84Geodetic& g) {
    return Repr("Wgs84Geodetic")
        .field("lat_rad", plain(g.lat_rad))
        .field("lon_rad", plain(g.lon_rad))
        .field("height_m", plain(g.height_m))
        .str();
}

}  // namespace

veldrian_core::frame::Wgs84Geodetic core_geodetic(const PyWgs84Geodetic& value) {
    // The core applies its own rules again, and its refusal reaches Python as a ValueError.
    auto g = veldrian_core::frame::Wgs84Geodetic::try_from(value.lat_rad, value.lon_rad, value.height_m);
    if (!g) throw py::value_error(g.error().display());
    return *g;
}

void register_events(py::module_& module) {
    events::add_eclipse_enums(module);
    auto cls = add_class<PyWgs84Geodetic>(
        module, "Wgs84Geodetic",
        "Wgs84Geodetic(lat_rad, lon_rad, height_m=0.0)\n--\n\nWGS84 receiver geodetic coordinates for DOP.");
    cls.def(py::init(&geodetic_new), "__init__(self, lat_rad, lon_rad, height_m=0.0)\n--\n\n", py::arg("lat_rad"),
            py::arg("lon_rad"), py::arg("height_m") = 0.0);
    // The three properties have no setters, so a position cannot be changed from Python after its
    // checks.
    cls.def_property_readonly(
        "lat_rad", [](const PyWgs84Geodetic& g) { return g.lat_rad; }, "Geodetic latitude, radians.");
    cls.def_property_readonly(
        "lon_rad", [](const PyWgs84Geodetic& g) { return g.lon_rad; }, "Longitude, radians.");
    cls.def_property_readonly(
        "height_m", [](const PyWgs84Geodetic& g) { return g.height_m; }, "Height above the ellipsoid, metres.");
    cls.def("__repr__", &geodetic_repr);
    value_equality(cls);
    events::add_dop_enums(module);
    add_dop_class(module);
    // Result classes are registered ahead of the functions that return them.
    events::add_dop_result_classes(module);
    events::add_eclipse_functions(module);
    events::add_dop_functions(module);
    events::add_dop_sp3_functions(module);
}

}  // namespace veldrian::bind
