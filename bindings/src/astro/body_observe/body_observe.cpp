// The `body_observe` binding module: apparent places of the Sun, the Moon,
// SPK bodies and given barycentric states seen from a ground observer
// (`observe_body`, `observe_spk_body`), with their option, target and
// result classes.
//
// Every call keeps the interpreter lock. A `Target` holds its `Spk` object,
// keeping it alive; the observation borrows the kernel for its duration.
#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>
#include <string>

#include "astro/bodies/observe.hpp"
#include "astro/time/utc_instant.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace ob = veldrian_core::astro::bodies::observe;
namespace spk = veldrian_core::astro::spk;

// Pairs a core target with the Python object whose memory that target may refer to. Both members
// have to come from the same kernel object: keeping `target` while dropping or replacing `kernel`
// would let Python free the `Spk` and leave the target pointing at released memory. For the Sun
// and the Moon there is nothing to keep alive, so `kernel` is None.
struct PyTarget {
    ob::Target target;
    py::object kernel;  // the Spk object the target borrows from, or None
};

// Spells booleans in lower case for the repr strings, so a repr shows `true` where Python itself
// would print `True`.
const char* flag(bool value) { return value ? "true" : "false"; }

// Both presence checks run before either conversion, so a call that omits `yp_rad` and also passes
// a bad `xp_rad` is reported for the missing argument first.
ob::PolarMotion polar_motion_new(py::object xp, py::object yp) {
    require_argument(xp, "xp_rad");
    require_argument(yp, "yp_rad");
    const ob::PolarMotion pm{arg_f64(xp, "xp_rad"), arg_f64(yp, "yp_rad")};
    // A Python float may be NaN or infinite and still convert to a double, so finiteness is tested
    // after the conversion. The x offset is tested first: with both values infinite the message
    // names `xp_rad`. No limit is put on the size of a finite offset.
    if (!std::isfinite(pm.xp_rad)) throw py::value_error("invalid frame transform xp_rad: must be finite");
    if (!std::isfinite(pm.yp_rad)) throw py::value_error("invalid frame transform yp_rad: must be finite");
    return pm;
}

// Follows the same pattern as the polar motion constructor, presence of both arguments first and
// then conversion in signature order, but stores the converted doubles without a further test at
// this point.
ob::Refraction refraction_new(py::object pressure, py::object temperature) {
    require_argument(pressure, "pressure_mbar");
    require_argument(temperature, "temperature_c");
    return ob::Refraction{arg_f64(pressure, "pressure_mbar"), arg_f64(temperature, "temperature_c")};
}

// Converts the four settings in signature order, so the first unusable argument decides which
// error the caller sees. The two corrections stay empty for None, and the getters of
// `ObserveOptions` report them as None again.
ob::ObserveOptions options_new(py::object polar_motion, py::object refraction, py::object deflection,
                               py::object aberration) {
    ob::ObserveOptions o;
    o.polar_motion = arg_optional(polar_motion, [](py::handle h) {
        // The conversion runs inside `arg_convert` so that a failure is tied to the parameter name
        // `polar_motion`, while `value_from_py` is told the expected class, `PolarMotion`. The
        // refraction setting below works the same way.
        return arg_convert("polar_motion", [&] { return value_from_py<ob::PolarMotion>(h, "PolarMotion"); });
    });
    o.refraction = arg_optional(refraction, [](py::handle h) {
        return arg_convert("refraction", [&] { return value_from_py<ob::Refraction>(h, "Refraction"); });
    });
    o.deflection = arg_bool(deflection, "deflection");
    o.aberration = arg_bool(aberration, "aberration");
    return o;
}

// Hands back a reference into the Python `Spk` object, not a kernel of its own. The caller must
// hold the Python object for as long as it uses the reference; the callers here do so through
// their own `py::object` parameter, and the target builders also store that object in the result.
const spk::Spk& kernel_arg(py::handle kernel) {
    require_argument(kernel, "kernel");
    // The explicit reference return type matters. With a deduced return type the lambda would
    // return a `Spk` by value, and this function would then give out a reference to a temporary
    // that is gone once it returns.
    return arg_convert("kernel", [&]() -> const spk::Spk& { return value_from_py<spk::Spk>(kernel, "Spk"); });
}

