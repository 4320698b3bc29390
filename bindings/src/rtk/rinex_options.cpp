// How RTK arcs are cut out of RINEX observation files: signal pairs, the
// builder options, the receiver tag and the carriers a builder left out.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error_conversion.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "rtk/rinex.hpp"

namespace veldrian::bind::rtk {

namespace {

using Pair = rinex_arc::RtkRinexSignalPair;
using DualPair = rinex_arc::RtkRinexDualSignalPair;
using Options = rinex_arc::RtkRinexArcOptions;
using DualOptions = rinex_arc::RtkRinexDualArcOptions;
using Unresolved = rinex_arc::RtkRinexUnresolvedCarrier;

// The part ending in `\n--\n\n` has the shape CPython reads as a text signature. It is plain text,
// so parameter names and order here have to be kept in step by hand with the py::arg list of the
// matching constructor.
constexpr const char* kPairDoc =
    "RtkRinexSignalPair(system, code_observable, phase_observable)\n--\n\n"
    "One single-frequency RINEX code/carrier pair used to build RTK arc records.";
constexpr const char* kDualPairDoc =
    "RtkRinexDualSignalPair(system, code1_observable, phase1_observable, code2_observable, phase2_observable)\n--\n\n"
    "One dual-frequency RINEX signal selection for one constellation.";
// The defaults appear twice: as text here and as values in register_options_class. The tolerance
// is the easy one to miss, because the constructor takes it from
// rinex_arc::kDefaultEpochToleranceS while this text, and the dual one below, spell out 0.025.
constexpr const char* kOptionsDoc =
    "RtkRinexArcOptions(signal_pairs=None, max_epochs=None, min_common_satellites=4, include_prediction_time=True, "
    "epoch_tolerance_s=0.025)\n--\n\nOptions for building single-frequency RTK arc records from RINEX.";
constexpr const char* kDualOptionsDoc =
    "RtkRinexDualArcOptions(signal_pairs=None, max_epochs=None, min_common_satellites=4, "
    "include_prediction_time=True, epoch_tolerance_s=0.025)\n--\n\n"
    "Options for building dual-frequency RTK arc records from RINEX.";
// There is no signature head here, unlike the texts above, because the class is registered without
// a constructor.
constexpr const char* kUnresolvedDoc =
    "A satellite's measurement left out of one epoch because a selected phase\nobservable has no carrier frequency "
    "in the file's context.\n\n`epoch_index` indexes the epochs of the receiver's own file.";

// The `receiver` getter casts the C++ enumerator to an integer and looks the member up by that
// number, so these numbers must equal those of rinex_arc::RtkRinexReceiver.
constexpr EnumMember kReceiverMembers[] = {{"BASE", 0}, {"ROVER", 1}};

// The cell is a function-local static, so the module registration and the `receiver` getter both
// reach the enumeration through the same cell, whichever of them asks first.
py::object receiver_type() {
    static EnumClassCell cell;
    return cell.get({.name = "RtkRinexReceiver",
                     .doc = "The receiver whose observation file a reported RTK measurement comes from.",
                     .members = kReceiverMembers});
}

// Used for the repr alone; the `max_epochs` property hands out a real int or None instead.
std::string max_epochs_text(const std::optional<std::size_t>& v) {
    return debug_optional(v, [](std::size_t n) { return plain(n); });
}

// Turns the Python `signal_pairs` argument into C++ pairs, one value_from_py call per element.
// `class_name` is the Python name of the pair class and has to go with P: both come in together
// from register_options_class.
template <typename P>
std::vector<P> pairs_arg(py::handle obj, const char* class_name) {
    return arg_list<P>(obj, "signal_pairs", [&](py::handle h) { return value_from_py<P>(h, class_name); });
}

// The options arguments in their order; None pairs keep the defaults.
template <typename O, typename P>
O options_from_args(py::handle pairs, py::handle max_epochs, py::handle min_common, py::handle prediction,
                    py::handle tolerance, const char* pair_class) {
    // Starting from a default-constructed O is what gives None its meaning: `signal_pairs` is then
    // not assigned and keeps whatever O starts with. An empty list is not None, so it goes through
    // the conversion and replaces the default pairs.
    O out;
    if (!pairs.is_none()) out.signal_pairs = pairs_arg<P>(pairs, pair_class);
    // None leaves the limit unset, which is different from a limit of 0: the getter tests whether
    // a value is present, not whether it is nonzero.
    out.max_epochs =
        arg_optional(max_epochs, [](py::handle h) { return static_cast<std::size_t>(arg_u64(h, "max_epochs")); });
    // From here on None has no special meaning; the three remaining arguments go straight to their
    // converters, and the constructor's own defaults cover a caller who leaves them out.
    out.min_common_satellites = static_cast<std::size_t>(arg_u64(min_common, "min_common_satellites"));
    out.include_prediction_time = arg_bool(prediction, "include_prediction_time");
    out.epoch_tolerance_s = arg_f64(tolerance, "epoch_tolerance_s");
    return out;
}

// One body serves the single- and dual-frequency options because both structs use the same field
// names. A field renamed in one of them stops this template from compiling for that type.
template <typename O, typename Cls>
void options_attributes(Cls& cls, const char* name) {
    // The list is built anew on every read, so appending to the returned list does not add a pair
    // to the options object.
    cls.def_property_readonly("signal_pairs", [](const O& o) { return owned_copies(o.signal_pairs); },
                              "The signal pairs, tried in this order per constellation.");
    // The explicit py::object return type and the cast around py::int_ give both branches of the
    // conditional a common type; an int and a None wrapper have none by themselves.
    cls.def_property_readonly(
        "max_epochs",
        [](const O& o) -> py::object { return o.max_epochs ? py::object(py::int_(*o.max_epochs)) : py::none(); },
        "How many base epochs are looked at, or None for all.");
    cls.def_property_readonly("min_common_satellites", [](const O& o) { return o.min_common_satellites; },
                              "Least number of satellites usable on both receivers for an epoch.");
    cls.def_property_readonly("include_prediction_time", [](const O& o) { return o.include_prediction_time; },
                              "Whether arc epochs carry their time.");
    cls.def_property_readonly("epoch_tolerance_s", [](const O& o) { return o.epoch_tolerance_s; },
                              "Largest base/rover time-tag difference matched, seconds; 0.0 matches exactly.\nThe default pairs receivers whose tags lie milliseconds apart.");
    // `name` is captured as a bare pointer and read each time repr runs, so it must point at text
    // that lives as long as the class; the callers pass string literals. The repr prints the
    // number of pairs, not the pairs: options with two of them show `signal_pairs=2`.
    cls.def("__repr__", [name](const O& o) {
        return fmt::format("{}(signal_pairs={}, max_epochs={})", name, o.signal_pairs.size(), max_epochs_text(o.max_epochs));
    });
}

void register_pair(py::module_& m) {
    auto pair = add_class<Pair>(m, "RtkRinexSignalPair", kPairDoc);
    // The parameters are plain py::object so that pybind11 accepts whatever is passed and the arg_
    // helpers do the checking, each knowing its argument by name. Typed parameters would fail
    // earlier, with pybind11's general message about incompatible constructor arguments. The
    // init_doc string is a temporary that lives until the def call ends, by which time pybind11
    // has copied the text.
    pair.def(py::init([](py::object system, py::object code, py::object phase) {
                 Pair out;
                 out.system = arg_gnss_system(system, "system");
                 out.code_observable = arg_str(code, "code_observable");
                 out.phase_observable = arg_str(phase, "phase_observable");
                 return out;
             }),
             py::arg("system"), py::arg("code_observable"), py::arg("phase_observable"), init_doc(pair).c_str());
    pair.def_static("gps_l1_c", &Pair::gps_l1_c, "gps_l1_c()\n--\n\nGPS `C1C` plus `L1C`.");
    // The system is converted on the way out as arg_gnss_system converts it on the way in, so
    // Python deals with its own constellation value and not the C++ enumerator.
    pair.def_property_readonly("system", [](const Pair& p) { return gnss_system_to_py(p.system); }, "Constellation.");
    pair.def_property_readonly("code_observable", [](const Pair& p) { return utf8_str(p.code_observable); },
                               "RINEX code observable.");
    pair.def_property_readonly("phase_observable", [](const Pair& p) { return utf8_str(p.phase_observable); },
                               "RINEX carrier-phase observable.");
    // The constellation is not printed, so two pairs that differ only in `system` have the same
    // repr.
    pair.def("__repr__", [](const Pair& p) {
        return fmt::format("RtkRinexSignalPair(code_observable={}, phase_observable={})", debug_text(p.code_observable),
                           debug_text(p.phase_observable));
    });
}

void register_dual_pair(py::module_& m) {
    auto dual = add_class<DualPair>(m, "RtkRinexDualSignalPair", kDualPairDoc);
    // The order is code then phase for the first frequency, then code then phase for the second.
    // All four are strings, so a swap would go unnoticed by the compiler; the GPS preset below
    // corresponds to `C1C`, `L1C`, `C2W`, `L2W` in this order.
    dual.def(py::init([](py::object system, py::object c1, py::object l1, py::object c2, py::object l2) {
                 DualPair out;
                 out.system = arg_gnss_system(system, "system");
                 out.code1_observable = arg_str(c1, "code1_observable");
                 out.phase1_observable = arg_str(l1, "phase1_observable");
                 out.code2_observable = arg_str(c2, "code2_observable");
                 out.phase2_observable = arg_str(l2, "phase2_observable");
                 return out;
             }),
             py::arg("system"), py::arg("code1_observable"), py::arg("phase1_observable"), py::arg("code2_observable"),
             py::arg("phase2_observable"), init_doc(dual).c_str());
    dual.def_static("gps_l1_l2_cw", &DualPair::gps_l1_l2_cw, "gps_l1_l2_cw()\n--\n\nGPS `C1C`/`L1C` plus `C2W`/`L2W`.");
    dual.def_property_readonly("system", [](const DualPair& p) { return gnss_system_to_py(p.system); }, "Constellation.");
    dual.def_property_readonly("code1_observable", [](const DualPair& p) { return utf8_str(p.code1_observable); },
                               "Code observable on the first frequency.");
    dual.def_property_readonly("phase1_observable", [](const DualPair& p) { return utf8_str(p.phase1_observable); },
                               "Carrier observable on the first frequency.");
    dual.def_property_readonly("code2_observable", [](const DualPair& p) { return utf8_str(p.code2_observable); },
                               "Code observable on the second frequency.");
    dual.def_property_readonly("phase2_observable", [](const DualPair& p) { return utf8_str(p.phase2_observable); },
                               "Carrier observable on the second frequency.");
    // Only the two code observables are shown; the phases and the constellation have to be read
    // from their properties.
    dual.def("__repr__", [](const DualPair& p) {
        return fmt::format("RtkRinexDualSignalPair(code1_observable={}, code2_observable={})",
                           debug_text(p.code1_observable), debug_text(p.code2_observable));
    });
}

// Registers one options class: constructor, named preset and read-only attributes. O and P must
// belong together, since the converted pairs are assigned to O's `signal_pairs`. `defaults` is a
// plain function pointer, so it takes a static member function such as Options::gps_l1_c.
template <typename O, typename P>
void register_options_class(py::module_& m, const char* name, const char* doc, const char* pair_class,
                            O (*defaults)(), const char* defaults_name, const char* defaults_doc) {
    auto cls = add_class<O>(m, name, doc);
    // `pair_class` is captured as a pointer and used at each construction, long after registration
    // has returned, so it too needs text of static lifetime.
    cls.def(py::init([pair_class](py::object pairs, py::object max_epochs, py::object min_common, py::object prediction,
                                  py::object tolerance) {
                // The arguments are passed by position, and all five are Python objects, so the
                // compiler cannot catch a changed order; it has to agree here, in
                // options_from_args and in the py::arg list.
                return options_from_args<O, P>(pairs, max_epochs, min_common, prediction, tolerance, pair_class);
            }),
            py::arg("signal_pairs") = py::none(), py::arg("max_epochs") = py::none(),
            py::arg("min_common_satellites") = py::int_(4), py::arg("include_prediction_time") = py::bool_(true),
            py::arg("epoch_tolerance_s") = py::float_(rinex_arc::kDefaultEpochToleranceS), init_doc(cls).c_str());
    // The preset is bound under its own name, `gps_l1_c` or `gps_l1_l2_cw`, and returns a fresh
    // options object that owes nothing to the constructor's defaults.
    cls.def_static(defaults_name, defaults, defaults_doc);
    options_attributes<O>(cls, name);
}

void register_unresolved(py::module_& m) {
    auto cls = add_class<Unresolved>(m, "RtkRinexUnresolvedCarrier", kUnresolvedDoc);
    // Python code receives these objects from unresolved_to_py and does not build them.
    no_constructor(cls);
    // receiver_type() is called on each read, and the enumerator's number picks the member from
    // kReceiverMembers.
    cls.def_property_readonly(
        "receiver", [](const Unresolved& u) { return enum_member(receiver_type(), static_cast<std::int64_t>(u.receiver)); },
        "The receiver whose file holds the measurement.");
    cls.def_property_readonly("epoch_index", [](const Unresolved& u) { return u.epoch_index; },
                              "Index of the epoch in that receiver's file.");
    cls.def_property_readonly("satellite_id", [](const Unresolved& u) { return utf8_str(u.satellite_id); },
                              "Satellite token.");
    cls.def_property_readonly("observable_code", [](const Unresolved& u) { return utf8_str(u.observable_code); },
                              "Full RINEX phase observable code with no carrier frequency.");
    value_equality(cls);
    // The receiver is spelled out without going through the Python enumeration: Base prints as
    // `BASE` and anything else as `ROVER`, so a third enumerator would need a change here as well
    // as in kReceiverMembers.
    cls.def("__repr__", [](const Unresolved& u) {
        return fmt::format(
            "RtkRinexUnresolvedCarrier(receiver=RtkRinexReceiver.{}, epoch_index={}, satellite_id={}, observable_code={})",
            u.receiver == rinex_arc::RtkRinexReceiver::Base ? "BASE" : "ROVER", u.epoch_index,
            debug_text(u.satellite_id), debug_text(u.observable_code));
    });
}

}  // namespace

// None selects the GPS preset, which is a separate route from passing options whose `signal_pairs`
// was None: those start from a default-constructed struct. The result is returned by value, so it
// does not depend on the Python object staying alive.
rinex_arc::RtkRinexArcOptions rinex_arc_options_from_py(py::handle options) {
    if (options.is_none()) return Options::gps_l1_c();
    return arg_convert("options", [&] { return value_from_py<Options>(options, "RtkRinexArcOptions"); });
}

// Same contract as the single-frequency version, with the two-frequency GPS preset for None.
// Options of the other class are not accepted in its place, as the conversion asks for DualOptions
// by type.
rinex_arc::RtkRinexDualArcOptions rinex_dual_arc_options_from_py(py::handle options) {
    if (options.is_none()) return DualOptions::gps_l1_l2_cw();
    return arg_convert("options", [&] { return value_from_py<DualOptions>(options, "RtkRinexDualArcOptions"); });
}

// No carriers gives an empty list, not None.
py::list unresolved_to_py(const std::vector<rinex_arc::RtkRinexUnresolvedCarrier>& carriers) {
    return owned_copies(carriers);
}

// The pair class and the options class form a set: the name passed as `pair_class` must be the one
// register_pair gives its class.
void register_rinex_options(py::module_& m) {
    register_pair(m);
    register_options_class<Options, Pair>(m, "RtkRinexArcOptions", kOptionsDoc, "RtkRinexSignalPair", &Options::gps_l1_c,
                                          "gps_l1_c", "gps_l1_c()\n--\n\nGPS `C1C` plus `L1C` defaults.");
}

void register_rinex_dual_options(py::module_& m) {
    register_dual_pair(m);
    register_options_class<DualOptions, DualPair>(m, "RtkRinexDualArcOptions", kDualOptionsDoc, "RtkRinexDualSignalPair",
                                                  &DualOptions::gps_l1_l2_cw, "gps_l1_l2_cw",
                                                  "gps_l1_l2_cw()\n--\n\nGPS `C1C`/`L1C` plus `C2W`/`L2W` defaults.");
}

// The receiver enumeration goes in next to the report class, whose `receiver` property returns its
// members.
void register_rinex_reports(py::module_& m) {
    add_object(m, "RtkRinexReceiver", receiver_type());
    register_unresolved(m);
}

}  // namespace veldrian::bind::rtk
