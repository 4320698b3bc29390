// The `observation` binding module: sub-solar and sub-observer points,
// parallactic angle, terminator latitude and satellite visual magnitude,
// with the `SurfacePoint` class. Failures raise ValueError with the core
// text.
#include <pybind11/pybind11.h>

#include "astro/observation/observation.hpp"
#include "kit/args.hpp"
#include "kit/latitude_args.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace obs = veldrian_core::astro::observation;

// Unwraps a core result for the five wrappers below. T is SurfacePoint for the two point functions
// and double for the others.
template <typename T>
T checked(std::expected<T, obs::ObservationError> result) {
    // A failure leaves here as an exception, so the dereference below is reached just when a value
    // is present.
    if (!result) throw py::value_error(result.error().display());
    return *result;
}

obs::SurfacePoint sub_solar_point(py::object sun) {
    // The presence test comes first so that an omitted argument is reported as missing and not as
    // something that fails to be an array.
    require_argument(sun, "sun_ecef");
    const F64View1 view = f64_view1(sun, "sun_ecef");
    // The view carries its length at run time, while the core function takes three components
    // fixed by type; the conversion joins the two and reports problems under the name sun_ecef.
    return checked(obs::sub_solar_point(marshal::fixed_array<3>("sun_ecef", view, true)));
}

obs::SurfacePoint sub_observer_point(py::object observer, py::object ra, py::object dec, py::object w) {
    require_argument(observer, "observer_from_body");
    // The view is taken before the three angles are looked at, so an observer that is not an array
    // is reported ahead of a missing pole_ra_deg.
    const F64View1 view = f64_view1(observer, "observer_from_body");
    require_argument(ra, "pole_ra_deg");
    require_argument(dec, "pole_dec_deg");
    require_argument(w, "prime_meridian_deg");
    const double pole_ra = arg_f64(ra, "pole_ra_deg");
    const double pole_dec = arg_f64(dec, "pole_dec_deg");
    const double prime = arg_f64(w, "prime_meridian_deg");
    // Reducing the view to three components waits until the angles are converted. With a
    // two-element observer and an unusable pole_ra_deg, the angle is therefore reported first.
    const auto v = marshal::fixed_array<3>("observer_from_body", view, true);
    return checked(obs::sub_observer_point(v, pole_ra, pole_dec, prime));
}

// All three presence tests run before any conversion, so a missing declination_deg is reported
// even when the latitude given is unusable.
double parallactic_angle_deg(py::object lat, py::object h, py::object dec) {
    require_argument(lat, "observer_latitude_deg");
    require_argument(h, "hour_angle_deg");
    require_argument(dec, "declination_deg");
    return checked(obs::parallactic_angle_deg(arg_f64(lat, "observer_latitude_deg"), arg_f64(h, "hour_angle_deg"),
                                              arg_f64(dec, "declination_deg")));
}

// Takes a SurfacePoint object, not two numbers, so the result of sub_solar_point can be passed
// straight in; a point built by hand works the same way.
double terminator_latitude_deg(py::object sub_solar, py::object lon) {
    require_argument(sub_solar, "sub_solar");
    // The reference looks into the Python object itself, which the sub_solar parameter keeps alive
    // until the function returns. The lambda spells out its reference return type because a
    // deduced one would produce a copy.
    const obs::SurfacePoint& p = arg_convert(
        "sub_solar", [&]() -> const obs::SurfacePoint& { return value_from_py<obs::SurfacePoint>(sub_solar, "SurfacePoint"); });
    // Tested after the point is converted, so a wrong type for sub_solar is reported before a
    // missing longitude.
    require_argument(lon, "longitude_deg");
    return checked(obs::terminator_latitude_deg(p, arg_f64(lon, "longitude_deg")));
}

// The reference range gets no presence test because it is registered with a real default, 1000.0,
// in place of the placeholder.
double satellite_visual_magnitude(py::object range, py::object phase, py::object magnitude, py::object reference) {
    require_argument(range, "range_km");
    require_argument(phase, "phase_angle_deg");
    require_argument(magnitude, "standard_magnitude");
    // Separate locals fix the order in which bad values are reported: range, phase, magnitude,
    // reference. C++ leaves that order open for the arguments of a single call.
    const double r = arg_f64(range, "range_km");
    const double b = arg_f64(phase, "phase_angle_deg");
    const double m0 = arg_f64(magnitude, "standard_magnitude");
    const double r0 = arg_f64(reference, "reference_range_km");
    // Two finite, positive ranges can still be refused: 1e300 over a reference of 1e-10 is 1e310,
    // beyond the largest double of about 1.8e308.
    return checked(obs::satellite_visual_magnitude(r, b, m0, r0));
}

}  // namespace