// The kernel goes into the result twice: as the reference inside the core target and as the Python
// object that owns the memory. The kernel is checked before `naif_id`, so a call lacking both is
// reported for the kernel. The core builder returns a plain target with no error to unwrap;
// failures of the observation itself surface later, in `checked`.
PyTarget target_spk(py::object kernel, py::object naif_id) {
    const spk::Spk& k = kernel_arg(kernel);
    require_argument(naif_id, "naif_id");
    return PyTarget{ob::Target::spk(k, arg_i32(naif_id, "naif_id")), kernel};
}

// The body's own state is given by the caller, yet a kernel is still required and kept, because
// the Earth and the Sun are taken from it when the target is observed. Both vectors are tested for
// presence before either is converted, and position is converted before velocity.
PyTarget target_barycentric(py::object kernel, py::object position, py::object velocity) {
    const spk::Spk& k = kernel_arg(kernel);
    require_argument(position, "position_km");
    require_argument(velocity, "velocity_km_s");
    const auto p = marshal::fixed_array_from_any("position_km", position, true);
    const auto v = marshal::fixed_array_from_any("velocity_km_s", velocity, true);
    return PyTarget{ob::Target::barycentric_state(k, p, v), kernel};
}

// Shared by both observation functions so that they accept and report the observer in the same
// way. Altitude is in kilometres, not metres: a station 250 m above the ellipsoid is passed as
// 0.25. No range test on latitude or longitude takes place here.
ob::GeodeticObserver observer_args(py::object lat, py::object lon, py::object alt) {
    require_argument(lat, "latitude_deg");
    require_argument(lon, "longitude_deg");
    require_argument(alt, "altitude_km");
    return ob::GeodeticObserver{arg_f64(lat, "latitude_deg"), arg_f64(lon, "longitude_deg"),
                                arg_f64(alt, "altitude_km")};
}

// Takes a whole number of microseconds since the Unix epoch as a signed 64-bit value.
// 2000-01-01T00:00:00Z is 946684800 seconds, hence 946684800000000 here. Passing the seconds
// figure by mistake is still a valid integer and would mean an instant about 16 minutes after the
// start of 1970.
veldrian_core::astro::passes::UtcInstant epoch_arg(py::object epoch) {
    require_argument(epoch, "epoch_unix_us");
    return veldrian_core::astro::passes::UtcInstant{arg_i64(epoch, "epoch_unix_us")};
}

// Both observation functions pass their core result through here, so a failed observation becomes
// a Python `ValueError` carrying the core's display text. The dereference is valid because the
// error case has already thrown.
ob::Observation checked(std::expected<ob::Observation, ob::ObserveError> result) {
    if (!result) throw py::value_error(result.error().display());
    return *result;
}

// Arguments are examined in signature order: observer, epoch, target, options. The core is called
// once all of them have converted, so an argument error is reported ahead of any observation
// error.
ob::Observation observe_body(py::object lat, py::object lon, py::object alt, py::object epoch, py::object target,
                             py::object options) {
    const ob::GeodeticObserver observer = observer_args(lat, lon, alt);
    const auto instant = epoch_arg(epoch);
    require_argument(target, "target");
    // Binds to the `PyTarget` inside the Python object without copying it. The `target` parameter
    // owns a reference for the whole call, which in turn keeps the stored kernel object alive
    // until the observation has returned.
    const PyTarget& t = arg_convert("target", [&]() -> const PyTarget& { return value_from_py<PyTarget>(target, "Target"); });
    // None selects the core's default-constructed options, not the defaults written in the
    // registration of `ObserveOptions`. The two sets have to agree if passing None and passing
    // `ObserveOptions()` are to give the same place, so a change to one needs a look at the other.
    const ob::ObserveOptions o = options.is_none() ? ob::ObserveOptions{} : arg_convert("options", [&] {
        return value_from_py<ob::ObserveOptions>(options, "ObserveOptions");
    });
    return checked(ob::observe(observer, instant, t.target, o));
}

