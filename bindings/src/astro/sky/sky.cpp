// The `sky` binding module: the Sun's and the Moon's look angles from a
// ground site, the Moon's illumination and elevation, and moonrise, moonset
// and Moon transits over a UTC window.
//
// Every call applies the strict UT1 policy. The rise, set and transit
// searches, whose length the caller's window and step set, run without the
// interpreter lock and stop at Ctrl-C; the single-instant calls keep it.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "astro/bodies/look_angles.hpp"
#include "astro/bodies/rise_set.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace ob = veldrian_core::astro::bodies::observe;
namespace rs = veldrian_core::astro::bodies::rise_set;
using veldrian_core::astro::frames::transforms::GeodeticObserver;
using veldrian_core::astro::passes::UtcInstant;

// All three presence checks come before any conversion, so a missing altitude is reported ahead of
// a latitude of the wrong type. The braces evaluate left to right, so conversion errors also
// follow the argument order. No range is tested here: a latitude of 95 is converted and left for
// the core to refuse.
GeodeticObserver station_args(py::handle lat, py::handle lon, py::handle alt) {
    require_argument(lat, "latitude_deg");
    require_argument(lon, "longitude_deg");
    require_argument(alt, "altitude_km");
    return GeodeticObserver{arg_f64(lat, "latitude_deg"), arg_f64(lon, "longitude_deg"), arg_f64(alt, "altitude_km")};
}

// The instant is a whole number of microseconds held in 64 bits, so no precision is lost to
// floating point; one second is 1,000,000.
UtcInstant instant_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return UtcInstant{arg_i64(obj, name)};
}

// For the single-instant calls. Each core error becomes a ValueError with the core's text, with no
// separate branch for UT1 coverage as in sky_searched.
template <typename T>
T observed(std::expected<T, ob::BodyObservationError> result) {
    if (!result) throw py::value_error(result.error().display());
    return *result;
}

// The search's events, found without the interpreter lock (its arguments
// and results are plain core values).
template <typename Search>
auto sky_searched(Search&& search) {
    // The callable must not touch Python objects, since other threads may be running Python code
    // meanwhile. That is why the callers turn each argument into a plain value first.
    auto result = interruptible_without_gil(std::forward<Search>(search));
    if (!result) {
        const auto& e = result.error();
        // A time outside the UT1 data has its own exception and carries the reason along; the
        // other search errors become ValueError below. This test must come first, or that case
        // would be reported as a ValueError too.
        if (e.variant == rs::EventFinderError::Variant::Ut1OutsideCoverage) {
            throw ut1_outside_coverage_err("event search", e.ut1_reason);
        }
        throw py::value_error(e.display());
    }
    // Moves the events out of the local result, so the vector is not copied.
    return std::move(*result);
}

// Runs after the search has returned and the lock is held again, as building a list requires.
template <typename T>
py::list to_list(const std::vector<T>& events) {
    py::list out;
    // Casting a const reference makes pybind11 copy the event, so the Python objects outlive the
    // vector. With no events the caller gets an empty list, not None.
    for (const T& e : events) out.append(py::cast(e));
    return out;
}

// The station is completed in its own statement before the epoch is looked at, so a bad station is
// reported ahead of a missing epoch.
ob::BodyAzEl sun_az_el(py::object lat, py::object lon, py::object alt, py::object epoch) {
    const GeodeticObserver s = station_args(lat, lon, alt);
    return observed(ob::sun_az_el(s, instant_arg(epoch, "epoch_unix_us")));
}

// Same path as sun_az_el with the Moon's core function; moon_elevation_deg also relies on it.
ob::BodyAzEl moon_az_el(py::object lat, py::object lon, py::object alt, py::object epoch) {
    const GeodeticObserver s = station_args(lat, lon, alt);
    return observed(ob::moon_az_el(s, instant_arg(epoch, "epoch_unix_us")));
}

// Takes the full station although the result holds no direction, because the phase is worked out
// as seen from that site.
ob::MoonIllumination moon_illumination(py::object lat, py::object lon, py::object alt, py::object epoch) {
    const GeodeticObserver s = station_args(lat, lon, alt);
    return observed(ob::moon_illumination(s, instant_arg(epoch, "epoch_unix_us")));
}

