// The PPP observation, civil time and epoch classes, and the module's small
// shared conversions (satellite tokens, ambiguity maps).
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/civil_args.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/value_class.hpp"
#include "ppp/classes.hpp"

namespace veldrian::bind::ppp_py {

namespace {

using veldrian_core::ssr::signal::SignalCode;

// Argument names for error messages, in the same order as the tuple items and the
// ObservationSignals members.
constexpr const char* kSignalFields[] = {"signals code1", "signals code2", "signals phase1", "signals phase2"};

using SignalTexts = std::array<std::string, 4>;

// Checks Python types only and copies the four strings; their meaning is left to parse_signals.
// None gives nullopt, meaning the observation states no signals.
std::optional<SignalTexts> signal_texts_arg(py::handle obj) {
    if (obj.is_none()) return std::nullopt;
    SignalTexts texts;
    // The lambda fills texts through its capture, and the 0 it returns is discarded. Running
    // inside arg_convert ties a failure to the argument name "signals".
    arg_convert("signals", [&] {
        // A tuple or a subclass of it is required: a list of four strings is refused here, before
        // its length is looked at.
        if (!PyTuple_Check(obj.ptr())) throw type_conversion_error(obj, "tuple[str, str, str, str]");
        py::tuple t = py::reinterpret_borrow<py::tuple>(obj);
        if (t.size() != 4) throw py::type_error(fmt::format("expected a tuple of 4 str, got {} items", t.size()));
        for (std::size_t k = 0; k < 4; ++k) {
            if (!PyUnicode_Check(t[k].ptr())) throw type_conversion_error(t[k], "str");
            texts[k] = to_str(t[k]);
        }
        return 0;
    });
    return texts;
}

// Second stage after signal_texts_arg: turns the strings into codes and raises ValueError at the
// first one that does not parse. If only the last item is bad, k is 3 and the message starts with
// "signals phase2".
std::optional<ppp::ObservationSignals> parse_signals(const std::optional<SignalTexts>& given) {
    if (!given) return std::nullopt;
    const SignalTexts& texts = *given;
    std::array<SignalCode, 4> codes;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto code = SignalCode::parse(texts[k]);
        if (!code) {
            throw PendingError(&value_error_class,
                               fmt::format("{} {} is not a RINEX 3 band and attribute (\"1C\") or observation code "
                                           "(\"C1C\")",
                                           kSignalFields[k], debug_text(texts[k])));
        }
        codes[k] = *code;
    }
    // The order is code1, code2, phase1, phase2, the same as in kSignalFields; changing one
    // without the other would blame the wrong item.
    return ppp::ObservationSignals{codes[0], codes[1], codes[2], codes[3]};
}

}  // namespace

// Raises ValueError with the token quoted when it does not parse, so callers never receive an
// empty id.
veldrian_core::id::GnssSatelliteId satellite_token(const std::string& token) {
    auto id = veldrian_core::id::GnssSatelliteId::parse(token);
    if (!id) throw PendingError(&value_error_class, "invalid satellite token: " + token);
    return *id;
}

// Converts a Python dict of str to number, with any failure reported under the given argument
// name. An empty dict gives an empty map. The result is sorted by AmbiguityId, so the insertion
// order of the dict is lost.
std::map<ppp::AmbiguityId, double> ambiguity_map_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&] {
        if (!PyDict_Check(obj.ptr())) throw type_conversion_error(obj, "dict");
        std::map<ppp::AmbiguityId, double> out;
        for (auto [key, value] : py::reinterpret_borrow<py::dict>(obj)) {
            // Keys must already be str; a number used as a key is refused instead of being turned
            // into text.
            if (!PyUnicode_Check(key.ptr())) throw type_conversion_error(key, "str");
            out[ppp::AmbiguityId(to_str(key))] = to_f64(value);
        }
        return out;
    });
}

// Reads exactly three numbers. The elements are indexed only after length has been found equal to
// 3; an empty sequence ends in "expected a sequence of 3 numbers, got 0".
ppp::Vec3 vec3_arg(py::handle obj, const char* name) {
    std::size_t length = 0;
    const std::vector<double> v = arg_f64_list(obj, name, 3, &length);
    if (length != 3) {
        // Thrown inside arg_convert so that a wrong length is reported under the argument's name,
        // like a wrong type. The int return type is nominal, since the lambda only throws.
        arg_convert(name, [&]() -> int {
            throw py::type_error(fmt::format("expected a sequence of 3 numbers, got {}", length));
        });
    }
    return {v[0], v[1], v[2]};
}