// Goes straight from kernel and body number to the core without building a `Target`. The kernel
// reference is used just during this call, and the `kernel` parameter holds the owning object for
// that time, so nothing has to be stored.
ob::Observation observe_spk_body(py::object lat, py::object lon, py::object alt, py::object epoch, py::object kernel,
                                 py::object naif_id) {
    const ob::GeodeticObserver observer = observer_args(lat, lon, alt);
    const auto instant = epoch_arg(epoch);
    const spk::Spk& k = kernel_arg(kernel);
    require_argument(naif_id, "naif_id");
    return checked(ob::observe_spk_body(observer, instant, k, arg_i32(naif_id, "naif_id")));
}

void register_options(py::module_& module) {
    auto pm = add_class<ob::PolarMotion>(module, "PolarMotion",
                                         "PolarMotion(xp_rad, yp_rad)\n--\n\n"
                                         "Polar motion offsets for apparent-place reductions.");
    // The arguments have a sentinel default and are taken as plain Python objects. Without the
    // default, pybind11 would reject an incomplete call itself with its generic signature error;
    // with it the call reaches `polar_motion_new`, where `require_argument` reports the missing
    // name. The same scheme is used for the required arguments throughout this module.
    pm.def(py::init(&polar_motion_new), "__init__(self, xp_rad, yp_rad)\n--\n\n",
           py::arg("xp_rad") = required_argument(), py::arg("yp_rad") = required_argument());
    pm.def_property_readonly("xp_rad", [](const ob::PolarMotion& p) { return p.xp_rad; });
    pm.def_property_readonly("yp_rad", [](const ob::PolarMotion& p) { return p.yp_rad; });
    // Uses exponent form because polar motion is tiny in radians. An offset of 0.2 arcseconds is
    // about 9.7e-07 rad, which six fixed decimals would flatten to 0.000001.
    pm.def("__repr__", [](const ob::PolarMotion& p) {
        return "PolarMotion(xp_rad=" + exponent(p.xp_rad, 6) + ", yp_rad=" + exponent(p.yp_rad, 6) + ")";
    });

    auto rf = add_class<ob::Refraction>(module, "Refraction",
                                        "Refraction(pressure_mbar, temperature_c)\n--\n\n"
                                        "Simple atmospheric refraction settings for topocentric apparent places.");
    rf.def(py::init(&refraction_new), "__init__(self, pressure_mbar, temperature_c)\n--\n\n",
           py::arg("pressure_mbar") = required_argument(), py::arg("temperature_c") = required_argument());
    rf.def_property_readonly("pressure_mbar", [](const ob::Refraction& r) { return r.pressure_mbar; });
    rf.def_property_readonly("temperature_c", [](const ob::Refraction& r) { return r.temperature_c; });
    rf.def("__repr__", [](const ob::Refraction& r) {
        return "Refraction(pressure_mbar=" + fixed(r.pressure_mbar, 3) + ", temperature_c=" + fixed(r.temperature_c, 3) +
               ")";
    });

    auto op = add_class<ob::ObserveOptions>(
        module, "ObserveOptions",
        "ObserveOptions(polar_motion=None, refraction=None, deflection=True, aberration=True)\n--\n\n"
        "Options controlling apparent-place corrections for body observation.");
    // The defaults appear three times: in the class doc, in this signature line and in the
    // `py::arg` values. The `py::arg` values are the ones that take effect; the two texts have to
    // be edited along with them.
    op.def(py::init(&options_new), "__init__(self, polar_motion=None, refraction=None, deflection=True, aberration=True)\n--\n\n",
           py::arg("polar_motion") = py::none(), py::arg("refraction") = py::none(), py::arg("deflection") = true,
           py::arg("aberration") = true);
    // The return type is spelled out because the result is either a wrapped value or None.
    // `py::cast` copies an lvalue by default, so the returned `PolarMotion` does not depend on the
    // options object staying alive.
    op.def_property_readonly("polar_motion", [](const ob::ObserveOptions& o) -> py::object {
        return o.polar_motion ? py::cast(*o.polar_motion) : py::none();
    });
    op.def_property_readonly("refraction", [](const ob::ObserveOptions& o) -> py::object {
        return o.refraction ? py::cast(*o.refraction) : py::none();
    });
    op.def_property_readonly("deflection", [](const ob::ObserveOptions& o) { return o.deflection; });
    op.def_property_readonly("aberration", [](const ob::ObserveOptions& o) { return o.aberration; });
    // The two optional corrections are shown by presence alone, not by value. Options holding just
    // a refraction setting print as `ObserveOptions(polar_motion=false, refraction=true,
    // deflection=true, aberration=true)`.
    op.def("__repr__", [](const ob::ObserveOptions& o) {
        return std::string("ObserveOptions(polar_motion=") + flag(o.polar_motion.has_value()) +
               ", refraction=" + flag(o.refraction.has_value()) + ", deflection=" + flag(o.deflection) +
               ", aberration=" + flag(o.aberration) + ")";
    });
}

