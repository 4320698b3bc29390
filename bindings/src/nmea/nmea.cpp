// The `nmea` binding module: NMEA sentences, GGA records and logs read from
// text, the GGA writer, and the registration of the epoch classes. Every
// object owns a copy of its core value; properties build new Python values.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "astro/frames/frame.hpp"
#include "format/format_diagnostics.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "nmea/nmea.hpp"
#include "nmea/write.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace nf = veldrian_core::nmea::fields;
namespace ns = veldrian_core::nmea::sentence;

// Reads NMEA text into Python objects and writes GGA sentences from Python numbers. The parse
// functions convert their argument, run the core parser, then either raise ValueError from its
// error or move the result into a bound class, whose properties convert parts of it anew on
// access. A log leads to sentences and, through group_epochs, to epoch snapshots; a sentence leads
// to its GGA record. Writing goes the other way, from degrees and seconds through checked core
// values to text. Nothing here keeps state between calls.
constexpr double kDegToRad = 0.017453292519943295;

// Being noreturn, it lets callers test for an error, call this, and then use the result without an
// else branch.
[[noreturn]] void raise_nmea(const nf::NmeaError& error) { throw py::value_error(error.display()); }

template <typename T>
py::object opt(const std::optional<T>& value) {
    // A present 0 is returned as 0; only a field that is missing from the record reads as None.
    if (!value) return py::none();
    return py::cast(*value);
}

py::object opt_degrees(const std::optional<nf::NmeaCoordinate>& c) {
    if (!c) return py::none();
    return py::float_(c->to_degrees());
}

std::string talker_text(const nf::NmeaTalker& talker) {
    auto code = talker.code();
    if (!code) return "??";
    return std::string(code->data(), 2);
}

// ------------------------------------------------------------------ classes

void add_gga_class(py::module_& m) {
    using T = ns::Gga;
    auto cls = add_class<T>(m, "NmeaGga", "");
    no_constructor(cls);
    cls.def_property_readonly("time", [](const T& g) { return nmea_time_to_py(g.time); });
    cls.def_property_readonly("lat_deg", [](const T& g) { return opt_degrees(g.latitude); });
    cls.def_property_readonly("lon_deg", [](const T& g) { return opt_degrees(g.longitude); });
    // The quality leaves as its integer code, the form in which write_gga takes fix_quality.
    cls.def_property_readonly("quality", [](const T& g) -> py::object {
        if (!g.quality) return py::none();
        return py::int_(g.quality->code);
    });
    cls.def_property_readonly("satellites_used", [](const T& g) { return opt(g.satellites_used); });
    cls.def_property_readonly("hdop", [](const T& g) { return opt(g.hdop); });
    cls.def_property_readonly("altitude_msl_m", [](const T& g) { return opt(g.altitude_msl_m); });
    cls.def_property_readonly("geoid_separation_m", [](const T& g) { return opt(g.geoid_separation_m); });
    cls.def_property_readonly("differential_age_s", [](const T& g) { return opt(g.differential_age_s); });
    cls.def_property_readonly("differential_station_id", [](const T& g) { return opt(g.differential_station_id); });
    cls.def("__repr__", [](const T& g) {
        auto degrees = [](const std::optional<nf::NmeaCoordinate>& c) {
            return debug_optional(c ? std::optional<double>(c->to_degrees()) : std::nullopt, debug_float);
        };
        return Repr("NmeaGga")
            .field("lat_deg", degrees(g.latitude))
            .field("lon_deg", degrees(g.longitude))
            .field("quality", debug_optional(g.quality, [](nf::GgaQuality q) { return plain(q.code); }))
            .str();
    });
}

void add_sentence_class(py::module_& m) {
    using T = ns::NmeaSentence;
    auto cls = add_class<T>(m, "NmeaSentence", "");
    no_constructor(cls);
    cls.def_property_readonly("talker", [](const T& s) { return talker_text(s.talker); });
    cls.def_property_readonly("kind", [](const T& s) { return std::string(s.kind()); });
    cls.def_property_readonly("gga", [](const T& s) -> py::object {
        // The body is a variant and this property answers for its GGA case alone; for any other
        // case it is None, while talker and kind still answer.
        if (const auto* gga = std::get_if<ns::Gga>(&s.body)) return nmea_gga_to_py(*gga);
        return py::none();
    });
    cls.def("__repr__", [](const T& s) {
        return Repr("NmeaSentence")
            .field("talker", debug_text(talker_text(s.talker)))
            .field("kind", debug_text(s.kind()))
            .str();
    });
}

void add_log_class(py::module_& m) {
    using T = ns::NmeaLog;
    auto cls = add_class<T>(m, "NmeaLog", "");
    no_constructor(cls);
    cls.def_property_readonly("sentences", [](const T& log) { return owned_copies(log.sentences); });
    cls.def_property_readonly("diagnostics",
                              [](const T& log) { return format_diagnostics_to_py(log.diagnostics); });
    // Grouping runs over the log again on each call and returns new snapshots, so a caller that
    // needs them twice should keep the result. NmeaAccumulator gives the same snapshot class when
    // the bytes arrive in pieces.
    cls.def(
        "group_epochs",
        [](const T& log) { return owned_copies(veldrian_core::nmea::group_epochs(log)); },
        "group_epochs($self)\n--\n\n");
    cls.def("__repr__", [](const T& log) { return Repr("NmeaLog").field("sentences", plain(log.sentences.size())).str(); });
}

