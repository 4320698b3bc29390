// Carrier bands and pairs, carrier frequencies and wavelengths, the
// ionosphere-free arithmetic and the pairing of two bands of code.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "combinations/iono_free.hpp"
#include "combinations/paired.hpp"
#include "frequencies/frequencies.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/module.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "observables/observables.hpp"
#include "errors/solver_detail.hpp"

namespace veldrian::bind::observables {

namespace {

namespace cb = veldrian_core::combinations;
namespace fq = veldrian_core::frequencies;
using fq::CarrierBand;

// The numbers are cast straight to and from the core's CarrierBand, so each must equal the value
// of the matching enumerator. A band added to the core needs a row here with the same number.
constexpr EnumMember kBandMembers[] = {
    {"L1", 0}, {"L2", 1},  {"L5", 2},  {"E1", 3},  {"E5A", 4},  {"E5B", 5},  {"E5", 6},  {"E6", 7},
    {"B1C", 8}, {"B1I", 9}, {"B2A", 10}, {"B2B", 11}, {"B2", 12}, {"B3I", 13}, {"G1", 14}, {"G2", 15},
};

// Casts without a check, so value must be one of the numbers in kBandMembers.
std::string_view band_name(std::int64_t value) {
    return fq::carrier_band_name(static_cast<CarrierBand>(value));
}

// The all-null row ends the array, since CPython reads entries until it meets a null name. The
// array has static storage because the type's descriptors keep pointing into it.
PyGetSetDef kBandGetSet[] = {
    {"name", &enum_label_getter<&band_name>, nullptr, "Lower-case canonical band name.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

py::object band_type() {
    // One static cell serves every caller, so the class placed on the module and the class that
    // arguments are checked against come from the same source.
    static EnumClassCell cell;
    return cell.get({.name = "CarrierBand", .doc = "A canonical GNSS carrier band.", .members = kBandMembers,
                     .getset = kBandGetSet});
}

// The conversion runs inside arg_convert, which is given the argument's name. The number that
// comes back belongs to a member of band_type, and that is what makes the cast valid.
CarrierBand band_from_py(py::handle obj, const char* name) {
    return static_cast<CarrierBand>(arg_convert(name, [&] { return enum_value_from_py(band_type(), obj); }));
}

py::object band_to_py(CarrierBand band) { return enum_member(band_type(), static_cast<std::int64_t>(band)); }

// The numbers serve two purposes: they match the core's drop reasons, which are cast to them when
// a result is built, and they are the positions of the labels in drop_label.
constexpr EnumMember kDropMembers[] = {
    {"MISSING_BAND1", 0}, {"MISSING_BAND2", 1}, {"DUPLICATE_OBSERVATION", 2}, {"UNKNOWN_SYSTEM", 3}};

std::string_view drop_label(std::int64_t value) {
    static constexpr std::string_view kLabels[] = {"missing_band1", "missing_band2", "duplicate_observation",
                                                   "unknown_system"};
    // The value is used directly as an index, so it must lie in 0 to 3 and the labels must keep
    // the order of kDropMembers: 2 gives duplicate_observation. A new member needs a label at its
    // own position.
    return kLabels[value];
}

PyGetSetDef kDropGetSet[] = {
    {"label", &enum_label_getter<&drop_label>, nullptr, "Stable lowercase drop reason.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

py::object drop_type() {
    static EnumClassCell cell;
    return cell.get({.name = "PseudorangeDropReason",
                     .doc = "Reason a satellite was dropped from paired pseudorange combination.",
                     .members = kDropMembers,
                     .getset = kDropGetSet});
}

// Returns the exception instead of throwing it, so the throw stays visible at the call site. The
// structured detail is supplied by a lambda beside the message.
PendingError iono_free_error(const cb::IonosphereFreeError& error) {
    return exception_with_detail(&value_error_class, error.message(), [&] { return ionosphere_free_detail(error); });
}

// Unwraps a core result: the value on success, otherwise the matching Python exception. The
// arithmetic functions below share it, so they report failures in the same way.
double checked(const std::expected<double, cb::IonosphereFreeError>& r) {
    if (!r) throw iono_free_error(r.error());
    return *r;
}

// The first branch is converted to py::object because the two branches of the conditional need a
// common type.
py::object optional_f64(std::optional<double> v) { return v ? py::object(py::float_(*v)) : py::none(); }

// None means no channel was given. The bounds are those of int8_t and are applied before the cast,
// so 128 is refused and does not wrap to -128. Whether a channel is in use by a satellite is not
// checked here.
std::optional<std::int8_t> channel_arg(py::handle obj) {
    return arg_optional(obj, [](py::handle h) {
        return static_cast<std::int8_t>(arg_convert("glonass_channel", [&] { return to_int_in_range(h, -128, 127); }));
    });
}

// The band digit of the RINEX band functions; a character outside ASCII
// names no band.
std::optional<char> band_digit(py::handle obj) {
    const std::string text = arg_str(obj, "band");
    // Must run before text[0] is read: an empty string has no characters and is refused here, as
    // is a longer one such as "12".
    one_char(text, "band must be a single RINEX observation band character");
    // One character can be several bytes and still pass one_char. "é" is 0xC3 0xA9, and its first
    // byte is above 0x7F, so the result is nullopt. The cast matters where char is signed, since
    // 0xC3 would then be negative and the comparison false.
    if (static_cast<unsigned char>(text[0]) >= 0x80) return std::nullopt;
    return text[0];
}

py::object rinex_band(py::handle system, py::handle band, py::handle glonass_channel, bool wavelength) {
    const GnssSystem s = arg_gnss_system(system, "system");
    const auto digit = band_digit(band);
    const auto channel = channel_arg(glonass_channel);
    // Tested only after the channel has been converted, so a bad channel raises even when the band
    // character could not name a band.
    if (!digit) return py::none();
    return optional_f64(wavelength ? fq::rinex_band_wavelength_m(s, *digit, channel)
                                   : fq::rinex_band_frequency_hz(s, *digit, channel));
}

py::object rinex_observation(py::handle system, py::handle code, py::handle version, py::handle glonass_channel,
                             bool wavelength) {
    // The arguments are converted one statement at a time in signature order, so with several bad
    // arguments the first one decides the error.
    const GnssSystem s = arg_gnss_system(system, "system");
    const std::string c = arg_str(code, "code");
    const double v = arg_f64(version, "rinex_version");
    const auto channel = channel_arg(glonass_channel);
    return optional_f64(wavelength ? fq::rinex_observation_wavelength_m(s, c, v, channel)
                                   : fq::rinex_observation_frequency_hz(s, c, v, channel));
}

// A list or tuple of exact (str, float) tuples, the usual form, read without
// intermediate objects; false for anything else (nothing raised), which
// then takes the general conversion with the same values and errors.
bool simple_band_list(py::handle obj, std::vector<std::pair<std::string, double>>& out) {
    PyObject* seq = obj.ptr();
    // Exact types only: a subclass could define its own iteration, which reading the items
    // directly would bypass.
    if (!PyList_CheckExact(seq) && !PyTuple_CheckExact(seq)) return false;
    // These macros work on a real list or tuple without a PySequence_Fast call. The items are
    // borrowed references, which holds because the loop runs no Python code that could change the
    // list.
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    PyObject** items = PySequence_Fast_ITEMS(seq);
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = items[i];
        // One item of another shape sends the whole list to the general conversion, even when
        // earlier items have already been stored in out. The caller must therefore ignore out when
        // the result is false.
        if (!PyTuple_CheckExact(item) || PyTuple_GET_SIZE(item) != 2) return false;
        PyObject* key = PyTuple_GET_ITEM(item, 0);
        PyObject* value = PyTuple_GET_ITEM(item, 1);
        // A value that is an int, as in ("G01", 20000000), is not an exact float and leaves the
        // fast path here.
        if (!PyUnicode_CheckExact(key) || !PyFloat_CheckExact(value)) return false;
        Py_ssize_t size = 0;
        // The bytes belong to the str object, so they are copied into a std::string below. The
        // size is passed along, so a NUL inside the key does not cut it short.
        const char* data = PyUnicode_AsUTF8AndSize(key, &size);
        // Fails for a str that has no UTF-8 form, such as a lone surrogate. The Python error must
        // be cleared, because false promises that nothing is raised and the general conversion
        // then runs with a clean error state.
        if (data == nullptr) {
            PyErr_Clear();
            return false;
        }
        out.emplace_back(std::string(data, static_cast<std::size_t>(size)), PyFloat_AS_DOUBLE(value));
    }
    return true;
}

std::vector<std::pair<std::string, double>> band_list(py::handle obj, const char* name) {
    // The vector lives only inside this if, so a half-filled one is dropped and the general
    // conversion starts again from the first item.
    if (std::vector<std::pair<std::string, double>> fast; simple_band_list(obj, fast)) return fast;
    return arg_list<std::pair<std::string, double>>(obj, name, [](py::handle item) {
        // Accepts subclasses of tuple, which the fast path leaves to this one. A two-item list is
        // still refused.
        if (!PyTuple_Check(item.ptr())) throw type_conversion_error(item, "PyTuple");
        const auto t = py::reinterpret_borrow<py::tuple>(item);
        if (t.size() != 2) throw py::value_error(fmt::format("expected tuple of length 2, but got tuple of length {}", t.size()));
        return std::pair{to_str(t[0]), to_f64(t[1])};
    });
}

std::vector<cb::PairOverride> override_list(py::handle obj) {
    // None and an empty list mean the same: no overrides.
    if (obj.is_none()) return {};
    auto out = arg_list<cb::PairOverride>(obj, "overrides", [](py::handle item) {
        if (!PyTuple_Check(item.ptr())) throw type_conversion_error(item, "PyTuple");
        const auto t = py::reinterpret_borrow<py::tuple>(item);
        if (t.size() != 3) throw py::value_error(fmt::format("expected tuple of length 3, but got tuple of length {}", t.size()));
        return cb::PairOverride{to_str(t[0]), to_str(t[1]), to_str(t[2])};
    });
    // Runs after the whole list is converted, so a conversion error in a later item is reported
    // before a bad system in an earlier one. The other two strings of an override are not checked
    // here.
    for (const auto& o : out) one_char(o.system, "override system must be a single RINEX system character");
    return out;
}

py::tuple ionosphere_free_pseudoranges(py::handle band1, py::handle band2, py::handle overrides) {
    // All three inputs become C++ values before the combination starts, so the core call touches
    // no Python objects.
    const auto b1 = band_list(band1, "band1");
    const auto b2 = band_list(band2, "band2");
    const auto o = override_list(overrides);
    auto r = cb::ionosphere_free_pseudoranges(b1, b2, o);
    if (!r) throw iono_free_error(r.error());
    // Built through the C API: one owned object per tuple and none per field.
    py::list combined(r->combined.size());
    // The list was created at its full length with empty slots, so every index has to be filled
    // before it reaches Python. If the loop throws midway, the list is released with its remaining
    // slots still null, which CPython allows.
    for (std::size_t i = 0; i < r->combined.size(); ++i) {
        const auto& [key, value] = r->combined[i];
        // With "replace", bytes that are not valid UTF-8 become U+FFFD instead of raising an
        // error.
        PyObject* text = PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "replace");
        // Each step runs only if the one before it succeeded, so a null pair stands for a failure
        // at any of the three. The Python error set by the failed call is what error_already_set
        // picks up.
        PyObject* number = text ? PyFloat_FromDouble(value) : nullptr;
        PyObject* pair = number ? PyTuple_New(2) : nullptr;
        if (!pair) {
            // Py_XDECREF accepts null, so the same two calls clean up whichever step failed.
            Py_XDECREF(number);
            Py_XDECREF(text);
            throw py::error_already_set();
        }
        // The SET_ITEM macros take over the references: the tuple owns text and number, and the
        // list owns pair. Releasing any of them afterwards would free an object still in use.
        PyTuple_SET_ITEM(pair, 0, text);
        PyTuple_SET_ITEM(pair, 1, number);
        PyList_SET_ITEM(combined.ptr(), static_cast<Py_ssize_t>(i), pair);
    }
    py::list drops(r->drops.size());
    // The drops go through the ordinary pybind11 calls, which manage the references themselves.
    // Each entry pairs the satellite's text with the PseudorangeDropReason member for the core's
    // number.
    for (std::size_t i = 0; i < r->drops.size(); ++i) {
        drops[i] = py::make_tuple(utf8_str(r->drops[i].first),
                                  enum_member(drop_type(), static_cast<std::int64_t>(r->drops[i].second)));
    }
    return py::make_tuple(std::move(combined), std::move(drops));
}

}  // namespace

// Counts characters, not bytes, by skipping UTF-8 continuation bytes, whose top two bits are 10.
// In "é", 0xC3 counts and 0xA9 does not, which gives 1. An empty string gives 0 and "12" gives 2,
// and both raise ValueError with the caller's message.
void one_char(const std::string& text, const char* message) {
    std::size_t scalars = 0;
    for (unsigned char ch : text) scalars += (ch & 0xC0) != 0x80;
    if (scalars != 1) throw py::value_error(message);
}

void register_band_classes(py::module_& module) {
    // band_type returns the same class that arguments are checked against, so members taken from
    // the module are accepted by the functions below.
    add_object(module, "CarrierBand", band_type());

    using P = cb::CarrierPair;
    auto pair = add_class<P>(module, "CarrierPair",
                             "CarrierPair(band1, band2)\n--\n\nStandard two-carrier ionosphere-free pair.",
                             py::is_final());
    // Takes plain handles so that band_from_py does the conversion under the argument's name.
    // Braces evaluate left to right, so a bad band1 is reported before a bad band2. Nothing here
    // requires the two bands to differ.
    pair.def(py::init([](py::handle band1, py::handle band2) {
                 return P{band_from_py(band1, "band1"), band_from_py(band2, "band2")};
             }),
             py::arg("band1"), py::arg("band2"), init_doc(pair).c_str());
    // The pair stores core enum values, so each access turns one back into a member of the Python
    // class.
    pair.def_property_readonly("band1", [](const P& p) { return band_to_py(p.band1); });
    pair.def_property_readonly("band2", [](const P& p) { return band_to_py(p.band2); });
    value_equality(pair);
    pair.def("__repr__", [](const P& p) {
        return fmt::format("CarrierPair(band1=CarrierBand.{}, band2=CarrierBand.{})", fq::carrier_band_name(p.band1),
                           fq::carrier_band_name(p.band2));
    });

    add_object(module, "PseudorangeDropReason", drop_type());
}

void register_band_functions(py::module_& module) {
    add_function(
        module, "carrier_frequency_hz",
        [](py::handle system, py::handle band) {
            const GnssSystem s = arg_gnss_system(system, "system");
            // A band the system does not have gives None, while an object that is not a
            // CarrierBand is an error from band_from_py.
            return optional_f64(cb::carrier_frequency_hz(s, band_from_py(band, "band")));
        },
        "carrier_frequency_hz(system, band)\n--\n\nCarrier frequency in hertz of a system's canonical band, or None.",
        py::arg("system"), py::arg("band"));
    add_function(
        module, "wavelength_m",
        [](py::handle system, py::handle band) {
            const GnssSystem s = arg_gnss_system(system, "system");
            return optional_f64(fq::wavelength_m(s, band_from_py(band, "band")));
        },
        "wavelength_m(system, band)\n--\n\nCarrier wavelength in metres of a system's canonical band, or None.",
        py::arg("system"), py::arg("band"));
    // This function and the next share rinex_band; the last argument picks the quantity, false for
    // hertz and true for metres. Both therefore treat bands and channels alike.
    add_function(
        module, "rinex_band_frequency_hz",
        [](py::handle system, py::handle band, py::handle ch) { return rinex_band(system, band, ch, false); },
        "rinex_band_frequency_hz(system, band, glonass_channel=None)\n--\n\n"
        "Carrier frequency in hertz of a RINEX band digit, or None.",
        py::arg("system"), py::arg("band"), py::arg("glonass_channel") = py::none());
    add_function(
        module, "rinex_band_wavelength_m",
        [](py::handle system, py::handle band, py::handle ch) { return rinex_band(system, band, ch, true); },
        "rinex_band_wavelength_m(system, band, glonass_channel=None)\n--\n\n"
        "Carrier wavelength in metres of a RINEX band digit, or None.",
        py::arg("system"), py::arg("band"), py::arg("glonass_channel") = py::none());
    // Also one of two thin wrappers, here over rinex_observation with false for hertz. The RINEX
    // version goes along with the code to the core lookup.
    add_function(
        module, "rinex_observation_frequency_hz",
        [](py::handle system, py::handle code, py::handle version, py::handle ch) {
            return rinex_observation(system, code, version, ch, false);
        },
        "rinex_observation_frequency_hz(system, code, rinex_version, glonass_channel=None)\n--\n\n"
        "Carrier frequency in hertz of a RINEX observation code, or None.",
        py::arg("system"), py::arg("code"), py::arg("rinex_version"), py::arg("glonass_channel") = py::none());
    add_function(
        module, "rinex_observation_wavelength_m",
        [](py::handle system, py::handle code, py::handle version, py::handle ch) {
            return rinex_observation(system, code, version, ch, true);
        },
        "rinex_observation_wavelength_m(system, code, rinex_version, glonass_channel=None)\n--\n\n"
        "Carrier wavelength in metres of a RINEX observation code, or None.",
        py::arg("system"), py::arg("code"), py::arg("rinex_version"), py::arg("glonass_channel") = py::none());
    add_function(
        module, "default_pair",
        [](py::handle system) -> py::object {
            // A system without a standard pair gives None. An argument that is not a system at all
            // fails in arg_gnss_system before the lookup.
            const auto pair = cb::default_pair(arg_gnss_system(system, "system"));
            return pair ? py::cast(*pair) : py::none();
        },
        "default_pair(system)\n--\n\nThe standard ionosphere-free carrier pair of a system, or None.",
        py::arg("system"));
    // For GPS L1 and L2, 1575.42 and 1227.60 MHz, the formula gives about 2.546. Equal frequencies
    // make its denominator zero. Failures from the core come back as values, and checked turns
    // them into exceptions.
    add_function(
        module, "gamma", [](py::handle f1, py::handle f2) { return checked(cb::gamma(arg_f64(f1, "f1_hz"), arg_f64(f2, "f2_hz"))); },
        "gamma(f1_hz, f2_hz)\n--\n\nIonosphere-free coefficient `f1^2 / (f1^2 - f2^2)`.", py::arg("f1_hz"),
        py::arg("f2_hz"));
    add_function(
        module, "noise_amplification", [](py::handle f1, py::handle f2) {
            return checked(cb::noise_amplification(arg_f64(f1, "f1_hz"), arg_f64(f2, "f2_hz")));
        },
        "noise_amplification(f1_hz, f2_hz)\n--\n\n"
        "Noise amplification of the ionosphere-free combination of two equal-variance observations.",
        py::arg("f1_hz"), py::arg("f2_hz"));
    add_function(
        module, "ionosphere_free",
        [](py::handle o1, py::handle o2, py::handle f1, py::handle f2) {
            // With L1 and L2 frequencies, ranges of 100 m and 110 m combine to about 2.546 * 100 -
            // 1.546 * 110, or 84.5 m. The result lies outside the two inputs because the weights
            // have opposite signs and sum to 1.
            return checked(cb::ionosphere_free(arg_f64(o1, "obs1_m"), arg_f64(o2, "obs2_m"), arg_f64(f1, "f1_hz"),
                                               arg_f64(f2, "f2_hz")));
        },
        "ionosphere_free(obs1_m, obs2_m, f1_hz, f2_hz)\n--\n\n"
        "Ionosphere-free combination `gamma * obs1 - (gamma - 1) * obs2`, metres.",
        py::arg("obs1_m"), py::arg("obs2_m"), py::arg("f1_hz"), py::arg("f2_hz"));
    add_function(
        module, "ionosphere_free_phase_m",
        [](py::handle l1, py::handle l2, py::handle f1, py::handle f2) {
            return checked(cb::ionosphere_free_phase_m(arg_f64(l1, "phase1_m"), arg_f64(l2, "phase2_m"),
                                                       arg_f64(f1, "f1_hz"), arg_f64(f2, "f2_hz")));
        },
        "ionosphere_free_phase_m(phase1_m, phase2_m, f1_hz, f2_hz)\n--\n\n"
        "Ionosphere-free combination of two carrier phases in metres.",
        py::arg("phase1_m"), py::arg("phase2_m"), py::arg("f1_hz"), py::arg("f2_hz"));
    add_function(
        module, "ionosphere_free_phase_cycles",
        [](py::handle p1, py::handle p2, py::handle f1, py::handle f2) {
            // The inputs are in cycles but the result is in metres, so the frequencies serve both
            // as the source of the wavelengths and for the combination weights.
            return checked(cb::ionosphere_free_phase_cycles(arg_f64(p1, "phi1_cycles"), arg_f64(p2, "phi2_cycles"),
                                                            arg_f64(f1, "f1_hz"), arg_f64(f2, "f2_hz")));
        },
        "ionosphere_free_phase_cycles(phi1_cycles, phi2_cycles, f1_hz, f2_hz)\n--\n\n"
        "Ionosphere-free combination of two carrier phases in cycles, metres.",
        py::arg("phi1_cycles"), py::arg("phi2_cycles"), py::arg("f1_hz"), py::arg("f2_hz"));
    // Bound directly, since the function already takes handles and does its own conversion. The
    // default None reaches override_list, which turns it into an empty list.
    add_function(module, "ionosphere_free_pseudoranges", &ionosphere_free_pseudoranges,
                 "ionosphere_free_pseudoranges(band1, band2, overrides=None)\n--\n\n"
                 "Combine two satellite-keyed pseudorange bands into ionosphere-free ranges.",
                 py::arg("band1"), py::arg("band2"), py::arg("overrides") = py::none());
}

}  // namespace veldrian::bind::observables