// Goes through moon_az_el, so arguments, checks and errors are the same. The azimuth and range are
// computed and dropped, so a caller who needs them too should make the one fuller call.
double moon_elevation_deg(py::object lat, py::object lon, py::object alt, py::object epoch) {
    return moon_az_el(lat, lon, alt, epoch).elevation_deg;
}

// Converts all eight arguments, runs the search, then builds the list, in that order because only
// the middle step runs without the lock.
py::list find_moon_elevation_crossings(py::object lat, py::object lon, py::object alt, py::object start,
                                       py::object end, py::object threshold, py::object step, py::object tolerance) {
    const GeodeticObserver s = station_args(lat, lon, alt);
    const UtcInstant a = instant_arg(start, "start_unix_us");
    const UtcInstant b = instant_arg(end, "end_unix_us");
    // The last three arguments have defaults at registration, so they are converted without a
    // presence check.
    const double h = arg_f64(threshold, "elevation_threshold_deg");
    const double st = arg_f64(step, "step_seconds");
    const double tol = arg_f64(tolerance, "time_tolerance_seconds");
    // The lambda holds references to the locals above. They stay valid because this function does
    // not return until the search has ended.
    return to_list(sky_searched([&] { return rs::find_moon_elevation_crossings(s, a, b, h, st, tol); }));
}

// Has no elevation threshold: a transit is a crossing of the meridian and happens at whatever
// elevation the Moon then has.
py::list find_moon_transits(py::object lat, py::object lon, py::object alt, py::object start, py::object end,
                            py::object step, py::object tolerance) {
    const GeodeticObserver s = station_args(lat, lon, alt);
    const UtcInstant a = instant_arg(start, "start_unix_us");
    const UtcInstant b = instant_arg(end, "end_unix_us");
    const double st = arg_f64(step, "step_seconds");
    const double tol = arg_f64(tolerance, "time_tolerance_seconds");
    return to_list(sky_searched([&] { return rs::find_moon_transits(s, a, b, st, tol); }));
}

// Shared by the kind property and the repr so that both give the same word. A kind other than
// Rising reads "setting".
const char* crossing_kind(const rs::MoonElevationCrossing& c) {
    return c.kind == rs::CrossingKind::Rising ? "rising" : "setting";
}
// Follows the same pattern: a kind other than Upper reads "lower".
const char* transit_kind(const rs::MoonTransit& t) { return t.kind == rs::TransitKind::Upper ? "upper" : "lower"; }