// ------------------------------------------------------------------ functions

py::object parse_nmea(py::object data) {
    require_argument(data, "data");
    // The lambda below runs without the interpreter lock, so the input must be a C++ string by
    // then and not a view into a Python object.
    const std::string bytes = arg_bytes(data, "data");
    // A long log takes seconds to read: without the interpreter lock, and
    // Ctrl-C stops it.
    auto log = interruptible_without_gil([&] { return ns::parse_nmea(bytes); });
    // Tested outside the lambda, because building the Python exception or the result object needs
    // the interpreter lock.
    if (!log) raise_nmea(log.error());
    return py::cast(std::move(*log), py::return_value_policy::move);
}

py::object parse_nmea_sentence(py::object line) {
    require_argument(line, "line");
    const std::string text = arg_str(line, "line");
    auto read = ns::parse_sentence(text);
    if (!read) raise_nmea(read.error());
    return py::cast(std::move(read->first), py::return_value_policy::move);
}

// The talker of a text of exactly two bytes, read as an address's talker;
// any other length writes "??".
nf::NmeaTalker talker_arg(const std::string& text) {
    if (text.size() != 2) return nf::NmeaTalker::of_other('?', '?');
    return nf::NmeaTalker::read(text[0], text[1]);
}

std::string write_gga(py::object lat_deg, py::object lon_deg, py::object height_m, py::object utc_seconds_of_day,
                      py::object fix_quality, py::object num_satellites, py::object hdop, py::object talker) {
    // The four required arguments are tested together before any is converted, so a call that
    // lacks lon_deg is told so even if its lat_deg has the wrong type.
    require_argument(lat_deg, "lat_deg");
    require_argument(lon_deg, "lon_deg");
    require_argument(height_m, "height_m");
    require_argument(utc_seconds_of_day, "utc_seconds_of_day");
    const double lat = arg_f64(lat_deg, "lat_deg");
    const double lon = arg_f64(lon_deg, "lon_deg");
    const double height = arg_f64(height_m, "height_m");
    const double seconds = arg_f64(utc_seconds_of_day, "utc_seconds_of_day");
    const std::uint8_t quality = arg_u8(fix_quality, "fix_quality");
    const std::uint8_t satellites = arg_u8(num_satellites, "num_satellites");
    const double hdop_value = arg_f64(hdop, "hdop");
    const std::string talker_text = arg_str(talker, "talker");

    // Callers give degrees and the core takes radians: 45.0 goes in as about 0.7854. The height is
    // passed on unscaled. The record needs both the checked position and the checked time, and the
    // text needs the record, so the first refusal raises ValueError and no text is returned.
    auto position = veldrian_core::frame::Wgs84Geodetic::try_from(lat * kDegToRad, lon * kDegToRad, height);
    if (!position) throw py::value_error(position.error().display());
    auto time = nf::NmeaTime::from_seconds_of_day_floor_centis(seconds);
    if (!time) raise_nmea(time.error());
    auto record = ns::Gga::vrs_position(*position, *time, nf::GgaQuality::from_code(quality), satellites, 7,
                                        hdop_value);
    if (!record) raise_nmea(record.error());
    auto text = veldrian_core::nmea::write::write_gga(talker_arg(talker_text), *record);
    if (!text) raise_nmea(text.error());
    return *text;
}

}  // namespace

// ------------------------------------------------------------------ shared


py::object nmea_gga_to_py(const ns::Gga& gga) { return py::cast(ns::Gga(gga), py::return_value_policy::move); }

py::object nmea_time_to_py(const std::optional<nf::NmeaTime>& time) {
    // The tuple carries nanoseconds, finer than the microseconds of Python's datetime.time, and is
    // used by GGA records and epoch snapshots alike.
    if (!time) return py::none();
    return py::make_tuple(time->hour, time->minute, time->second, time->nanosecond, time->decimals);
}

void register_nmea(py::module_& module) {
    // pybind11 looks a class up when a value is cast, so each class that these functions and
    // properties return must be registered before Python can call them.
    add_gga_class(module);
    add_sentence_class(module);
    add_nmea_snapshot_class(module);
    add_log_class(module);
    add_nmea_stream_classes(module);
    add_function(module, "parse_nmea_sentence", &parse_nmea_sentence, "parse_nmea_sentence(line)\n--\n\n",
                 py::arg("line") = required_argument());
    add_function(module, "parse_nmea", &parse_nmea, "parse_nmea(data)\n--\n\n", py::arg("data") = required_argument());
    // The star in the signature text and py::kw_only() mark the same spot: the first four
    // arguments may be positional, the rest must be named. The defaults stand both in the text and
    // in the py::arg calls, and have to change together.
    add_function(module, "write_gga", &write_gga,
                 "write_gga(lat_deg, lon_deg, height_m, utc_seconds_of_day, *, fix_quality=1, num_satellites=10, "
                 "hdop=1.0, talker=\"GP\")\n--\n\n",
                 py::arg("lat_deg") = required_argument(), py::arg("lon_deg") = required_argument(),
                 py::arg("height_m") = required_argument(), py::arg("utc_seconds_of_day") = required_argument(),
                 py::kw_only(), py::arg("fix_quality") = 1, py::arg("num_satellites") = 10, py::arg("hdop") = 1.0,
                 py::arg("talker") = "GP");
}

}  // namespace veldrian::bind
