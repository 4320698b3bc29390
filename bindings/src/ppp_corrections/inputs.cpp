/*
 * Builds the Python-facing input classes for the PPP correction precompute and turns them into the
 * core library's structs. Constructors take loosely typed Python objects, pass them through
 * argument helpers, and store the result in either a binding struct or a core struct directly.
 * Observations and antennas hold their satellite as text, which is parsed when epochs_to_core or
 * antenna_options_to_core builds the core form. For antennas that happens while the options object
 * is constructed, whereas for epochs it waits until someone converts them. Optional inputs use
 * None on the Python side and an empty std::optional or map on this side.
 */
#include "ppp_corrections/inputs.hpp"

#include <string>
#include <utility>

#include "bias/model.hpp"
#include "id/gnss_system.hpp"
#include "id/satellite_tokens.hpp"
#include "kit/args.hpp"
#include "kit/civil_args.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "tides/ocean_loading_blq.hpp"

namespace veldrian::bind::ppp {

namespace {

using veldrian_core::id::GnssSatelliteId;

// Turns the parser's empty result into a Python ValueError that quotes the token. It serves both
// the conversions to core structs and, as a callback, satellites_of_keys.
GnssSatelliteId parse_token(const std::string& token) {
    auto id = GnssSatelliteId::parse(token);
    if (!id) throw py::value_error("invalid satellite token: " + token);
    return *id;
}

// Accepts tuples and tuple subclasses; a list of the right length is still refused as a type
// error. A tuple of the wrong size is a ValueError instead, so callers can index up to length - 1
// without further checks.
py::tuple tuple_of_length(py::handle obj, std::size_t length) {
    if (!PyTuple_Check(obj.ptr())) throw type_conversion_error(obj, "PyTuple");
    // reinterpret_borrow does no type check of its own, so the PyTuple_Check above has to come
    // first. It takes a new reference and leaves the caller's untouched.
    auto tuple = py::reinterpret_borrow<py::tuple>(obj);
    if (tuple.size() != length) {
        throw py::value_error("expected tuple of length " + std::to_string(length) + ", but got tuple of length " +
                              std::to_string(tuple.size()));
    }
    return tuple;
}

// The bounds must match the target type, because the cast itself would wrap silently: 256 would
// become 0.
std::uint8_t to_u8(py::handle obj) { return static_cast<std::uint8_t>(to_int_in_range(obj, 0, 255)); }

// Reads (year, month, day, hour, minute, second) by position. The first five must be integers that
// fit their fields, while the second is a double and may carry a fraction.
core::CivilInstant civil_from_py(py::handle obj) {
    py::tuple t = tuple_of_length(obj, 6);
    core::CivilInstant c;
    c.year = static_cast<std::int32_t>(to_int_in_range(t[0], INT32_MIN, INT32_MAX));
    c.month = to_u8(t[1]);
    c.day = to_u8(t[2]);
    c.hour = to_u8(t[3]);
    c.minute = to_u8(t[4]);
    c.second = to_f64(t[5]);
    return c;
}

// civil_from_py has no idea which bound it is reading, so the argument name is supplied here,
// around the conversion.
std::optional<core::CivilInstant> bound_arg(py::handle obj, const char* name) {
    return arg_optional(obj, [&](py::handle h) { return arg_convert(name, [&] { return civil_from_py(h); }); });
}

// Collects one code pair per satellite system. A system listed twice is accepted and the later
// entry wins: a pair (A, B) followed by (C, D) for the same system leaves (C, D). The strings are
// moved out of the list entries, which are not read again.
std::map<veldrian_core::id::GnssSystem, core::CodePair> system_pairs(py::handle obj, const char* name) {
    std::map<veldrian_core::id::GnssSystem, core::CodePair> out;
    for (auto& e : arg_system_texts_list(obj, name)) {
        out.insert_or_assign(e.system, core::CodePair{std::move(e.first), std::move(e.second)});
    }
    return out;
}

// One row of the per-satellite list with its token still unparsed, so that the tokens can be
// handed over together as a group.
struct SatTexts {
    std::string token;
    std::string first;
    std::string second;
};

// Works in two passes: first each (token, first, second) tuple is read as text, then all tokens
// are resolved to satellite ids in one call. Unlike system_pairs, it is not meant to let a
// repeated key pick a winner.
std::map<GnssSatelliteId, core::CodePair> satellite_pairs(py::handle obj, const char* name) {
    const auto entries = arg_list<SatTexts>(obj, name, [](py::handle item) {
        py::tuple t = tuple_of_length(item, 3);
        return SatTexts{to_str(t[0]), to_str(t[1]), to_str(t[2])};
    });
    // Two entries of one satellite would leave the later one's pair in
    // place of the earlier's without a word.
    std::vector<std::string> tokens;
    tokens.reserve(entries.size());
    for (const auto& e : entries) tokens.push_back(e.token);
    // The loop below pairs satellites[i] with entries[i], so the ids must come back in token
    // order, one per token. It also counts on distinct ids, since emplace leaves an existing key's
    // value alone.
    const auto satellites = satellites_of_keys(tokens, name, parse_token);
    std::map<GnssSatelliteId, core::CodePair> out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out.emplace(satellites[i], core::CodePair{entries[i].first, entries[i].second});
    }
    return out;
}

// bias_set and defaults are required. For the other two, None skips the conversion and leaves the
// field as CodeBiasOptions initialises it.
core::CodeBiasOptions make_code_bias(py::object bias_set, py::object defaults, py::object per_sat,
                                     py::object clock_reference) {
    core::CodeBiasOptions o;
    // The explicit return type keeps the lambda returning a reference to the set held by the
    // Python object. A deduced type would drop the reference and copy the whole set at this step.
    o.bias_set = arg_convert("bias_set", [&]() -> const veldrian_core::bias::BiasSet& {
        return value_from_py<veldrian_core::bias::BiasSet>(bias_set, "BiasSet");
    });
    o.used_observables_default = system_pairs(defaults, "used_observables_default");
    if (!per_sat.is_none()) o.used_observables_per_sat = satellite_pairs(per_sat, "used_observables_per_sat");
    if (!clock_reference.is_none()) o.clock_reference = system_pairs(clock_reference, "clock_reference");
    return o;
}

core::SatelliteAntennaFrequency make_frequency(py::object label, py::object pco_m, py::object noazi_pcv_m) {
    core::SatelliteAntennaFrequency f;
    f.label = arg_str(label, "label");
    f.pco_m = marshal::fixed_array_from_any("pco_m", pco_m, false);
    // Each sample must be a tuple of exactly two numbers, nadir angle first and PCV second; the
    // order is the sole thing telling them apart.
    f.noazi_pcv_m = arg_list<core::NadirSample>(noazi_pcv_m, "noazi_pcv_m", [](py::handle item) {
        py::tuple t = tuple_of_length(item, 2);
        return core::NadirSample{to_f64(t[0]), to_f64(t[1])};
    });
    return f;
}

// class_name is the name the class has in Python, which can differ from T: Antenna is passed with
// "SatelliteAntenna" and Epoch with "PppCorrectionEpoch".
template <typename T>
std::vector<T> values_arg(py::handle obj, const char* name, const char* class_name) {
    return arg_list<T>(obj, name, [&](py::handle item) { return value_from_py<T>(item, class_name); });
}

// The satellite stays as text here, so a malformed token does not fail in this constructor but
// later, in antenna_options_to_core. The two validity bounds are independent, and either may be
// None.
Antenna make_antenna(py::object sat, py::object frequencies, py::object valid_from, py::object valid_until) {
    Antenna a;
    a.sat = arg_str(sat, "sat");
    a.frequencies = values_arg<core::SatelliteAntennaFrequency>(frequencies, "frequencies", "SatelliteAntennaFrequency");
    a.valid_from = bound_arg(valid_from, "valid_from");
    a.valid_until = bound_arg(valid_until, "valid_until");
    return a;
}

AntennaOptions make_antenna_options(py::object l1, py::object f1, py::object l2, py::object f2, py::object antennas) {
    AntennaOptions o;
    o.freq1_label = arg_str(l1, "freq1_label");
    o.freq1_hz = arg_f64(f1, "freq1_hz");
    o.freq2_label = arg_str(l2, "freq2_label");
    o.freq2_hz = arg_f64(f2, "freq2_hz");
    o.antennas = values_arg<Antenna>(antennas, "antennas", "SatelliteAntenna");
    return o;
}

// Arguments are converted in signature order, so the first bad one decides which error the caller
// sees. Antenna satellite tokens are the exception, being parsed last: if one is malformed and
// code_bias has the wrong type, the code_bias error is raised.
Options make_options(py::object solid, py::object windup, py::object antenna, py::object pole, py::object ocean,
                     py::object code_bias) {
    Options o;
    o.value.solid_earth_tide = arg_bool(solid, "solid_earth_tide");
    o.value.phase_windup = arg_bool(windup, "phase_windup");
    o.satellite_antenna = antenna_options_arg(antenna, "satellite_antenna");
    o.value.pole_tide = pole_tide_arg(pole, "pole_tide");
    if (!ocean.is_none()) {
        o.value.ocean_loading = arg_convert("ocean_loading", [&] { return ocean_loading_blq_from_py(ocean); });
    }
    o.value.code_bias = code_bias_arg(code_bias, "code_bias");
    // The antenna options are held twice: the binding form is what the Python getter returns, and
    // the core form goes into value with the other settings. Code that changes one must rebuild
    // the other.
    if (o.satellite_antenna) o.value.satellite_antenna = antenna_options_to_core(*o.satellite_antenna);
    return o;
}

// Gives lower-case words for __repr__, not Python's True and False.
const char* flag(bool present) { return present ? "true" : "false"; }

constexpr const char* kObservationDoc =
    "One satellite observation row (carrier frequencies) for the correction precompute.";
constexpr const char* kEpochDoc =
    "One receiver epoch: its civil date/time, the receive time as continuous\n"
    "seconds since J2000, and the visible-satellite frequency rows.";
constexpr const char* kFrequencyDoc =
    "Frequency-dependent satellite antenna calibration: a label, a body-frame PCO\n"
    "`[x, y, z]` (metres), and the nadir-angle no-azimuth PCV samples as\n"
    "`(nadir_deg, pcv_m)` pairs.";
constexpr const char* kAntennaDoc =
    "One satellite's antenna block, selected by PRN and an optional validity window\n"
    "(`valid_from`/`valid_until` as `(year, month, day, hour, minute, second)`).";
constexpr const char* kAntennaOptionsDoc =
    "Satellite-antenna correction options: the two carrier labels/frequencies the\n"
    "ionosphere-free combination uses, and the per-satellite antenna blocks.";
constexpr const char* kPoleDoc =
    "Solid-earth pole-tide options: the IERS polar motion of the date in\n"
    "arcseconds. Polar motion is not in the engine's embedded EOP table, so the\n"
    "caller supplies it (a single daily value is representative across a static arc).";

}  // namespace