// Registers the four result types. They are produced by the functions of this module, so each one
// is closed to construction from Python and offers just read-only properties and a repr.
void register_classes(py::module_& module) {
    auto azel = add_class<ob::BodyAzEl>(module, "BodyAzEl", "Topocentric look angle of a body from a ground site.");
    no_constructor(azel);
    azel.def_property_readonly("azimuth_deg", [](const ob::BodyAzEl& v) { return v.azimuth_deg; });
    azel.def_property_readonly("elevation_deg", [](const ob::BodyAzEl& v) { return v.elevation_deg; });
    azel.def_property_readonly("range_km", [](const ob::BodyAzEl& v) { return v.range_km; });
    // The repr rounds to three decimals, which for the range is one metre; the properties return
    // the full values.
    azel.def("__repr__", [](const ob::BodyAzEl& v) {
        return "BodyAzEl(azimuth_deg=" + fixed(v.azimuth_deg, 3) + ", elevation_deg=" + fixed(v.elevation_deg, 3) +
               ", range_km=" + fixed(v.range_km, 3) + ")";
    });

    auto lit = add_class<ob::MoonIllumination>(module, "MoonIllumination",
                                               "The Moon's illuminated state as seen from a ground site.");
    no_constructor(lit);
    lit.def_property_readonly("illuminated_fraction",
                              [](const ob::MoonIllumination& v) { return v.illuminated_fraction; });
    lit.def_property_readonly("phase_angle_deg", [](const ob::MoonIllumination& v) { return v.phase_angle_deg; });
    // The fraction gets four decimals and the angle three, so 0.98768 prints as 0.9877.
    lit.def("__repr__", [](const ob::MoonIllumination& v) {
        return "MoonIllumination(illuminated_fraction=" + fixed(v.illuminated_fraction, 4) +
               ", phase_angle_deg=" + fixed(v.phase_angle_deg, 3) + ")";
    });

    auto crossing = add_class<rs::MoonElevationCrossing>(
        module, "MoonElevationCrossing", "One Moon elevation threshold crossing (moonrise / moonset).");
    no_constructor(crossing);
    // Unwraps the core's instant, so Python sees the plain microsecond count, the same form as the
    // start and end arguments.
    crossing.def_property_readonly("time_unix_us",
                                   [](const rs::MoonElevationCrossing& c) { return c.time_unix_us.unix_us; });
    crossing.def_property_readonly("kind", [](const rs::MoonElevationCrossing& c) { return crossing_kind(c); });
    crossing.def_property_readonly("elevation_deg", [](const rs::MoonElevationCrossing& c) { return c.elevation_deg; });
    // The time is printed as a whole integer without rounding, so it can be copied back as an
    // argument. The kind is put in double quotes to read as a string.
    crossing.def("__repr__", [](const rs::MoonElevationCrossing& c) {
        return "MoonElevationCrossing(time_unix_us=" + std::to_string(c.time_unix_us.unix_us) + ", kind=\"" +
               crossing_kind(c) + "\", elevation_deg=" + fixed(c.elevation_deg, 3) + ")";
    });

    auto transit = add_class<rs::MoonTransit>(module, "MoonTransit", "One Moon meridian transit (culmination).");
    no_constructor(transit);
    // Unwrapped like the crossing time, so events from both searches can be sorted together on
    // this value.
    transit.def_property_readonly("time_unix_us", [](const rs::MoonTransit& t) { return t.time_unix_us.unix_us; });
    transit.def_property_readonly("kind", [](const rs::MoonTransit& t) { return transit_kind(t); });
    transit.def_property_readonly("elevation_deg", [](const rs::MoonTransit& t) { return t.elevation_deg; });
    // Laid out like the crossing's repr, with "upper" or "lower" as the kind.
    transit.def("__repr__", [](const rs::MoonTransit& t) {
        return "MoonTransit(time_unix_us=" + std::to_string(t.time_unix_us.unix_us) + ", kind=\"" + transit_kind(t) +
               "\", elevation_deg=" + fixed(t.elevation_deg, 3) + ")";
    });
}

}  // namespace