void register_observation(py::module_& module) {
    constexpr const char* kPointDoc =
        "SurfacePoint(latitude_deg, longitude_deg)\n--\n\n"
        "A point on a body surface as geocentric latitude and longitude (degrees).";
    // The class is registered ahead of the functions because two of them return a SurfacePoint,
    // which pybind11 can convert just for a type it knows. Signatures it generates also show the
    // Python name once the class exists.
    auto point = add_class<obs::SurfacePoint>(module, "SurfacePoint", kPointDoc);
    // The constructor takes plain objects so that it can run the same presence tests as the free
    // functions and name the missing coordinate.
    point.def(py::init([](py::object lat, py::object lon) {
                  require_argument(lat, "latitude_deg");
                  require_argument(lon, "longitude_deg");
                  // Braced initialisation evaluates left to right, so the latitude is converted
                  // and reported first. It has a converter of its own; the longitude is stored as
                  // given, with no wrapping here, so 370 stays 370.
                  return obs::SurfacePoint{arg_latitude_deg(lat, "latitude_deg"), arg_f64(lon, "longitude_deg")};
              }),
              init_doc(point).c_str(), py::arg("latitude_deg") = required_argument(),
              py::arg("longitude_deg") = required_argument());
    // Both coordinates are exposed without setters, so Python code makes a new point instead of
    // changing one that other code may hold.
    point.def_property_readonly("latitude_deg", [](const obs::SurfacePoint& p) { return p.latitude_deg; });
    point.def_property_readonly("longitude_deg", [](const obs::SurfacePoint& p) { return p.longitude_deg; });
    // The text is rounded to six decimals and may not rebuild the same point: a latitude of
    // 12.34567891 prints as 12.345679, and two points closer than that can print alike.
    point.def("__repr__", [](const obs::SurfacePoint& p) {
        return "SurfacePoint(latitude_deg=" + fixed(p.latitude_deg, 6) + ", longitude_deg=" + fixed(p.longitude_deg, 6) +
               ")";
    });

    add_function(module, "sub_solar_point", &sub_solar_point,
                 "sub_solar_point(sun_ecef)\n--\n\n"
                 "Sub-solar point: the geographic point where the Sun is at the zenith.\n\n"
                 "`sun_ecef` is the geocentric Sun position `(3,)` in an Earth-fixed frame, any length\n"
                 "unit; only its direction matters. A zero or non-finite vector raises ValueError.",
                 py::arg("sun_ecef") = required_argument());
    add_function(module, "terminator_latitude_deg", &terminator_latitude_deg,
                 "terminator_latitude_deg(sub_solar, longitude_deg)\n--\n\n"
                 "Latitude (degrees) of the day-night terminator at a given longitude.",
                 py::arg("sub_solar") = required_argument(), py::arg("longitude_deg") = required_argument());
    add_function(module, "parallactic_angle_deg", &parallactic_angle_deg,
                 "parallactic_angle_deg(observer_latitude_deg, hour_angle_deg, declination_deg)\n--\n\n"
                 "Parallactic angle (degrees) of a target at a station.",
                 py::arg("observer_latitude_deg") = required_argument(),
                 py::arg("hour_angle_deg") = required_argument(), py::arg("declination_deg") = required_argument());
    // The first three parameters carry the placeholder and the last a usable number, matching the
    // presence tests in the wrapper. Making the reference range required would need a change in
    // both places.
    add_function(module, "satellite_visual_magnitude", &satellite_visual_magnitude,
                 "satellite_visual_magnitude(range_km, phase_angle_deg, standard_magnitude, "
                 "reference_range_km=1000.0)\n--\n\n"
                 "Apparent visual magnitude of a sunlit body from a diffuse-sphere phase law.\n\n"
                 "Both ranges must be positive; the phase angle is clamped to [0, 180]. A range whose\n"
                 "ratio to the reference range overflows, or underflows to zero, is refused as a range\n"
                 "that is not finite, or not positive.",
                 py::arg("range_km") = required_argument(), py::arg("phase_angle_deg") = required_argument(),
                 py::arg("standard_magnitude") = required_argument(), py::arg("reference_range_km") = 1000.0);
    // The names here repeat those used in the wrapper's checks. A rename has to be made in both,
    // or messages would name a parameter that the signature lacks.
    add_function(module, "sub_observer_point", &sub_observer_point,
                 "sub_observer_point(observer_from_body, pole_ra_deg, pole_dec_deg, prime_meridian_deg)\n--\n\n"
                 "Sub-observer point (planetary central meridian) on a rotating body.\n\n"
                 "`observer_from_body` is the observer relative to the body centre `(3,)` on ICRF/J2000\n"
                 "axes, any length unit; `pole_ra_deg` and `pole_dec_deg` place the body's north pole and\n"
                 "`prime_meridian_deg` is its prime-meridian angle W (IAU orientation).",
                 py::arg("observer_from_body") = required_argument(), py::arg("pole_ra_deg") = required_argument(),
                 py::arg("pole_dec_deg") = required_argument(), py::arg("prime_meridian_deg") = required_argument());
}

}  // namespace veldrian::bind
