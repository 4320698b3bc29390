// The PPP range-correction classes: receiver antenna calibration, fine
// satellite clocks, the indexed correction lookup and their bundle.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "error_conversion.hpp"
#include "id/satellite_tokens.hpp"
#include "kit/args.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "ppp/classes.hpp"
#include "ppp_corrections/inputs.hpp"
#include "ppp_corrections/value.hpp"

namespace veldrian::bind::ppp_py {

namespace {

using Pcv = ppp::PcvSample;
using Frequency = ppp::ReceiverAntennaFrequency;
using Antenna = ppp::ReceiverAntennaOptions;
using Clocks = ppp::SatelliteClockCorrections;
using Lookup = ppp::PppCorrectionLookup;
using Range = ppp::RangeCorrections;
using ppp::Vec3;

// A tuple keeps the vector immutable on the Python side; the table getters use it for each vector
// value.
py::tuple vec_tuple(const Vec3& v) { return py::make_tuple(v[0], v[1], v[2]); }

// Accepts a real dict or a subclass of it and refuses other mappings, since the callers iterate it
// directly as a py::dict. The borrow adds a reference without copying, so the callers walk the
// very dict that was passed in.
py::dict as_dict(py::handle obj, const char* name) {
    return arg_convert(name, [&] {
        if (!PyDict_Check(obj.ptr())) throw type_conversion_error(obj, "dict");
        return py::reinterpret_borrow<py::dict>(obj);
    });
}

// A table keyed by a non-negative epoch index.
std::map<std::uint64_t, Vec3> epoch_table(py::handle obj, const char* name) {
    // None and an empty dict both give an empty table. Whether the correction is required is told
    // by the separate `_enabled` flag, not by the table being empty.
    std::map<std::uint64_t, Vec3> out;
    if (obj.is_none()) return out;
    for (auto [key, value] : as_dict(obj, name)) {
        const std::uint64_t index = arg_u64(key, name);
        out[index] = vec3_arg(value, name);
    }
    return out;
}

// Entries of a satellite-keyed table as given, tokens still text; sorted by
// their text keys before the tokens are parsed.
template <typename Value>
struct TextEntry {
    // The token as the caller wrote it, spaces included. It is kept so that a refusal can quote
    // both spellings of one satellite.
    std::string token;
    std::uint64_t epoch = 0;
    // Stays empty for tables with two-part keys. keyed_once uses that to choose the wording of its
    // message.
    std::string ambiguity;
    Value value;
};

// Reads the keys and values of a satellite table without parsing the satellite token. With
// two-part keys, `("G07", 12)` gives the token `G07`, epoch 12 and an empty ambiguity; with
// `with_ambiguity` a third text part is required. None gives no entries. keyed_once does the
// parsing later, from the sorted result.
template <typename Value, typename Convert>
std::vector<TextEntry<Value>> sat_entries(py::handle obj, const char* name, bool with_ambiguity, Convert convert) {
    std::vector<TextEntry<Value>> out;
    if (obj.is_none()) return out;
    for (auto [key, value] : as_dict(obj, name)) {
        TextEntry<Value> e{};
        arg_convert(name, [&] {
            const std::size_t arity = with_ambiguity ? 3 : 2;
            // The tuple test comes first, so the length is taken of a tuple only. A list cannot be
            // a dict key, but a string can, and a three-character string must not pass for a
            // three-part key.
            if (!PyTuple_Check(key.ptr()) || py::len(key) != arity) {
                throw type_conversion_error(key, with_ambiguity ? "tuple[str, int, str]" : "tuple[str, int]");
            }
            py::tuple t = py::reinterpret_borrow<py::tuple>(key);
            // The type is tested before to_str so that a wrong part is reported as needing `str`,
            // with the offending object in the error.
            if (!PyUnicode_Check(t[0].ptr())) throw type_conversion_error(t[0], "str");
            e.token = to_str(t[0]);
            e.epoch = to_u64(t[1]);
            if (with_ambiguity) {
                if (!PyUnicode_Check(t[2].ptr())) throw type_conversion_error(t[2], "str");
                e.ambiguity = to_str(t[2]);
            }
            // The lambda fills `e` by reference, so its result carries no meaning and is dropped.
            return 0;
        });
        // Runs outside arg_convert because the converters passed in already carry the argument
        // name themselves.
        e.value = convert(value);
        out.push_back(std::move(e));
    }
    // Sorting makes the later work independent of the insertion order of the dict, so the same
    // input reports the same entry first. The order is that of text, not of satellite numbers:
    // `G10` comes before `G7`, because the character 1 sorts before 7. The final maps are ordered
    // by their parsed keys instead.
    std::ranges::sort(out, [](const auto& a, const auto& b) {
        return std::tie(a.token, a.epoch, a.ambiguity) < std::tie(b.token, b.epoch, b.ambiguity);
    });
    return out;
}

// Two keys naming one satellite at one epoch (" G7 " and "G07") cannot both
// be its value, and keeping the one whose text sorts last replaced the
// other without a word: they are refused, as every satellite-keyed input is.
template <typename Key, typename Value, typename KeyOf>
std::map<Key, Value> keyed_once(const std::vector<TextEntry<Value>>& entries, const char* name, KeyOf key_of) {
    std::map<Key, Value> out;
    // Remembers, for each key, the spelling that claimed it first. The views point into the tokens
    // of `entries`, which outlive this map, so no text is copied.
    std::map<Key, std::string_view> spelled;
    for (const auto& e : entries) {
        const Key key = key_of(satellite_token(e.token), e);
        // try_emplace leaves an existing element alone, so on a repeat `at->second` still holds
        // the earlier spelling. With `(" G7 ", 3)` and `("G07", 3)` the space sorts before the
        // letter, so `" G7 "` is entered first and the refusal is raised at `"G07"`, with both
        // spellings at hand.
        if (const auto [at, fresh] = spelled.try_emplace(key, e.token); !fresh) {
            // Completes the message with the rest of the key, such as ", epoch 3", plus the
            // ambiguity when there is one. An ambiguity id given as empty text takes the shorter
            // form too.
            const std::string where = e.ambiguity.empty()
                                          ? fmt::format(", epoch {}", e.epoch)
                                          : fmt::format(", epoch {}, ambiguity {}", e.epoch, debug_text(e.ambiguity));
            refuse_one_satellite_twice(name, at->second, e.token, satellite_token(e.token), where);
        }
        out.emplace(key, e.value);
    }
    return out;
}

using veldrian_core::id::GnssSatelliteId;

// For tables with one value per satellite and epoch. The ambiguity is not part of the key, and
// sat_entries has left it empty for these tables.
template <typename Value>
std::map<ppp::SatEpochKey, Value> sat_table(const std::vector<TextEntry<Value>>& entries, const char* name) {
    return keyed_once<ppp::SatEpochKey>(entries, name, [](GnssSatelliteId sat, const auto& e) {
        return ppp::SatEpochKey{sat, e.epoch};
    });
}

// For the SSR tables, where the ambiguity id belongs to the key. One satellite may thus have
// several values at one epoch, as long as their ambiguity ids differ.
std::map<ppp::SatEpochAmbiguityKey, double> sat_ambiguity_table(const std::vector<TextEntry<double>>& entries,
                                                                const char* name) {
    return keyed_once<ppp::SatEpochAmbiguityKey>(entries, name, [](GnssSatelliteId sat, const auto& e) {
        return ppp::SatEpochAmbiguityKey{sat, e.epoch, ppp::AmbiguityId(e.ambiguity)};
    });
}

// Builds the lookup in three stages: the shape and values of all the tables, then the flags, then
// the satellite tokens. An error from an earlier stage wins, so a malformed `phase_bias_m` key or
// a refused flag is reported before an unparsable token in `windup_m`. Moving a sat_table call up
// would change which error a caller sees.
Lookup make_lookup(py::object tide, py::object pole, py::object ocean, py::object windup, py::object pcv,
                   py::object code_bias, py::object pco, py::object ssr_code, py::object phase_bias, py::object f_tide,
                   py::object f_pole, py::object f_ocean, py::object f_windup, py::object f_antenna,
                   py::object f_code, py::object f_ssr_code, py::object f_phase) {
    Lookup l;
    l.tide = epoch_table(tide, "tide");
    l.pole_tide = epoch_table(pole, "pole_tide");
    l.ocean_loading = epoch_table(ocean, "ocean_loading");
    // Makes a converter bound to an argument name, so that a bad value is reported under the table
    // it sits in. The name is captured as a pointer, which holds because the callers pass string
    // literals.
    const auto scalar = [](const char* name) { return [name](py::handle h) { return arg_f64(h, name); }; };
    const auto w = sat_entries<double>(windup, "windup_m", false, scalar("windup_m"));
    const auto p = sat_entries<double>(pcv, "sat_pcv_m", false, scalar("sat_pcv_m"));
    const auto c = sat_entries<double>(code_bias, "code_bias_m", false, scalar("code_bias_m"));
    // The one satellite table with vector values; it has its own converter, and sat_dict later
    // returns these values as tuples.
    const auto o = sat_entries<Vec3>(pco, "sat_pco_ecef", false,
                                     [](py::handle h) { return vec3_arg(h, "sat_pco_ecef"); });
    // The `true` asks for three-part keys. It must agree with the use of sat_ambiguity_table
    // below, because a table read with two-part keys would have an empty ambiguity in each key.
    const auto s = sat_entries<double>(ssr_code, "ssr_code_bias_m", true, scalar("ssr_code_bias_m"));
    const auto b = sat_entries<double>(phase_bias, "phase_bias_m", true, scalar("phase_bias_m"));
    // The flags are taken as given and not derived from the tables. A filled `tide` with
    // `tide_enabled=False` is stored with the flag off, and an enabled flag with an empty table is
    // stored as well.
    l.tide_enabled = arg_bool(f_tide, "tide_enabled");
    l.pole_tide_enabled = arg_bool(f_pole, "pole_tide_enabled");
    l.ocean_loading_enabled = arg_bool(f_ocean, "ocean_loading_enabled");
    l.windup_enabled = arg_bool(f_windup, "windup_enabled");
    l.satellite_antenna_enabled = arg_bool(f_antenna, "satellite_antenna_enabled");
    l.code_bias_enabled = arg_bool(f_code, "code_bias_enabled");
    l.ssr_code_bias_enabled = arg_bool(f_ssr_code, "ssr_code_bias_enabled");
    l.phase_bias_enabled = arg_bool(f_phase, "phase_bias_enabled");
    // The last stage, where tokens are parsed and two spellings of one satellite are refused. The
    // name is passed again because the entries do not carry it.
    l.windup_m = sat_table(w, "windup_m");
    l.sat_pcv_m = sat_table(p, "sat_pcv_m");
    l.code_bias_m = sat_table(c, "code_bias_m");
    l.sat_pco_ecef = sat_table(o, "sat_pco_ecef");
    l.ssr_code_bias_m = sat_ambiguity_table(s, "ssr_code_bias_m");
    l.phase_bias_m = sat_ambiguity_table(b, "phase_bias_m");
    return l;
}

// Builds a new dict at each read, so edits to it do not reach the lookup. The keys follow the
// ascending order of the epoch index, not the order in which the caller gave them.
template <typename Map>
py::dict epoch_dict(const Map& table) {
    py::dict d;
    for (const auto& [k, v] : table) d[py::int_(k)] = vec_tuple(v);
    return d;
}

// The token in each key is made from the parsed satellite, not from the text the caller gave, so a
// spelling with spaces is not returned as it was written.
template <typename Value>
py::dict sat_dict(const std::map<ppp::SatEpochKey, Value>& table) {
    py::dict d;
    for (const auto& [k, v] : table) {
        py::object value;
        // Decided at compile time, since a vector cannot be turned into a py::float_ nor a scalar
        // into a tuple; each instantiation compiles just its own branch.
        if constexpr (std::is_same_v<Value, Vec3>) {
            value = vec_tuple(v);
        } else {
            value = py::float_(v);
        }
        d[py::make_tuple(k.first.token(), py::int_(k.second))] = value;
    }
    return d;
}

// Mirrors the three-part input keys, so the dict can be passed back as the matching constructor
// argument. The key here is read with std::get, unlike the pair used by sat_dict.
py::dict sat_ambiguity_dict(const std::map<ppp::SatEpochAmbiguityKey, double>& table) {
    py::dict d;
    for (const auto& [k, v] : table) {
        d[py::make_tuple(std::get<0>(k).token(), py::int_(std::get<1>(k)), utf8_str(std::get<2>(k).text))] = v;
    }
    return d;
}

// Sets the relativity flag itself, so the result does not hang on the default of that member. The
// other parts keep the values that a new Range starts with.
Range no_corrections() {
    Range r;
    r.sat_clock_relativity = false;
    return r;
}

// The signature is text and is not generated from the binding. Names, order and defaults must be
// kept in step by hand with the py::arg list in add_correction_classes and with the parameters of
// make_lookup.
constexpr const char* kLookupSignature =
    "PppCorrectionLookup(tide=None, pole_tide=None, ocean_loading=None, windup_m=None, sat_pcv_m=None, "
    "code_bias_m=None, sat_pco_ecef=None, ssr_code_bias_m=None, phase_bias_m=None, tide_enabled=False, "
    "pole_tide_enabled=False, ocean_loading_enabled=False, windup_enabled=False, satellite_antenna_enabled=False, "
    "code_bias_enabled=False, ssr_code_bias_enabled=False, phase_bias_enabled=False)\n--\n\n"
    "Indexed static PPP correction lookup tables.";

// Registers the three levels of an antenna calibration: options hold frequencies, and frequencies
// hold PCV samples. The upper constructors take objects of the lower classes, so Python code
// builds them from the bottom up.
void add_antenna_classes(py::module_& m) {
    auto pcv = add_class<Pcv>(m, "PppPcvSample",
                              "PppPcvSample(zenith_deg, value_m, azimuth_deg=None)\n--\n\nOne ANTEX PCV sample.");
    // The parameters are plain py::object so that the arg_ helpers do the conversion and can name
    // the argument in an error, instead of pybind11 rejecting the whole call. The docstring passed
    // below lives in a temporary, which is enough because pybind11 copies it while registering.
    pcv.def(py::init([](py::object zenith, py::object value, py::object azimuth) {
                Pcv s;
                s.zenith_deg = arg_f64(zenith, "zenith_deg");
                s.value_m = arg_f64(value, "value_m");
                // None leaves the optional empty, which marks a sample without azimuth. It is not
                // the same as 0.0, which is a real direction.
                if (!azimuth.is_none()) s.azimuth_deg = arg_f64(azimuth, "azimuth_deg");
                return s;
            }),
            py::arg("zenith_deg"), py::arg("value_m"), py::arg("azimuth_deg") = py::none(), init_doc(pcv).c_str());
    pcv.def_property_readonly("zenith_deg", [](const Pcv& s) { return s.zenith_deg; }, "Zenith angle in degrees.")
        .def_property_readonly("value_m", [](const Pcv& s) { return s.value_m; }, "Receiver PCV correction in meters.")
        .def_property_readonly(
            "azimuth_deg",
            [](const Pcv& s) { return s.azimuth_deg ? py::object(py::float_(*s.azimuth_deg)) : py::object(py::none()); },
            "Azimuth angle in degrees, or None for a no-azimuth sample.");
    pcv.def("__repr__", [](const Pcv& s) {
        return fmt::format("PppPcvSample(zenith_deg={}, value_m={}, azimuth_deg={})", debug_float(s.zenith_deg),
                           debug_float(s.value_m), debug_optional(s.azimuth_deg, debug_float));
    });

    auto freq = add_class<Frequency>(m, "PppReceiverAntennaFrequency",
                                     "PppReceiverAntennaFrequency(label, pco_m, pcv_samples)\n--\n\n"
                                     "Receiver antenna calibration at one frequency.");
    freq.def(py::init([](py::object label, py::object pco, py::object samples) {
                 // Each item has to be a PppPcvSample already; tuples of numbers are not the
                 // expected form. The samples are stored in the order given, and the constructor
                 // neither sorts them nor compares their angles.
                 Frequency f;
                 f.label = arg_str(label, "label");
                 f.pco_m = vec3_arg(pco, "pco_m");
                 f.pcv_samples = arg_list<Pcv>(samples, "pcv_samples",
                                               [](py::handle h) { return value_from_py<Pcv>(h, "PppPcvSample"); });
                 return f;
             }),
             py::arg("label"), py::arg("pco_m"), py::arg("pcv_samples"), init_doc(freq).c_str());
    freq.def_property_readonly(
            "label", [](const Frequency& f) { return utf8_str(f.label); },
            "Frequency label searched by the configured signal selectors.")
        .def_property_readonly(
            "pco_m",
            [](const Frequency& f) {
                py::list l;
                for (double v : f.pco_m) l.append(v);
                return l;
            },
            "Receiver phase-center offset in local north/east/up meters.")
        .def_property_readonly(
            "pcv_samples",
            [](const Frequency& f) {
                // The samples are copied into a new list, so appending to it or replacing an item
                // does not alter the calibration.
                py::list l;
                for (const Pcv& s : f.pcv_samples) l.append(py::cast(s));
                return l;
            },
            "ANTEX PCV samples.");
    // Prints the offset in full but just the number of samples, which keeps the text short for a
    // dense grid.
    freq.def("__repr__", [](const Frequency& f) {
        return fmt::format("PppReceiverAntennaFrequency(label={}, pco_m=[{}, {}, {}], pcv_samples={})",
                           debug_text(f.label), debug_float(f.pco_m[0]), debug_float(f.pco_m[1]),
                           debug_float(f.pco_m[2]), f.pcv_samples.size());
    });

    auto antenna = add_class<Antenna>(m, "PppReceiverAntennaOptions",
                                      "PppReceiverAntennaOptions(freq1_label, freq1_hz, freq2_label, freq2_hz, "
                                      "frequencies)\n--\n\nReceiver antenna correction options.");
    // The labels are stored as given and are not matched against `frequencies` here, so an object
    // can be built whose label selects no record. The conversions run in the order of the
    // parameters, and the first failure is the one raised.
    antenna.def(py::init([](py::object l1, py::object f1, py::object l2, py::object f2, py::object frequencies) {
                    Antenna a;
                    a.freq1_label = arg_str(l1, "freq1_label");
                    a.freq1_hz = arg_f64(f1, "freq1_hz");
                    a.freq2_label = arg_str(l2, "freq2_label");
                    a.freq2_hz = arg_f64(f2, "freq2_hz");
                    a.frequencies = arg_list<Frequency>(frequencies, "frequencies", [](py::handle h) {
                        return value_from_py<Frequency>(h, "PppReceiverAntennaFrequency");
                    });
                    return a;
                }),
                py::arg("freq1_label"), py::arg("freq1_hz"), py::arg("freq2_label"), py::arg("freq2_hz"),
                py::arg("frequencies"), init_doc(antenna).c_str());
    antenna
        .def_property_readonly(
            "freq1_label", [](const Antenna& a) { return utf8_str(a.freq1_label); },
            "Label selecting the first receiver-frequency calibration record.")
        .def_property_readonly(
            "freq2_label", [](const Antenna& a) { return utf8_str(a.freq2_label); },
            "Label selecting the second receiver-frequency calibration record.")
        .def_property_readonly("freq1_hz", [](const Antenna& a) { return a.freq1_hz; }, "First carrier frequency in hertz.")
        .def_property_readonly("freq2_hz", [](const Antenna& a) { return a.freq2_hz; }, "Second carrier frequency in hertz.")
        .def_property_readonly(
            "frequencies",
            [](const Antenna& a) {
                py::list l;
                for (const Frequency& f : a.frequencies) l.append(py::cast(f));
                return l;
            },
            "Frequency calibration records.");
    antenna.def("__repr__", [](const Antenna& a) {
        return fmt::format("PppReceiverAntennaOptions(freq1_label={}, freq1_hz={}, freq2_label={}, freq2_hz={}, "
                           "frequencies={})",
                           debug_text(a.freq1_label), debug_float(a.freq1_hz), debug_text(a.freq2_label),
                           debug_float(a.freq2_hz), a.frequencies.size());
    });
}

// Walks the dict twice: first to collect all tokens, so that they are checked together, then to
// convert the samples. An unparsable or repeated satellite is therefore reported before any
// malformed sample.
Clocks make_clocks(py::object series) {
    const py::dict table = as_dict(series, "series");
    std::vector<std::string> tokens;
    for (auto [key, value] : table) tokens.push_back(to_str(key));
    // " G7 " beside "G07" would leave one of the two series in place of the
    // other, whichever the dictionary gave last.
    const auto satellites = satellites_of_keys(tokens, "series", satellite_token);
    Clocks c;
    // Links the second walk to the first: `satellites[k]` belongs to the k-th key. This holds
    // because a dict that is not changed in between yields its items in the same order both times.
    std::size_t k = 0;
    for (auto [key, value] : table) {
        const auto satellite = satellites[k++];
        c.series[satellite] = arg_list<ppp::ClockSample>(value, "series", [](py::handle item) {
            // A string is a sequence too, so `"12"` would pass the length test below as a pair of
            // characters. Refusing it first gives an error about the type, not about a number.
            if (PyUnicode_Check(item.ptr())) throw py::type_error("Can't extract `str` to `Vec`");
            py::sequence pair = py::reinterpret_borrow<py::sequence>(item);
            // A list or a tuple of two items is accepted. Three items give "expected a pair, got 3
            // items".
            if (py::len(pair) != 2) throw py::type_error(fmt::format("expected a pair, got {} items", py::len(pair)));
            // The first item is the epoch in seconds and the second the clock bias in seconds, the
            // same order in which the `series` property returns them.
            return ppp::ClockSample{to_f64(pair[0]), to_f64(pair[1])};
        });
    }
    return c;
}

}  // namespace

// The entry point for the correction classes. The bundle at the end takes the other classes as
// arguments, so Python builds an antenna, clocks or a lookup first and then passes them to
// PppRangeCorrections.
void add_correction_classes(py::module_& m) {
    add_antenna_classes(m);

    auto clocks = add_class<Clocks>(m, "PppSatelliteClockCorrections",
                                    "PppSatelliteClockCorrections(series)\n--\n\n"
                                    "Fine satellite clock series, keyed by satellite token.");
    clocks.def(py::init(&make_clocks), py::arg("series"), init_doc(clocks).c_str());
    clocks.def_property_readonly(
        "series",
        [](const Clocks& c) {
            // Gives back the shape the constructor takes, a dict from token to a list of pairs, so
            // the result can be passed to PppSatelliteClockCorrections again. It is rebuilt at
            // each read and shares nothing with the object.
            py::dict d;
            for (const auto& [sat, samples] : c.series) {
                py::list l;
                for (const auto& s : samples) l.append(py::make_tuple(s.epoch_s, s.bias_s));
                d[py::str(sat.token())] = l;
            }
            return d;
        },
        "Per-satellite clock records as (GPS seconds, clock bias seconds).");
    clocks.def("__repr__",
               [](const Clocks& c) { return fmt::format("PppSatelliteClockCorrections(satellites={})", c.series.size()); });

    auto lookup = add_class<Lookup>(m, "PppCorrectionLookup", kLookupSignature);
    // pybind11 binds these names to the parameters of make_lookup by position, so both lists must
    // keep one order. Many parameters share the type py::object, and the compiler would not notice
    // two swapped names.
    lookup.def(py::init(&make_lookup), py::arg("tide") = py::none(), py::arg("pole_tide") = py::none(),
               py::arg("ocean_loading") = py::none(), py::arg("windup_m") = py::none(),
               py::arg("sat_pcv_m") = py::none(), py::arg("code_bias_m") = py::none(),
               py::arg("sat_pco_ecef") = py::none(), py::arg("ssr_code_bias_m") = py::none(),
               py::arg("phase_bias_m") = py::none(), py::arg("tide_enabled") = py::bool_(false),
               py::arg("pole_tide_enabled") = py::bool_(false), py::arg("ocean_loading_enabled") = py::bool_(false),
               py::arg("windup_enabled") = py::bool_(false), py::arg("satellite_antenna_enabled") = py::bool_(false),
               py::arg("code_bias_enabled") = py::bool_(false), py::arg("ssr_code_bias_enabled") = py::bool_(false),
               py::arg("phase_bias_enabled") = py::bool_(false), init_doc(lookup).c_str());
    lookup.def_static(
        "from_corrections",
        [](py::object corrections, py::object options) {
            // The explicit return type makes the lambda return a reference; without it the tables
            // would be copied. The two Python arguments stay alive for the whole call, and so do
            // the values referred to.
            const auto& c = arg_convert("corrections", [&]() -> const PppCorrectionsValue& {
                return value_from_py<PppCorrectionsValue>(corrections, "PppCorrections");
            });
            const auto& o = arg_convert("options", [&]() -> const veldrian::bind::ppp::Options& {
                return value_from_py<veldrian::bind::ppp::Options>(options, "PppCorrectionsOptions");
            });
            const auto& v = o.value;
            // The flags come from the options and not from the tables: an optional model counts as
            // enabled when it is set. The satellite antenna can be set in either of two places, in
            // the core options or in the wrapper around them, and one of them is enough. The
            // arguments are positional, so their order must match from_parts.
            return Lookup::from_parts(c.value, v.solid_earth_tide, v.pole_tide.has_value(), v.ocean_loading.has_value(),
                                      v.phase_windup, v.satellite_antenna.has_value() || o.satellite_antenna.has_value(),
                                      v.code_bias.has_value());
        },
        py::arg("corrections"), py::arg("options"),
        "from_corrections(corrections, options)\n--\n\nConvert precomputed correction tables into an indexed lookup.");
    // The table getters convert the whole table at each read. Code that needs many entries should
    // keep the returned dict and not read the property again in a loop.
    lookup
        .def_property_readonly(
            "tide", [](const Lookup& l) { return epoch_dict(l.tide); }, "ECEF solid-earth tide vectors keyed by epoch index.")
        .def_property_readonly(
            "pole_tide", [](const Lookup& l) { return epoch_dict(l.pole_tide); },
            "ECEF pole-tide vectors keyed by epoch index.")
        .def_property_readonly(
            "ocean_loading", [](const Lookup& l) { return epoch_dict(l.ocean_loading); },
            "ECEF ocean-loading vectors keyed by epoch index.")
        .def_property_readonly(
            "windup_m", [](const Lookup& l) { return sat_dict(l.windup_m); },
            "Ionosphere-free phase wind-up meters keyed by (satellite, epoch index).")
        .def_property_readonly(
            "sat_pcv_m", [](const Lookup& l) { return sat_dict(l.sat_pcv_m); },
            "Ionosphere-free satellite PCV meters keyed by (satellite, epoch index).")
        .def_property_readonly(
            "code_bias_m", [](const Lookup& l) { return sat_dict(l.code_bias_m); },
            "Clock-datum code-bias meters keyed by (satellite, epoch index).")
        .def_property_readonly(
            "sat_pco_ecef", [](const Lookup& l) { return sat_dict(l.sat_pco_ecef); },
            "Ionosphere-free satellite PCO vectors in ECEF meters keyed by (satellite, epoch index).")
        .def_property_readonly(
            "ssr_code_bias_m", [](const Lookup& l) { return sat_ambiguity_dict(l.ssr_code_bias_m); },
            "SSR ionosphere-free code bias meters keyed by (satellite, epoch index, ambiguity id).")
        .def_property_readonly(
            "phase_bias_m", [](const Lookup& l) { return sat_ambiguity_dict(l.phase_bias_m); },
            "SSR ionosphere-free phase bias meters keyed by (satellite, epoch index, ambiguity id).")
        .def_property_readonly(
            "tide_enabled", [](const Lookup& l) { return l.tide_enabled; }, "Solid-earth tide requirement flag.")
        .def_property_readonly(
            "pole_tide_enabled", [](const Lookup& l) { return l.pole_tide_enabled; }, "Pole-tide requirement flag.")
        .def_property_readonly(
            "ocean_loading_enabled", [](const Lookup& l) { return l.ocean_loading_enabled; },
            "Ocean-loading requirement flag.")
        .def_property_readonly(
            "windup_enabled", [](const Lookup& l) { return l.windup_enabled; }, "Phase wind-up requirement flag.")
        .def_property_readonly(
            "satellite_antenna_enabled", [](const Lookup& l) { return l.satellite_antenna_enabled; },
            "Satellite antenna requirement flag.")
        .def_property_readonly(
            "code_bias_enabled", [](const Lookup& l) { return l.code_bias_enabled; }, "Code-bias requirement flag.")
        .def_property_readonly(
            "ssr_code_bias_enabled", [](const Lookup& l) { return l.ssr_code_bias_enabled; },
            "SSR code-bias requirement flag.")
        .def_property_readonly(
            "phase_bias_enabled", [](const Lookup& l) { return l.phase_bias_enabled; },
            "SSR phase-bias requirement flag.");
    // Gives the entry counts of five of the nine tables and none of the flags, so an empty-looking
    // text does not prove that the lookup is empty.
    lookup.def("__repr__", [](const Lookup& l) {
        return fmt::format("PppCorrectionLookup(tide={}, windup_m={}, sat_pco_ecef={}, sat_pcv_m={}, code_bias_m={})",
                           l.tide.size(), l.windup_m.size(), l.sat_pco_ecef.size(), l.sat_pcv_m.size(),
                           l.code_bias_m.size());
    });

    auto range = add_class<Range>(m, "PppRangeCorrections",
                                  "PppRangeCorrections(receiver_antenna=None, sat_clock_relativity=False, "
                                  "satellite_clock=None, ppp=None)\n--\n\n"
                                  "Range-correction options and precomputed correction tables.");
    // None leaves a part at its initial state, and the relativity flag is the one part that is
    // always written. The lambdas below have no reference return type, so the antenna, the clocks
    // and the lookup are copied into the bundle, which then does not depend on the Python objects
    // it was built from.
    range.def(py::init([](py::object antenna, py::object relativity, py::object clock, py::object lookup_obj) {
                  Range r;
                  if (!antenna.is_none()) {
                      r.receiver_antenna = arg_convert(
                          "receiver_antenna", [&] { return value_from_py<Antenna>(antenna, "PppReceiverAntennaOptions"); });
                  }
                  r.sat_clock_relativity = arg_bool(relativity, "sat_clock_relativity");
                  if (!clock.is_none()) {
                      r.satellite_clock = arg_convert(
                          "satellite_clock", [&] { return value_from_py<Clocks>(clock, "PppSatelliteClockCorrections"); });
                  }
                  if (!lookup_obj.is_none()) {
                      // Here the lookup is copied with all its tables, which is a real cost for
                      // long data sets. Without a lookup, `r.ppp` keeps its default.
                      r.ppp = arg_convert("ppp", [&] { return value_from_py<Lookup>(lookup_obj, "PppCorrectionLookup"); });
                  }
                  return r;
              }),
              py::arg("receiver_antenna") = py::none(), py::arg("sat_clock_relativity") = py::bool_(false),
              py::arg("satellite_clock") = py::none(), py::arg("ppp") = py::none(), init_doc(range).c_str());
    // A named way to ask for no corrections. It goes through no_corrections and needs no
    // arguments, so none of the conversions of the constructor take part.
    range.def_static("disabled", &no_corrections, "disabled()\n--\n\nCreate an explicit all-off correction set.");
    range
        .def_property_readonly(
            "receiver_antenna",
            [](const Range& r) { return r.receiver_antenna ? py::cast(*r.receiver_antenna) : py::object(py::none()); },
            "Optional receiver antenna calibration.")
        .def_property_readonly(
            "sat_clock_relativity", [](const Range& r) { return r.sat_clock_relativity; },
            "Enables relativistic satellite range correction.")
        .def_property_readonly(
            "satellite_clock",
            [](const Range& r) { return r.satellite_clock ? py::cast(*r.satellite_clock) : py::object(py::none()); },
            "Optional external satellite clock corrections.")
        .def_property_readonly(
            "ppp", [](const Range& r) { return r.ppp; }, "Precomputed PPP correction tables.");
    // For the antenna and the clocks the text tells whether they are set, not what they hold. The
    // lookup is left out, so two bundles that differ just in `ppp` print the same.
    range.def("__repr__", [](const Range& r) {
        return fmt::format("PppRangeCorrections(receiver_antenna={}, sat_clock_relativity={}, satellite_clock={})",
                           plain(r.receiver_antenna.has_value()), plain(r.sat_clock_relativity),
                           plain(r.satellite_clock.has_value()));
    });
}

}  // namespace veldrian::bind::ppp_py
