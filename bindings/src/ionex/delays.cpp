/*
 * Exposes ionospheric delay and electron content functions to Python on top of the core Klobuchar
 * and NeQuick-G models. Each bound function reads its Python arguments into C++ values, calls the
 * core, and turns a refused result into ValueError through value_or_raise. The native functions
 * pass degrees straight on, while the two civil-time ones meet in broadcast_delay, which builds
 * the epoch and converts angles to radians. klobuchar_native is registered through a fast-call
 * entry, the others through add_function.
 */
#include "ionex/delays.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "astro/frames/frame.hpp"
#include "astro/time/model.hpp"
#include "error_conversion.hpp"
#include "kit/fast_function.hpp"
#include "ionex/klobuchar.hpp"
#include "ionex/nequick_g.hpp"
#include "kit/args.hpp"
#include "kit/civil_args.hpp"
#include "kit/module.hpp"
#include "errors/time_model.hpp"

namespace veldrian::bind {
namespace {

namespace io = veldrian_core::ionex;
namespace nq = veldrian_core::ionex::nequick_g;
using veldrian_core::astro::time::model::Instant;

// Radians per degree, pi / 180: 45 degrees times this is about 0.7854. Only broadcast_delay needs
// it, because the other core calls here take degrees.
constexpr double kDegToRad = 0.017453292519943295;

// The refusal's own text ("{field} {reason}"), without the core error's
// "invalid input: " prefix.
std::string refusal_text(const veldrian_core::error::Error& error) {
    // get_if yields null for any other kind of error, which then keeps its full display text.
    if (const auto* input = error.get_if<veldrian_core::error::InvalidInput>()) return input->message;
    return error.display();
}

// Unwraps a core result or throws a ValueError made of the prefix and the refusal text. Nothing is
// put between the two, so a prefix has to end with its own colon and space: "el_deg is not finite"
// under kNeQuickPrefix would read "invalid NeQuick-G input: el_deg is not finite".
double value_or_raise(std::expected<double, veldrian_core::error::Error> result, std::string_view prefix) {
    if (!result) throw PendingError(&value_error_class, std::string(prefix) + refusal_text(result.error()));
    return *result;
}

// Reads a coefficient sequence of exactly four numbers; `name` is the Python argument that an
// error message blames.
std::array<double, 4> four(py::handle obj, const char* name) {
    std::size_t length = 0;
    const std::vector<double> values = arg_f64_list(obj, name, 4, &length);
    // This test guards the indexing below: with three values, values[3] would read past the end.
    // It relies on raise_argument_error not returning.
    if (length != 4) {
        raise_argument_error(name, "expected a sequence of length 4 (got " + std::to_string(length) + ")");
    }
    return {values[0], values[1], values[2], values[3]};
}

// Initialisers in braces are evaluated left to right, so when several coefficients are bad the
// refusal names the first of them, ai0 before ai1 before ai2. Ordinary function arguments would
// give no such order.
io::NequickGCoefficients ai(py::handle ai0, py::handle ai1, py::handle ai2) {
    return {arg_f64(ai0, "ai0"), arg_f64(ai1, "ai1"), arg_f64(ai2, "ai2")};
}

constexpr const char* kNeQuickPrefix = "invalid NeQuick-G input: ";

// Arguments are read in signature order, so the first unreadable one is the one reported, before
// the core sees any value. The time is a GPS second of day, unlike delay_klobuchar, which takes a
// civil UTC epoch.
double klobuchar_native(py::handle alpha, py::handle beta, py::handle lat_deg, py::handle lon_deg,
                        py::handle az_deg, py::handle el_deg, py::handle t_gps_s, py::handle frequency_hz) {
    io::KlobucharCoefficients c;
    c.alpha = four(alpha, "alpha");
    c.beta = four(beta, "beta");
    const double lat = arg_f64(lat_deg, "lat_deg");
    const double lon = arg_f64(lon_deg, "lon_deg");
    const double az = arg_f64(az_deg, "az_deg");
    const double el = arg_f64(el_deg, "el_deg");
    const double t = arg_f64(t_gps_s, "t_gps_s");
    const double f = arg_f64(frequency_hz, "frequency_hz");
    return value_or_raise(io::klobuchar_native(c, lat, lon, az, el, t, f), "invalid Klobuchar input: ");
}

// The parameters are py::object so that pybind11 accepts whatever is passed and the arg_ readers
// can refuse it by argument name. With double parameters a wrong type would fail in pybind11's own
// overload resolution, with a general signature message.
double galileo_native(py::object ai0, py::object ai1, py::object ai2, py::object lat_deg, py::object lon_deg,
                      py::object el_deg, py::object t_gal_s, py::object day_of_year, py::object frequency_hz) {
    const io::NequickGCoefficients c = ai(ai0, ai1, ai2);
    io::NequickGNativeInput in;
    in.lat_deg = arg_f64(lat_deg, "lat_deg");
    in.lon_deg = arg_f64(lon_deg, "lon_deg");
    in.el_deg = arg_f64(el_deg, "el_deg");
    // Second of day and day of year are independent inputs; neither is derived from the other
    // here.
    in.t_gal_s = arg_f64(t_gal_s, "t_gal_s");
    in.day_of_year = arg_f64(day_of_year, "day_of_year");
    in.frequency_hz = arg_f64(frequency_hz, "frequency_hz");
    return value_or_raise(io::galileo_nequick_g_native(c, in), kNeQuickPrefix);
}

// Gathers the ray and time inputs shared by stec_tecu and delay_m. Longitude comes before latitude
// for both station and satellite, the reverse of the other functions here. The parameters all have
// the same handle type, so a swapped pair would compile and silently move an end of the ray.
nq::NequickGInput full_input(py::handle month, py::handle utc_hours, py::handle station_lon_deg,
                             py::handle station_lat_deg, py::handle station_height_m, py::handle satellite_lon_deg,
                             py::handle satellite_lat_deg, py::handle satellite_height_m) {
    nq::NequickGInput in;
    // The month is the one integer of this input, read as an unsigned 8-bit value; the other
    // fields are doubles.
    in.month = arg_u8(month, "month");
    in.utc_hours = arg_f64(utc_hours, "utc_hours");
    in.station_lon_deg = arg_f64(station_lon_deg, "station_lon_deg");
    in.station_lat_deg = arg_f64(station_lat_deg, "station_lat_deg");
    in.station_height_m = arg_f64(station_height_m, "station_height_m");
    in.satellite_lon_deg = arg_f64(satellite_lon_deg, "satellite_lon_deg");
    in.satellite_lat_deg = arg_f64(satellite_lat_deg, "satellite_lat_deg");
    in.satellite_height_m = arg_f64(satellite_height_m, "satellite_height_m");
    return in;
}

// Returns electron content rather than a delay, so it takes no carrier frequency. The line of
// sight is given by its two end points instead of by an elevation angle.
double stec_tecu(py::object ai0, py::object ai1, py::object ai2, py::object month, py::object utc_hours,
                 py::object station_lon_deg, py::object station_lat_deg, py::object station_height_m,
                 py::object satellite_lon_deg, py::object satellite_lat_deg, py::object satellite_height_m) {
    const io::NequickGCoefficients c = ai(ai0, ai1, ai2);
    const nq::NequickGInput in = full_input(month, utc_hours, station_lon_deg, station_lat_deg, station_height_m,
                                            satellite_lon_deg, satellite_lat_deg, satellite_height_m);
    return value_or_raise(nq::nequick_g_stec_tecu(c, in), kNeQuickPrefix);
}

// Takes the inputs of stec_tecu plus the carrier frequency, which turns electron content into
// metres. In the usual first-order relation the delay falls with the square of the frequency, so
// doubling frequency_hz quarters it.
double delay_m(py::object ai0, py::object ai1, py::object ai2, py::object month, py::object utc_hours,
               py::object station_lon_deg, py::object station_lat_deg, py::object station_height_m,
               py::object satellite_lon_deg, py::object satellite_lat_deg, py::object satellite_height_m,
               py::object frequency_hz) {
    const io::NequickGCoefficients c = ai(ai0, ai1, ai2);
    const nq::NequickGInput in = full_input(month, utc_hours, station_lon_deg, station_lat_deg, station_height_m,
                                            satellite_lon_deg, satellite_lat_deg, satellite_height_m);
    // Read last, so a bad coefficient or coordinate is reported before a bad frequency.
    const double f = arg_f64(frequency_hz, "frequency_hz");
    return value_or_raise(nq::nequick_g_delay_m(c, in, f), kNeQuickPrefix);
}

// The epoch, then the receiver, then the core dispatcher. The civil fields
// were judged as they were read (kit/civil_args.hpp).
double broadcast_delay(const io::BroadcastIonoModel& model, double lat_deg, double lon_deg, double azimuth_deg,
                       double elevation_deg, const veldrian_core::validate::ValidCivilSecond& t, double frequency_hz,
                       double height_m) {
    // The epoch is built before the receiver, so a bad date is reported ahead of a bad position.
    // Its error has its own converter, which is why it does not go through value_or_raise.
    auto epoch = Instant::from_utc_civil(t.year, t.month, t.day, t.hour, t.minute, t.second);
    if (!epoch) throw time_model_error::py_error(epoch.error(), "invalid epoch: " + epoch.error().display());
    // Only the angles are scaled; the height stays in metres. A latitude of 90 degrees goes in as
    // about 1.5708.
    auto receiver =
        veldrian_core::frame::Wgs84Geodetic::try_from(lat_deg * kDegToRad, lon_deg * kDegToRad, height_m);
    // This keeps the error's full display text, whereas value_or_raise takes the bare message of
    // an invalid input.
    if (!receiver) throw PendingError(&value_error_class, receiver.error().display());
    // Elevation goes before azimuth in this call, the reverse of this function's own parameters.
    // Both are doubles, so the compiler would not notice a swap. Dereferencing receiver and epoch
    // is valid only because both failures have already thrown.
    return value_or_raise(io::ionosphere_delay(*receiver, *epoch, model, elevation_deg * kDegToRad,
                                               azimuth_deg * kDegToRad, frequency_hz),
                          "invalid ionosphere input: ");
}

// height_m arrives as an object even when the caller omits it, since the registration supplies
// 0.0. It stands last because it is the only argument with a default.
double delay_klobuchar(py::object alpha, py::object beta, py::object lat_deg, py::object lon_deg,
                       py::object azimuth_deg, py::object elevation_deg, py::object year, py::object month,
                       py::object day, py::object hour, py::object minute, py::object second,
                       py::object frequency_hz, py::object height_m) {
    io::KlobucharCoefficients c;
    c.alpha = four(alpha, "alpha");
    c.beta = four(beta, "beta");
    const double lat = arg_f64(lat_deg, "lat_deg");
    const double lon = arg_f64(lon_deg, "lon_deg");
    const double az = arg_f64(azimuth_deg, "azimuth_deg");
    const double el = arg_f64(elevation_deg, "elevation_deg");
    // The six civil fields are judged together here, after the angles and before frequency and
    // height. That order decides which error a caller with several bad arguments sees.
    const auto t = arg_civil_datetime(year, month, day, hour, minute, second);
    const double f = arg_f64(frequency_hz, "frequency_hz");
    const double h = arg_f64(height_m, "height_m");
    // The inner type selects the Klobuchar alternative of the model. The four angles that follow
    // are plain doubles, so their order has to match broadcast_delay: latitude, longitude,
    // azimuth, elevation.
    return broadcast_delay(io::BroadcastIonoModel{io::BroadcastIonoModel::Klobuchar{c}}, lat, lon, az, el, t, f, h);
}

// Differs from delay_klobuchar only in its coefficients and the model alternative it wraps; a
// change to the reading order or units in one needs the same change in the other to keep them
// alike.
double delay_nequick(py::object ai0, py::object ai1, py::object ai2, py::object lat_deg, py::object lon_deg,
                     py::object azimuth_deg, py::object elevation_deg, py::object year, py::object month,
                     py::object day, py::object hour, py::object minute, py::object second, py::object frequency_hz,
                     py::object height_m) {
    const io::NequickGCoefficients c = ai(ai0, ai1, ai2);
    const double lat = arg_f64(lat_deg, "lat_deg");
    const double lon = arg_f64(lon_deg, "lon_deg");
    const double az = arg_f64(azimuth_deg, "azimuth_deg");
    const double el = arg_f64(elevation_deg, "elevation_deg");
    const auto t = arg_civil_datetime(year, month, day, hour, minute, second);
    const double f = arg_f64(frequency_hz, "frequency_hz");
    const double h = arg_f64(height_m, "height_m");
    return broadcast_delay(io::BroadcastIonoModel{io::BroadcastIonoModel::NequickG{c}}, lat, lon, az, el, t, f, h);
}

// klobuchar_native is called per satellite: it takes the fast calling
// convention rather than the general dispatcher.
constexpr const char* kKlobucharNames[] = {"alpha",  "beta",   "lat_deg", "lon_deg",
                                           "az_deg", "el_deg", "t_gps_s", "frequency_hz"};

// CPython calls this through a C function pointer, and a C++ exception must not unwind into C
// code. The readers and value_or_raise throw, so the whole body runs inside fast_call.
PyObject* klobuchar_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return fast_call([&]() -> PyObject* {
        PyObject* a[8];
        // The slots of `a` are uninitialised until place_arguments fills them, so a false return
        // has to leave before any is read. They follow the order of kKlobucharNames, which must
        // therefore match the parameter order of klobuchar_native.
        if (!place_arguments("klobuchar_native", kKlobucharNames, 8, args, nargs, kwnames, a)) return nullptr;
        // PyFloat_FromDouble gives a new reference that passes to the interpreter, or null with
        // the Python error already set, which is returned as it is.
        return PyFloat_FromDouble(klobuchar_native(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
    });
}

// The flags tell the interpreter to pass an argument array, a count and the keyword names, so they
// must agree with the signature of klobuchar_entry; the double cast hides any mismatch from the
// compiler. The definition has static storage because a Python function object keeps a pointer to
// it. CPython reads the doc text up to the "--" line as the signature shown by help(), so its
// names should follow kKlobucharNames.
PyMethodDef kKlobucharDef = {
    "klobuchar_native", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&klobuchar_entry)),
    METH_FASTCALL | METH_KEYWORDS,
    "klobuchar_native(alpha, beta, lat_deg, lon_deg, az_deg, el_deg, t_gps_s, frequency_hz)\n--\n\n"
    "GPS broadcast (Klobuchar) ionospheric group delay in positive metres on frequency_hz.\n\n"
    "Native units, no conversion at the boundary: alpha and beta are the four\n"
    "transmitted coefficients each, angles are degrees and t_gps_s is the GPS second\n"
    "of day. Out-of-range or non-finite input raises ValueError."};

}  // namespace