// Inverse of ambiguity_map_arg. It builds a new dict on each call, so changing the result in
// Python leaves the C++ map as it was.
py::dict ambiguity_map_to_py(const std::map<ppp::AmbiguityId, double>& map) {
    py::dict d;
    for (const auto& [id, value] : map) d[utf8_str(id.text)] = value;
    return d;
}

// Constructors here take each argument as a plain py::object and convert it in the body. That puts
// the checks and messages in the arg_* helpers instead of pybind11's overload matching, and the
// order of the statements decides which bad argument is reported first.
void add_input_classes(py::module_& m) {
    using Civil = ppp::CivilTime;
    auto civil = add_class<Civil>(m, "PppCivilDateTime",
                                  "PppCivilDateTime(year, month, day, hour, minute, second)\n--\n\n"
                                  "Civil epoch timestamp for a PPP epoch.");
    civil.def(py::init([](py::object year, py::object month, py::object day, py::object hour, py::object minute,
                          py::object second) {
                  Civil c;
                  c.year = arg_i32(year, "year");
                  c.month = arg_u8(month, "month");
                  c.day = arg_u8(day, "day");
                  c.hour = arg_u8(hour, "hour");
                  c.minute = arg_u8(minute, "minute");
                  c.second = arg_f64(second, "second");
                  // Runs after all six conversions, so a wrong type in any argument is reported
                  // before an impossible date such as 30 February.
                  require_civil_date(c.year, c.month, c.day);
                  return c;
              }),
              py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour"), py::arg("minute"), py::arg("second"),
              init_doc(civil).c_str());
    civil.def_property_readonly("year", [](const Civil& c) { return c.year; })
        .def_property_readonly("month", [](const Civil& c) { return c.month; })
        .def_property_readonly("day", [](const Civil& c) { return c.day; })
        .def_property_readonly("hour", [](const Civil& c) { return c.hour; })
        .def_property_readonly("minute", [](const Civil& c) { return c.minute; })
        .def_property_readonly("second", [](const Civil& c) { return c.second; });
    civil.def("__repr__", [](const Civil& c) {
        std::string second = fixed(c.second, 3);
        // Pads the seconds to two integer digits: 5.0 formats as "5.000", five characters, and
        // becomes "05.000", while "12.500" already has six. The isfinite test keeps zeros out of
        // the text for infinities and NaN.
        if (second.size() < 6 && std::isfinite(c.second)) second.insert(second.front() == '-' ? 1 : 0, 6 - second.size(), '0');
        return fmt::format("PppCivilDateTime({:04}-{:02}-{:02} {:02}:{:02}:{})", c.year, c.month, c.day, c.hour,
                           c.minute, second);
    });

    using Obs = ppp::FloatObservation;
    auto obs = add_class<Obs>(m, "PppObservation",
                              "PppObservation(satellite_id, ambiguity_id, code_m, phase_m, freq1_hz=0.0, freq2_hz=0.0, "
                              "glonass_channel=None, signals=None)\n--\n\n"
                              "One ionosphere-free code/phase observation in a PPP epoch.");
    obs.def(py::init([](py::object sat, py::object amb, py::object code, py::object phase, py::object f1,
                        py::object f2, py::object channel, py::object signals) {
                Obs o;
                o.satellite_id = arg_str(sat, "satellite_id");
                o.ambiguity_id = ppp::AmbiguityId(arg_str(amb, "ambiguity_id"));
                o.code_m = arg_f64(code, "code_m");
                o.phase_m = arg_f64(phase, "phase_m");
                o.freq1_hz = arg_f64(f1, "freq1_hz");
                o.freq2_hz = arg_f64(f2, "freq2_hz");
                if (!channel.is_none()) {
                    // The range check makes the narrowing cast exact: to_int_in_range is given the
                    // limits of int8_t, so no value can wrap. With None the optional stays empty.
                    o.glonass_channel = static_cast<std::int8_t>(
                        arg_convert("glonass_channel", [&] { return to_int_in_range(channel, -128, 127); }));
                }
                // Types are checked before values. The shape of signals is examined here, ahead of
                // the satellite token and the signal codes, so a TypeError for signals wins over a
                // ValueError for either of them.
                const auto texts = signal_texts_arg(signals);
                // The parsed id is stored beside the original text. The satellite_id property and
                // the repr show the text, so both members have to describe the same satellite.
                o.satellite = satellite_token(o.satellite_id);
                o.signals = parse_signals(texts);
                return o;
            }),
            py::arg("satellite_id"), py::arg("ambiguity_id"), py::arg("code_m"), py::arg("phase_m"),
            py::arg("freq1_hz") = py::float_(0.0), py::arg("freq2_hz") = py::float_(0.0),
            py::arg("glonass_channel") = py::none(), py::arg("signals") = py::none(), init_doc(obs).c_str());
    obs.def_property_readonly("satellite_id", [](const Obs& o) { return utf8_str(o.satellite_id); })
        .def_property_readonly("ambiguity_id", [](const Obs& o) { return utf8_str(o.ambiguity_id.text); })
        .def_property_readonly("code_m", [](const Obs& o) { return o.code_m; })
        .def_property_readonly("phase_m", [](const Obs& o) { return o.phase_m; })
        .def_property_readonly("freq1_hz", [](const Obs& o) { return o.freq1_hz; })
        .def_property_readonly("freq2_hz", [](const Obs& o) { return o.freq2_hz; })
        .def_property_readonly("glonass_channel",
                               [](const Obs& o) -> py::object {
                                   // Tests whether a channel was given, not its value: channel 0
                                   // reads back as 0, and only an absent one as None.
                                   if (!o.glonass_channel) return py::none();
                                   return py::int_(*o.glonass_channel);
                               })
        .def_property_readonly(
            "signals",
            [](const Obs& o) -> py::object {
                if (!o.signals) return py::none();
                const auto& s = *o.signals;
                // Built from the parsed codes rather than from the strings passed to the
                // constructor, which are not kept.
                return py::make_tuple(s.code1.text(), s.code2.text(), s.phase1.text(), s.phase2.text());
            },
            "The tracking codes of the two pseudoranges and the two carrier phases as RINEX 3\n"
            "band-and-attribute codes `(code1, code2, phase1, phase2)`, or `None` when the\n"
            "observation does not state them. An SSR bias applies only to an observation of\n"
            "the bias's exact signal.");
    obs.def("__repr__", [](const Obs& o) {
        return fmt::format("PppObservation(satellite_id={}, ambiguity_id={})", debug_text(o.satellite_id),
                           debug_text(o.ambiguity_id.text));
    });

    using Epoch = ppp::FloatEpoch;
    auto epoch = add_class<Epoch>(m, "PppEpoch",
                                  "PppEpoch(civil, jd_whole, jd_fraction, t_rx_j2000_s, observations)\n--\n\n"
                                  "One static PPP epoch.");
    epoch.def(py::init([](py::object civil_obj, py::object whole, py::object fraction, py::object t_rx,
                          py::object observations) {
                  Epoch e;
                  // The value must be a PppCivilDateTime, whose constructor has already checked
                  // the date, so it is not checked again here.
                  e.civil = arg_convert("civil", [&] { return value_from_py<Civil>(civil_obj, "PppCivilDateTime"); });
                  e.jd_whole = arg_f64(whole, "jd_whole");
                  e.jd_fraction = arg_f64(fraction, "jd_fraction");
                  e.t_rx_j2000_s = arg_f64(t_rx, "t_rx_j2000_s");
                  // Each item has to be a PppObservation; the lambda unpacks them one by one. No
                  // minimum count is asked for at this point.
                  e.observations = arg_list<Obs>(observations, "observations",
                                                 [](py::handle item) { return value_from_py<Obs>(item, "PppObservation"); });
                  return e;
              }),
              py::arg("civil"), py::arg("jd_whole"), py::arg("jd_fraction"), py::arg("t_rx_j2000_s"),
              py::arg("observations"), init_doc(epoch).c_str());
    // Python can read the times and the number of observations, but neither civil nor the
    // observations themselves has a property.
    epoch.def_property_readonly("jd_whole", [](const Epoch& e) { return e.jd_whole; })
        .def_property_readonly("jd_fraction", [](const Epoch& e) { return e.jd_fraction; })
        .def_property_readonly("t_rx_j2000_s", [](const Epoch& e) { return e.t_rx_j2000_s; })
        .def_property_readonly("observation_count", [](const Epoch& e) { return e.observations.size(); });
    // The receive time is printed to three decimals, so two epochs less than a millisecond apart
    // can show the same text.
    epoch.def("__repr__", [](const Epoch& e) {
        return fmt::format("PppEpoch(t_rx_j2000_s={}, observations={})", fixed(e.t_rx_j2000_s, 3),
                           e.observations.size());
    });
}

}  // namespace veldrian::bind::ppp_py