void register_target(py::module_& module) {
    auto cls = add_class<PyTarget>(module, "Target", "Target body selector for `observe_body`.");
    // Instances come from the static builders below instead of a constructor. That keeps the rule
    // of `PyTarget` in a few places: a builder that takes a kernel must also store the kernel
    // object.
    no_constructor(cls);
    cls.def_static("spk", &target_spk,
                   "spk(kernel, naif_id)\n--\n\n"
                   "The NAIF body `naif_id` of the SPK kernel `kernel` (full apparent-place chain).",
                   py::arg("kernel") = required_argument(), py::arg("naif_id") = required_argument());
    // The analytic series needs no kernel, so None is stored and the target has no lifetime tie to
    // another Python object. The Moon builder does the same.
    cls.def_static("sun", [] { return PyTarget{ob::Target::sun(), py::none()}; },
                   "sun()\n--\n\nThe Sun from the analytic series (reduced path).");
    cls.def_static("moon", [] { return PyTarget{ob::Target::moon(), py::none()}; },
                   "moon()\n--\n\nThe Moon from the analytic series (reduced path).");
    cls.def_static("barycentric_state", &target_barycentric,
                   "barycentric_state(kernel, position_km, velocity_km_s)\n--\n\n"
                   "A body at the given position (km) and velocity (km/s) relative to the solar-system\n"
                   "barycentre on ICRF axes at the observation epoch; `kernel` supplies the Earth and the Sun.",
                   py::arg("kernel") = required_argument(), py::arg("position_km") = required_argument(),
                   py::arg("velocity_km_s") = required_argument());
}