// The py::arg names bind to C++ parameters by position, not by name. Each list must repeat its
// function's parameter order, or a keyword call would deliver a value to the wrong parameter
// without an error.
void add_ionosphere_delay_functions(py::module_& module) {
    add_fast_function(module, &kKlobucharDef);
    add_function(module, "galileo_nequick_g_native", &galileo_native,
                 "galileo_nequick_g_native(ai0, ai1, ai2, lat_deg, lon_deg, el_deg, t_gal_s, day_of_year, "
                 "frequency_hz)\n--\n\n"
                 "Galileo compact NeQuick-G ionospheric group delay in positive metres on frequency_hz.\n\n"
                 "Native units, no conversion at the boundary: degrees, the Galileo second of day\n"
                 "and the fractional day of year. Out-of-range or non-finite input raises ValueError.",
                 py::arg("ai0"), py::arg("ai1"), py::arg("ai2"), py::arg("lat_deg"), py::arg("lon_deg"),
                 py::arg("el_deg"), py::arg("t_gal_s"), py::arg("day_of_year"), py::arg("frequency_hz"));
    // Longitude is listed before latitude here and in nequick_g_delay_m, matching full_input;
    // positional callers depend on that order.
    add_function(module, "nequick_g_stec_tecu", &stec_tecu,
                 "nequick_g_stec_tecu(ai0, ai1, ai2, month, utc_hours, station_lon_deg, station_lat_deg, "
                 "station_height_m, satellite_lon_deg, satellite_lat_deg, satellite_height_m)\n--\n\n"
                 "Slant total electron content in TECU from the NeQuick G electron density\n"
                 "integrated along the station-to-satellite ray.\n\n"
                 "Native units, no conversion at the boundary: degrees, metres, the UTC hour and\n"
                 "the month (1 to 12). Out-of-range or non-finite input raises ValueError.",
                 py::arg("ai0"), py::arg("ai1"), py::arg("ai2"), py::arg("month"), py::arg("utc_hours"),
                 py::arg("station_lon_deg"), py::arg("station_lat_deg"), py::arg("station_height_m"),
                 py::arg("satellite_lon_deg"), py::arg("satellite_lat_deg"), py::arg("satellite_height_m"));
    add_function(module, "nequick_g_delay_m", &delay_m,
                 "nequick_g_delay_m(ai0, ai1, ai2, month, utc_hours, station_lon_deg, station_lat_deg, "
                 "station_height_m, satellite_lon_deg, satellite_lat_deg, satellite_height_m, frequency_hz)\n--\n\n"
                 "NeQuick G ionospheric group delay in positive metres on frequency_hz, from the\n"
                 "slant TEC along the station-to-satellite ray.\n\n"
                 "Native units, no conversion at the boundary: degrees, metres, the UTC hour and\n"
                 "the month (1 to 12). Out-of-range or non-finite input raises ValueError.",
                 py::arg("ai0"), py::arg("ai1"), py::arg("ai2"), py::arg("month"), py::arg("utc_hours"),
                 py::arg("station_lon_deg"), py::arg("station_lat_deg"), py::arg("station_height_m"),
                 py::arg("satellite_lon_deg"), py::arg("satellite_lat_deg"), py::arg("satellite_height_m"),
                 py::arg("frequency_hz"));
    // The 0.0 default for height_m places the receiver on the WGS84 ellipsoid. It appears in both
    // the doc signature and the py::arg, and the two have to be changed together.
    add_function(module, "ionosphere_delay_klobuchar", &delay_klobuchar,
                 "ionosphere_delay_klobuchar(alpha, beta, lat_deg, lon_deg, azimuth_deg, elevation_deg, year, "
                 "month, day, hour, minute, second, frequency_hz, height_m=0.0)\n--\n\n"
                 "GPS broadcast (Klobuchar) ionospheric group delay in positive metres on frequency_hz,\n"
                 "at a civil UTC epoch.\n\n"
                 "Angles in degrees. Out-of-range or non-finite input raises ValueError.",
                 py::arg("alpha"), py::arg("beta"), py::arg("lat_deg"), py::arg("lon_deg"), py::arg("azimuth_deg"),
                 py::arg("elevation_deg"), py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"),
                 py::arg("minute"), py::arg("second"), py::arg("frequency_hz"), py::arg("height_m") = 0.0);
    add_function(module, "ionosphere_delay_nequick", &delay_nequick,
                 "ionosphere_delay_nequick(ai0, ai1, ai2, lat_deg, lon_deg, azimuth_deg, elevation_deg, year, "
                 "month, day, hour, minute, second, frequency_hz, height_m=0.0)\n--\n\n"
                 "Galileo compact NeQuick-G ionospheric group delay in positive metres on frequency_hz,\n"
                 "at a civil UTC epoch.\n\n"
                 "Angles in degrees. Out-of-range or non-finite input raises ValueError.",
                 py::arg("ai0"), py::arg("ai1"), py::arg("ai2"), py::arg("lat_deg"), py::arg("lon_deg"),
                 py::arg("azimuth_deg"), py::arg("elevation_deg"), py::arg("year"), py::arg("month"),
                 py::arg("day"), py::arg("hour"), py::arg("minute"), py::arg("second"), py::arg("frequency_hz"),
                 py::arg("height_m") = 0.0);
}

}  // namespace veldrian::bind