// The classes are registered before the functions that return them, since pybind11 needs the types
// known to convert a result.
void register_sky(py::module_& module) {
    register_classes(module);
    // The placeholder defaults let a call with a missing argument reach station_args or
    // instant_arg, where require_argument is given the name of the argument.
    add_function(module, "sun_az_el", &sun_az_el,
                 "sun_az_el(latitude_deg, longitude_deg, altitude_km, epoch_unix_us)\n--\n\n"
                 "Topocentric azimuth/elevation/range of the Sun from a ground site at a\n"
                 "unix-microsecond UTC instant. The station is geodetic latitude/longitude in\n"
                 "degrees and altitude in kilometres.",
                 py::arg("latitude_deg") = required_argument(), py::arg("longitude_deg") = required_argument(),
                 py::arg("altitude_km") = required_argument(), py::arg("epoch_unix_us") = required_argument());
    add_function(module, "moon_az_el", &moon_az_el,
                 "moon_az_el(latitude_deg, longitude_deg, altitude_km, epoch_unix_us)\n--\n\n"
                 "Topocentric azimuth/elevation/range of the Moon from a ground site at a\n"
                 "unix-microsecond UTC instant (parallax-corrected for the nearby Moon).",
                 py::arg("latitude_deg") = required_argument(), py::arg("longitude_deg") = required_argument(),
                 py::arg("altitude_km") = required_argument(), py::arg("epoch_unix_us") = required_argument());
    add_function(module, "moon_illumination", &moon_illumination,
                 "moon_illumination(latitude_deg, longitude_deg, altitude_km, epoch_unix_us)\n--\n\n"
                 "Illuminated fraction and phase angle of the Moon as seen from a ground site at\n"
                 "a unix-microsecond UTC instant.",
                 py::arg("latitude_deg") = required_argument(), py::arg("longitude_deg") = required_argument(),
                 py::arg("altitude_km") = required_argument(), py::arg("epoch_unix_us") = required_argument());
    // The four arguments match those of moon_az_el, to which they are passed on unchanged.
    add_function(module, "moon_elevation_deg", &moon_elevation_deg,
                 "moon_elevation_deg(latitude_deg, longitude_deg, altitude_km, epoch_unix_us)\n--\n\n"
                 "Topocentric geometric Moon (disk-center) elevation at a ground site and a\n"
                 "unix-microsecond UTC instant, degrees.\n\n"
                 "Delegates to `moon_az_el` and returns its elevation, so an invalid but finite\n"
                 "station (for example a latitude outside [-90, 90]) raises ValueError.",
                 py::arg("latitude_deg") = required_argument(), py::arg("longitude_deg") = required_argument(),
                 py::arg("altitude_km") = required_argument(), py::arg("epoch_unix_us") = required_argument());
    // The default threshold is 50 arcminutes below the horizon, roughly 34 for refraction and 16
    // for the disk's radius, and 50/60 is 0.833. With the default step of 600 seconds one day
    // takes 144 steps, and the limit of 1,000,000 steps is reached at about 6,944 days, or 19
    // years. A step of 1 second brings that limit down to about 11.6 days.
    add_function(module, "find_moon_elevation_crossings", &find_moon_elevation_crossings,
                 "find_moon_elevation_crossings(latitude_deg, longitude_deg, altitude_km, start_unix_us, "
                 "end_unix_us, elevation_threshold_deg=..., step_seconds=600.0, time_tolerance_seconds=1.0)\n--\n\n"
                 "Find Moon elevation threshold crossings (moonrise / moonset) over a UTC\n"
                 "window.\n\n"
                 "`start_unix_us` / `end_unix_us` bound the window; `elevation_threshold_deg`\n"
                 "defaults to the standard `-0.833` upper-limb-on-horizon convention.\n"
                 "`step_seconds` is the scan step and `time_tolerance_seconds` the refinement\n"
                 "tolerance. The window may hold at most 1,000,000 steps. The search runs\n"
                 "without the interpreter lock, so other threads go on, and Ctrl-C stops it with\n"
                 "KeyboardInterrupt.",
                 py::arg("latitude_deg") = required_argument(), py::arg("longitude_deg") = required_argument(),
                 py::arg("altitude_km") = required_argument(), py::arg("start_unix_us") = required_argument(),
                 py::arg("end_unix_us") = required_argument(), py::arg("elevation_threshold_deg") = -0.833,
                 py::arg("step_seconds") = 600.0, py::arg("time_tolerance_seconds") = 1.0);
    // Without a threshold, the sixth positional argument is step_seconds, whereas in
    // find_moon_elevation_crossings it is the elevation. Passing the optional arguments by name
    // avoids mixing the two up.
    add_function(module, "find_moon_transits", &find_moon_transits,
                 "find_moon_transits(latitude_deg, longitude_deg, altitude_km, start_unix_us, end_unix_us, "
                 "step_seconds=600.0, time_tolerance_seconds=1.0)\n--\n\n"
                 "Find Moon meridian transits (upper and lower culminations) over a UTC window.\n\n"
                 "`step_seconds` is the scan step and `time_tolerance_seconds` the refinement\n"
                 "tolerance. The window may hold at most 1,000,000 steps. The search runs\n"
                 "without the interpreter lock, so other threads go on, and Ctrl-C stops it with\n"
                 "KeyboardInterrupt.",
                 py::arg("latitude_deg") = required_argument(), py::arg("longitude_deg") = required_argument(),
                 py::arg("altitude_km") = required_argument(), py::arg("start_unix_us") = required_argument(),
                 py::arg("end_unix_us") = required_argument(), py::arg("step_seconds") = 600.0,
                 py::arg("time_tolerance_seconds") = 1.0);
}

}  // namespace veldrian::bind
