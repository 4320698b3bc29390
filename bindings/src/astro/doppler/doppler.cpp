// The `doppler` binding module: range rate, Doppler ratio and carrier
// Doppler shift of a satellite-ground link from a GCRS state at one instant.
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>

#include "astro/doppler/doppler.hpp"
#include "error_conversion.hpp"
#include "frames/frames.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

namespace dp = veldrian_core::astro::doppler;

// Turns a satellite state, a ground station and an epoch from Python into range rate, Doppler
// ratio and carrier shift. Both module functions follow the same path: `link_args` converts the
// six shared arguments into this struct, the core computes, a core error is thrown as a Python
// exception, and `refuse_velocity_overflow` checks the numbers before they are returned. One
// function returns a plain tuple, the other a `DopplerShift` object that Python can read but not
// construct.
struct LinkArgs {
    dp::Vec3 position_km;
    dp::Vec3 velocity_km_s;
    double lat_deg;
    double lon_deg;
    double alt_km;
    veldrian_core::astro::time::scales::TimeScales time_scales;
};

// The check for an omitted argument has to come first, because an omitted one arrives as a marker
// object that would otherwise be reported as a value of the wrong type. The three components are
// then copied out of the array view, so the result does not depend on the Python object.
dp::Vec3 vector_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return marshal::fixed_array<3>(name, f64_view1(obj, name), true);
}

// Omission is tested before conversion, for the same reason as in `vector_arg`.
double float_arg(py::handle obj, const char* name) {
    require_argument(obj, name);
    return arg_f64(obj, name);
}

LinkArgs link_args(py::handle position, py::handle velocity, py::handle lat, py::handle lon, py::handle alt,
                   py::handle epoch) {
    // Initializers inside braces are evaluated left to right, unlike function arguments, so the
    // first bad argument in signature order is the one reported. The time scales start out empty
    // because deriving them can fail and needs the checks below.
    LinkArgs a{vector_arg(position, "gcrs_position_km"),
               vector_arg(velocity, "gcrs_velocity_km_s"),
               float_arg(lat, "station_lat_deg"),
               float_arg(lon, "station_lon_deg"),
               float_arg(alt, "station_alt_km"),
               {}};
    require_argument(epoch, "epoch");
    const auto instant = frames::instant_arg(epoch, "epoch");
    const auto scales = instant.time_scales();
    // An instant can be well formed and still have no time scales; that becomes a ValueError with
    // the core's text, raised before any geometry is computed.
    if (!scales) throw py::value_error(scales.error().display());
    a.time_scales = *scales;
    return a;
}

// Only a finite velocity near the largest double makes the range rate, or
// its shift on a finite carrier, infinite; that is refused as a non-finite
// velocity is. A station at the satellite (NaN throughout) and a carrier
// that is not finite pass through: nothing refuses those.
void refuse_velocity_overflow(double range_rate, double frequency_hz = 0.0, double doppler_hz = 0.0) {
    // `isinf` is false for NaN, which is how a station at the satellite gets through. The infinite
    // value itself is passed on under the velocity's name, so the error reads like the one for a
    // non-finite velocity.
    if (std::isinf(range_rate)) require_finite("gcrs_velocity_km_s", range_rate);
    // A large velocity can leave the range rate finite and still overflow the shift: 1e300 km/s
    // gives a ratio of about 3.3e294, and on a carrier of 1e15 Hz the shift would exceed the
    // largest double, about 1.8e308. With an infinite carrier the test is skipped, as the velocity
    // is not to blame. The default arguments make this line do nothing for `range_rate_and_ratio`.
    if (std::isfinite(frequency_hz) && std::isinf(doppler_hz)) require_finite("gcrs_velocity_km_s", doppler_hz);
}

py::tuple range_rate_and_ratio_fn(py::object position, py::object velocity, py::object lat, py::object lon,
                                  py::object alt, py::object epoch) {
    const LinkArgs a = link_args(position, velocity, lat, lon, alt, epoch);
    const auto rr =
        dp::range_rate_and_ratio(a.position_km, a.velocity_km_s, a.time_scales, a.lat_deg, a.lon_deg, a.alt_km);
    // The error has to be thrown before the result is dereferenced; the overflow check below reads
    // the value.
    if (!rr) throw to_solve_err(rr.error().display());
    refuse_velocity_overflow(rr->first);
    return py::make_tuple(rr->first, rr->second);
}