// The result classes are output only: no constructor and read-only properties. The three
// coordinate classes come first and `Observation`, which hands out coordinate blocks, last.
void register_results(py::module_& module) {
    auto eq = add_class<ob::Equatorial>(module, "Equatorial", "Equatorial coordinates for an observed body.");
    no_constructor(eq);
    eq.def_property_readonly("right_ascension_deg", [](const ob::Equatorial& e) { return e.right_ascension_deg; });
    // Hours and degrees are separate fields filled by the core; no conversion happens in the
    // getters. Since 24 hours make a full circle, 90 degrees corresponds to 6 hours. The repr
    // shows the degrees.
    eq.def_property_readonly("right_ascension_hours", [](const ob::Equatorial& e) { return e.right_ascension_hours; });
    eq.def_property_readonly("declination_deg", [](const ob::Equatorial& e) { return e.declination_deg; });
    eq.def_property_readonly("distance_km", [](const ob::Equatorial& e) { return e.distance_km; });
    eq.def("__repr__", [](const ob::Equatorial& e) {
        return "Equatorial(right_ascension_deg=" + fixed(e.right_ascension_deg, 6) + ", declination_deg=" +
               fixed(e.declination_deg, 6) + ", distance_km=" + fixed(e.distance_km, 3) + ")";
    });

    auto hz = add_class<ob::Horizontal>(module, "Horizontal", "Topocentric horizontal coordinates for an observed body.");
    no_constructor(hz);
    hz.def_property_readonly("azimuth_deg", [](const ob::Horizontal& h) { return h.azimuth_deg; });
    hz.def_property_readonly("elevation_deg", [](const ob::Horizontal& h) { return h.elevation_deg; });
    hz.def_property_readonly("range_km", [](const ob::Horizontal& h) { return h.range_km; });
    hz.def("__repr__", [](const ob::Horizontal& h) {
        return "Horizontal(azimuth_deg=" + fixed(h.azimuth_deg, 6) + ", elevation_deg=" + fixed(h.elevation_deg, 6) +
               ", range_km=" + fixed(h.range_km, 3) + ")";
    });

    auto ec = add_class<ob::Ecliptic>(module, "Ecliptic", "Ecliptic coordinates for an observed body.");
    no_constructor(ec);
    ec.def_property_readonly("longitude_deg", [](const ob::Ecliptic& e) { return e.longitude_deg; });
    ec.def_property_readonly("latitude_deg", [](const ob::Ecliptic& e) { return e.latitude_deg; });
    ec.def_property_readonly("distance_km", [](const ob::Ecliptic& e) { return e.distance_km; });
    ec.def("__repr__", [](const ob::Ecliptic& e) {
        return "Ecliptic(longitude_deg=" + fixed(e.longitude_deg, 6) + ", latitude_deg=" + fixed(e.latitude_deg, 6) +
               ", distance_km=" + fixed(e.distance_km, 3) + ")";
    });

    auto obs = add_class<ob::Observation>(module, "Observation",
                                          "Complete apparent-place observation result for a target body.");
    no_constructor(obs);
    // These lambdas have a deduced return type and so return by value. Reading a coordinate block
    // therefore creates a new Python object that stays valid after the observation is gone, and
    // two reads of the same property give two distinct objects.
    obs.def_property_readonly("astrometric", [](const ob::Observation& o) { return o.astrometric; });
    obs.def_property_readonly("apparent_icrs", [](const ob::Observation& o) { return o.apparent_icrs; });
    obs.def_property_readonly("apparent", [](const ob::Observation& o) { return o.apparent; });
    obs.def_property_readonly("horizontal", [](const ob::Observation& o) { return o.horizontal; });
    obs.def_property_readonly("hour_angle_deg", [](const ob::Observation& o) { return o.hour_angle_deg; });
    obs.def_property_readonly("hour_angle_hours", [](const ob::Observation& o) { return o.hour_angle_hours; });
    obs.def_property_readonly("ecliptic", [](const ob::Observation& o) { return o.ecliptic; });
    obs.def_property_readonly("reduced", [](const ob::Observation& o) { return o.reduced; });
    // A short form on purpose of readability: the coordinate blocks are left out and have to be
    // printed through their own properties.
    obs.def("__repr__", [](const ob::Observation& o) {
        return "Observation(hour_angle_deg=" + fixed(o.hour_angle_deg, 6) + ", reduced=" + flag(o.reduced) + ")";
    });
}

}  // namespace

// Registers the classes ahead of the functions. pybind11 writes a function's signature text when
// the function is defined, so `Observation` has to be known by then for its Python name to appear
// there.
void register_body_observe(py::module_& module) {
    register_options(module);
    register_target(module);
    register_results(module);
    add_function(module, "observe_body", &observe_body,
                 "observe_body(latitude_deg, longitude_deg, altitude_km, epoch_unix_us, target, options=None)\n--\n\n"
                 "The apparent place of `target` seen from a WGS84 observer (degrees, degrees, km) at a UTC\n"
                 "epoch in Unix microseconds. Raises ValueError when the observation fails.",
                 py::arg("latitude_deg") = required_argument(), py::arg("longitude_deg") = required_argument(),
                 py::arg("altitude_km") = required_argument(), py::arg("epoch_unix_us") = required_argument(),
                 py::arg("target") = required_argument(), py::arg("options") = py::none());
    // Has no `options` parameter; a caller who wants other corrections builds a target with
    // `Target.spk` and uses `observe_body`.
    add_function(module, "observe_spk_body", &observe_spk_body,
                 "observe_spk_body(latitude_deg, longitude_deg, altitude_km, epoch_unix_us, kernel, naif_id)\n--\n\n"
                 "`observe_body` of NAIF body `naif_id` of the SPK kernel `kernel` with the default options.",
                 py::arg("latitude_deg") = required_argument(), py::arg("longitude_deg") = required_argument(),
                 py::arg("altitude_km") = required_argument(), py::arg("epoch_unix_us") = required_argument(),
                 py::arg("kernel") = required_argument(), py::arg("naif_id") = required_argument());
}

}  // namespace veldrian::bind