// Yields the binding form, with satellite tokens still text; epochs_to_core is the step that
// parses them.
std::vector<Epoch> epochs_arg(py::handle obj, const char* name) {
    return values_arg<Epoch>(obj, name, "PppCorrectionEpoch");
}

// None is handled before value_from_py because it means "not configured" and is not an instance of
// the class. The result is still the binding form and needs antenna_options_to_core.
std::optional<AntennaOptions> antenna_options_arg(py::handle obj, const char* name) {
    if (obj.is_none()) return std::nullopt;
    return arg_convert(name, [&] { return value_from_py<AntennaOptions>(obj, "SatelliteAntennaOptions"); });
}

// PoleTideOptions is exposed to Python as the core struct itself, so no further conversion
// follows, unlike the antenna options. The same holds for code_bias_arg.
std::optional<core::PoleTideOptions> pole_tide_arg(py::handle obj, const char* name) {
    if (obj.is_none()) return std::nullopt;
    return arg_convert(name, [&] { return value_from_py<core::PoleTideOptions>(obj, "PoleTideOptions"); });
}

std::optional<core::CodeBiasOptions> code_bias_arg(py::handle obj, const char* name) {
    if (obj.is_none()) return std::nullopt;
    return arg_convert(name, [&] { return value_from_py<core::CodeBiasOptions>(obj, "PppCodeBiasOptions"); });
}