dp::DopplerShift doppler_shift_fn(py::object position, py::object velocity, py::object lat, py::object lon,
                                  py::object alt, py::object epoch, py::object frequency_hz) {
    const LinkArgs a = link_args(position, velocity, lat, lon, alt, epoch);
    // Read after the shared arguments, so a bad epoch is reported before a bad frequency.
    const double frequency = float_arg(frequency_hz, "frequency_hz");
    const auto shift = dp::doppler_shift(a.position_km, a.velocity_km_s, a.time_scales, a.lat_deg, a.lon_deg,
                                         a.alt_km, frequency);
    if (!shift) throw to_solve_err(shift.error().display());
    // All three numbers are needed here: the carrier tells an overflow caused by the velocity from
    // one caused by the carrier itself.
    refuse_velocity_overflow(shift->range_rate_km_s, frequency, shift->doppler_hz);
    return *shift;
}

// The ratio is printed with an exponent because it is tiny for real orbits: 7.5 km/s over the
// speed of light is about 2.5e-5, of which six fixed decimals would keep just two digits.
std::string shift_repr(const dp::DopplerShift& s) {
    return Repr("DopplerShift")
        .field("range_rate_km_s", fixed(s.range_rate_km_s, 6))
        .field("doppler_hz", fixed(s.doppler_hz, 6))
        .field("doppler_ratio", exponent(s.doppler_ratio, 6))
        .str();
}

}  // namespace

void register_doppler(py::module_& module) {
    auto cls = add_class<dp::DopplerShift>(
        module, "DopplerShift",
        "Range rate, Doppler ratio and carrier Doppler shift for a satellite-ground link at one epoch.",
        py::is_final());
    // Instances come from `doppler_shift`, so the three values in one object belong to the same
    // computation.
    no_constructor(cls);
    cls.def_property_readonly(
        "range_rate_km_s", [](const dp::DopplerShift& s) { return s.range_rate_km_s; },
        "Line-of-sight range rate, km/s; positive when the satellite recedes.");
    cls.def_property_readonly(
        "doppler_hz", [](const dp::DopplerShift& s) { return s.doppler_hz; },
        "Doppler shift of the carrier, Hz.");
    cls.def_property_readonly(
        "doppler_ratio", [](const dp::DopplerShift& s) { return s.doppler_ratio; },
        "Doppler ratio -range_rate / c; positive when the satellite approaches.");
    cls.def("__repr__", &shift_repr);

    // Giving each argument the marker as its default makes it optional for pybind11. A call that
    // omits one thus reaches the function, where `require_argument` reports it by name, instead of
    // failing with pybind11's overload message.
    const auto req = [](const char* name) { return py::arg(name) = required_argument(); };
    add_function(module, "range_rate_and_ratio", &range_rate_and_ratio_fn,
                 "range_rate_and_ratio(gcrs_position_km, gcrs_velocity_km_s, station_lat_deg, station_lon_deg, "
                 "station_alt_km, epoch)\n--\n\n"
                 "Range rate and Doppler ratio from a GCRS satellite state at `epoch`.\n\n"
                 "`gcrs_position_km` and `gcrs_velocity_km_s` are `(3,)` GCRS vectors in km and\n"
                 "km/s; the station is given by geodetic latitude and longitude in degrees and\n"
                 "altitude in km. A positive range rate means the satellite recedes; a positive\n"
                 "ratio means it approaches. A velocity so large that the range rate overflows\n"
                 "raises ValueError as a non-finite velocity does; a station at the satellite\n"
                 "gives NaN.",
                 req("gcrs_position_km"), req("gcrs_velocity_km_s"), req("station_lat_deg"), req("station_lon_deg"),
                 req("station_alt_km"), req("epoch"));
    // pybind11 pairs these names with the C++ parameters by position, so their order has to follow
    // `doppler_shift_fn`.
    add_function(module, "doppler_shift", &doppler_shift_fn,
                 "doppler_shift(gcrs_position_km, gcrs_velocity_km_s, station_lat_deg, station_lon_deg, "
                 "station_alt_km, epoch, frequency_hz)\n--\n\n"
                 "Range rate, Doppler ratio, and carrier Doppler shift from a GCRS state.\n\n"
                 "Inputs are as for `range_rate_and_ratio`; `frequency_hz` is the carrier on which\n"
                 "the shift is reported. A velocity so large that the range rate or the shift on a\n"
                 "finite carrier overflows raises ValueError as a non-finite velocity does; the\n"
                 "carrier itself is not checked, and a station at the satellite gives NaN.",
                 req("gcrs_position_km"), req("gcrs_velocity_km_s"), req("station_lat_deg"), req("station_lon_deg"),
                 req("station_alt_km"), req("epoch"), req("frequency_hz"));
}

}  // namespace veldrian::bind