// Keeps epochs and observations in input order. A single unparseable token throws and discards
// everything converted so far, so the caller gets a full result or none.
std::vector<core::PppCorrectionEpoch> epochs_to_core(const std::vector<Epoch>& epochs) {
    std::vector<core::PppCorrectionEpoch> out;
    out.reserve(epochs.size());
    for (const auto& e : epochs) {
        core::PppCorrectionEpoch c;
        c.year = e.year;
        c.month = e.month;
        c.day = e.day;
        c.hour = e.hour;
        c.minute = e.minute;
        c.second = e.second;
        c.t_rx_j2000_s = e.t_rx_j2000_s;
        c.observations.reserve(e.observations.size());
        for (const auto& o : e.observations) {
            // The braces fill the core struct by position. Keep this order in step with its
            // fields: swapping the two frequencies would still compile.
            c.observations.push_back({parse_token(o.sat), o.freq1_hz, o.freq2_hz, o.glonass_channel});
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Just the satellite changes representation, from token to id; labels, frequencies, calibrations
// and validity bounds are copied as they are. The source is left intact because Options keeps it
// for its getter.
core::SatelliteAntennaOptions antenna_options_to_core(const AntennaOptions& o) {
    core::SatelliteAntennaOptions out;
    out.freq1_label = o.freq1_label;
    out.freq1_hz = o.freq1_hz;
    out.freq2_label = o.freq2_label;
    out.freq2_hz = o.freq2_hz;
    out.antennas.reserve(o.antennas.size());
    for (const auto& a : o.antennas) {
        // Also positional: the two validity bounds share a type, so exchanging them would go
        // unnoticed by the compiler.
        out.antennas.push_back({parse_token(a.sat), a.frequencies, a.valid_from, a.valid_until});
    }
    return out;
}

// Constructor parameters are plain py::object so that conversion and its errors belong to the
// argument helpers, not to pybind11's overload matching. The "\n--\n\n" docstrings follow
// CPython's text-signature form; the defaults in them are mere text and must be kept equal to the
// py::arg defaults by hand.
void add_input_classes(py::module_& module) {
    auto observation = add_class<Observation>(module, "PppCorrectionObservation", kObservationDoc);
    observation.def(py::init([](py::object sat, py::object f1, py::object f2, py::object channel) {
                        Observation o;
                        o.sat = arg_str(sat, "sat");
                        o.freq1_hz = arg_f64(f1, "freq1_hz");
                        o.freq2_hz = arg_f64(f2, "freq2_hz");
                        // None leaves the channel empty, which stays distinct from channel 0. The
                        // limits are those of int8_t; without them the cast would turn 200 into
                        // -56.
                        o.glonass_channel = arg_optional(channel, [](py::handle h) {
                            return static_cast<std::int8_t>(
                                arg_convert("glonass_channel", [&] { return to_int_in_range(h, -128, 127); }));
                        });
                        return o;
                    }),
                    "__init__(self, sat, freq1_hz, freq2_hz, glonass_channel=None)\n--\n\n", py::arg("sat"),
                    py::arg("freq1_hz"), py::arg("freq2_hz"), py::arg("glonass_channel") = py::none());

    auto epoch = add_class<Epoch>(module, "PppCorrectionEpoch", kEpochDoc);
    epoch.def(py::init([](py::object year, py::object month, py::object day, py::object hour, py::object minute,
                          py::object second, py::object t_rx, py::object observations) {
                  Epoch e;
                  e.year = arg_i32(year, "year");
                  e.month = arg_u8(month, "month");
                  e.day = arg_u8(day, "day");
                  e.hour = arg_u8(hour, "hour");
                  e.minute = arg_u8(minute, "minute");
                  e.second = arg_f64(second, "second");
                  // Needs year, month and day together, after each has been converted. Month 2 and
                  // day 30 both fit a byte, so the single-field conversions cannot refuse that
                  // date.
                  require_civil_date(e.year, e.month, e.day);
                  // Taken from the caller as given, not derived from the civil fields above.
                  e.t_rx_j2000_s = arg_f64(t_rx, "t_rx_j2000_s");
                  e.observations = values_arg<Observation>(observations, "observations", "PppCorrectionObservation");
                  return e;
              }),
              "__init__(self, year, month, day, hour, minute, second, t_rx_j2000_s, observations)\n--\n\n",
              py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"),
              py::arg("second"), py::arg("t_rx_j2000_s"), py::arg("observations"));

    auto bias = add_class<core::CodeBiasOptions>(module, "PppCodeBiasOptions", nullptr);
    bias.def(py::init(&make_code_bias),
             "__init__(self, bias_set, used_observables_default, used_observables_per_sat=None, "
             "clock_reference=None)\n--\n\n",
             py::arg("bias_set"), py::arg("used_observables_default"), py::arg("used_observables_per_sat") = py::none(),
             py::arg("clock_reference") = py::none());
    // Counts distinct systems after system_pairs has merged repeats, so two entries for one system
    // count as 1.
    bias.def_property_readonly("default_system_count",
                               [](const core::CodeBiasOptions& o) { return o.used_observables_default.size(); });

    auto frequency = add_class<core::SatelliteAntennaFrequency>(module, "SatelliteAntennaFrequency", kFrequencyDoc);
    frequency.def(py::init(&make_frequency), "__init__(self, label, pco_m, noazi_pcv_m)\n--\n\n", py::arg("label"),
                  py::arg("pco_m"), py::arg("noazi_pcv_m"));

    // This Python name is repeated as text in make_antenna_options, so a rename has to touch both
    // places. The same goes for the other classes looked up through values_arg or value_from_py.
    auto antenna = add_class<Antenna>(module, "SatelliteAntenna", kAntennaDoc);
    antenna.def(py::init(&make_antenna), "__init__(self, sat, frequencies, valid_from=None, valid_until=None)\n--\n\n",
                py::arg("sat"), py::arg("frequencies"), py::arg("valid_from") = py::none(),
                py::arg("valid_until") = py::none());

    auto options = add_class<AntennaOptions>(module, "SatelliteAntennaOptions", kAntennaOptionsDoc);
    options.def(py::init(&make_antenna_options),
                "__init__(self, freq1_label, freq1_hz, freq2_label, freq2_hz, antennas)\n--\n\n",
                py::arg("freq1_label"), py::arg("freq1_hz"), py::arg("freq2_label"), py::arg("freq2_hz"),
                py::arg("antennas"));

    auto pole = add_class<core::PoleTideOptions>(module, "PoleTideOptions", kPoleDoc);
    pole.def(py::init([](py::object xp, py::object yp) {
                 // Braced initialisation evaluates left to right, so if both values are bad the
                 // error concerns xp_arcsec.
                 return core::PoleTideOptions{arg_f64(xp, "xp_arcsec"), arg_f64(yp, "yp_arcsec")};
             }),
             "__init__(self, xp_arcsec, yp_arcsec)\n--\n\n", py::arg("xp_arcsec"), py::arg("yp_arcsec"));
}

// Exposes Options with read-only properties, which keeps its two antenna forms in step once
// constructed. The getters for antenna, pole tide and code bias cast to classes registered in
// add_input_classes, so those must exist before such a getter is used; the constructor's defaults
// do not depend on them.
void add_options_class(py::module_& module) {
    auto cls = add_class<Options>(module, "PppCorrectionsOptions",
                                  "Precompute switches and options for static PPP range corrections.");
    cls.def(py::init(&make_options),
            "__init__(self, solid_earth_tide=False, phase_windup=False, satellite_antenna=None, pole_tide=None, "
            "ocean_loading=None, code_bias=None)\n--\n\n",
            py::arg("solid_earth_tide") = py::bool_(false), py::arg("phase_windup") = py::bool_(false),
            py::arg("satellite_antenna") = py::none(), py::arg("pole_tide") = py::none(),
            py::arg("ocean_loading") = py::none(), py::arg("code_bias") = py::none());
    cls.def_property_readonly("solid_earth_tide", [](const Options& o) { return o.value.solid_earth_tide; });
    cls.def_property_readonly("phase_windup", [](const Options& o) { return o.value.phase_windup; });
    // Reads the binding form rather than o.value, since that is the type registered with Python.
    // The cast copies it, so the returned object is separate from the one stored here.
    cls.def_property_readonly("satellite_antenna", [](const Options& o) -> py::object {
        if (!o.satellite_antenna) return py::none();
        return py::cast(*o.satellite_antenna);
    });
    cls.def_property_readonly("pole_tide", [](const Options& o) -> py::object {
        if (!o.value.pole_tide) return py::none();
        return py::cast(*o.value.pole_tide);
    });
    // The Python value is rebuilt from the stored core data on each access, so it is not the
    // object the caller passed in.
    cls.def_property_readonly("ocean_loading", [](const Options& o) -> py::object {
        if (!o.value.ocean_loading) return py::none();
        return ocean_loading_blq_to_py(*o.value.ocean_loading);
    });
    cls.def_property_readonly("code_bias", [](const Options& o) -> py::object {
        if (!o.value.code_bias) return py::none();
        return py::cast(*o.value.code_bias);
    });
    // Optional parts are shown by presence, not content: with pole tide alone configured the text
    // has pole_tide=true and false for the other five.
    cls.def("__repr__", [](const Options& o) {
        const auto& v = o.value;
        // Starting from a std::string is what makes the chain of + work, as two C string pointers
        // cannot be added.
        return std::string("PppCorrectionsOptions(solid_earth_tide=") + flag(v.solid_earth_tide) +
               ", phase_windup=" + flag(v.phase_windup) + ", satellite_antenna=" + flag(o.satellite_antenna.has_value()) +
               ", pole_tide=" + flag(v.pole_tide.has_value()) + ", ocean_loading=" + flag(v.ocean_loading.has_value()) +
               ", code_bias=" + flag(v.code_bias.has_value()) + ")";
    });
}

}  // namespace veldrian::bind::ppp
