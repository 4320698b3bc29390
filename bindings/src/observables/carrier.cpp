// Carrier phase: the phase combinations, cycle-slip detection over an arc,
// and carrier-smoothed code, with their epoch, option and result classes.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "astro/time/exact_epoch.hpp"
#include "carrier_phase/carrier_phase.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/object_lists.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "observables/observables.hpp"
#include "errors/solver_detail.hpp"

namespace veldrian::bind::observables {

namespace {

namespace cp = veldrian_core::carrier_phase;
using veldrian_core::astro::time::exact::ExactEpoch;

// These numbers must equal the values of cp::SlipReason, because the reasons getter casts one loop
// counter to that enum and also uses it to look up the Python member. A new reason needs a row
// here, a name in kReasonNames, a label in reason_label and a higher bound in both loops over
// reasons.
constexpr EnumMember kReasonMembers[] = {
    {"LLI", 0}, {"DATA_GAP", 1}, {"GEOMETRY_FREE", 2}, {"MELBOURNE_WUBBENA", 3}};
// Indexed by the member values above, so the order is fixed: entry 2 has to stay GEOMETRY_FREE.
// The SlipResult repr reads names from here, which spares it creating Python enum members just to
// print them.
constexpr const char* kReasonNames[] = {"LLI", "DATA_GAP", "GEOMETRY_FREE", "MELBOURNE_WUBBENA"};

// The value is used directly as an array index with no range check, so callers must pass 0 to 3; 1
// gives "data_gap". The views point at string literals and stay valid for the life of the process.
std::string_view reason_label(std::int64_t value) {
    static constexpr std::string_view kLabels[] = {"lli", "data_gap", "geometry_free", "melbourne_wubbena"};
    return kLabels[value];
}

// CPython walks this table until it meets an entry whose name is null, so the all-null row has to
// stay last. The label function is bound as a template argument, which gives the getter a plain
// function pointer as the C struct requires.
PyGetSetDef kReasonGetSet[] = {
    {"label", &enum_label_getter<&reason_label>, nullptr, "Stable lowercase reason token.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The cell is a function-local static, so module registration and each later lookup of a member go
// through the same cell. It is first constructed when this function is first called, not while the
// library loads.
py::object reason_type() {
    static EnumClassCell cell;
    return cell.get({.name = "SlipReason",
                     .doc = "Reason a carrier-phase arc split was flagged.",
                     .members = kReasonMembers,
                     .getset = kReasonGetSet});
}

// Turns a core error into a Python ValueError that carries both the message text and a structured
// detail object. It only builds the pending exception; checked is the place that throws it. It
// creates Python objects, so the GIL must be held.
PendingError carrier_error(cp::CarrierPhaseError error) {
    const std::string message(cp::carrier_phase_error_message(error));
    return exception_with_detail(&value_error_class, message, [&] { return carrier_phase_detail(error); });
}

// The single exit from core results to Python: the scalar functions and the arc functions below
// all pass their result through it. It takes the result by value so that a large vector of rows
// can be moved out instead of copied.
template <typename T>
T checked(cp::Result<T> r) {
    // The test has to come first, since error() is meaningful only for a failed result and the
    // dereference below only for a successful one.
    if (!r) throw carrier_error(r.error());
    return std::move(*r);
}

// Tests whether a value is present, not whether it is nonzero, so a stored 0.0 comes back as the
// float 0.0 and only an absent value becomes None.
py::object optional_f64(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

std::string optional_repr(const std::optional<double>& v) {
    return debug_optional(v, [](double x) { return debug_float(x); });
}

// Doubled braces are fmt's escape for a literal brace, while single pairs take the arguments in
// order. With seconds equal to 5 the text starts "ExactEpoch { seconds: 5, ".
std::string epoch_debug(const ExactEpoch& e) {
    return fmt::format("ExactEpoch {{ seconds: {}, attoseconds: {}, residue: Residue {{ digits: {}, places: {} }} }}",
                       e.seconds, e.attoseconds, e.residue.digits, e.residue.places);
}

// The result is a vector owned by the C++ side, which lets the arc functions work on it after they
// give up the GIL, even if another thread changes the Python list meanwhile.
std::vector<cp::ArcEpoch> arc_arg(py::handle obj) {
    // The epochs' held core values, copied without attribute lookups.
    return arg_list<cp::ArcEpoch>(obj, "arc",
                                  [](py::handle item) { return value_from_py<cp::ArcEpoch>(item, "ArcEpoch"); });
}

// Returns a reference, either to the static defaults or into the caller's Python object, so it
// must not be kept beyond the binding call that holds that object. None selects the core struct's
// own defaults, not the literals in the constructor binding below, so both sets have to agree for
// None and CycleSlipOptions() to mean the same.
const cp::CycleSlipOptions& slip_options_arg(py::handle obj) {
    static const cp::CycleSlipOptions kDefaults{};
    if (obj.is_none()) return kDefaults;
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // the reference handed to the caller would no longer lead to the object Python holds.
    return arg_convert("options", [&]() -> const cp::CycleSlipOptions& {
        return value_from_py<cp::CycleSlipOptions>(obj, "CycleSlipOptions");
    });
}

// Shorthand for the bindings that take plain py::handle parameters. pybind11 lets any object
// through for such a parameter, so the numeric check happens here, together with the Python
// argument name.
double f(py::handle obj, const char* name) { return arg_f64(obj, name); }

// A negative count is refused like a value of the wrong type, naming the
// argument.
std::uint64_t cap_arg(py::handle obj) {
    // The conversion runs inside a try block because its own exception does not know which
    // argument it concerns; the handler raises it again under the name hatch_window_cap.
    try {
        return to_u64(obj);
    } catch (py::error_already_set& e) {
        // Only overflow and type errors are reworded. Anything else, such as a KeyboardInterrupt,
        // is rethrown unchanged and keeps its type and traceback.
        if (!e.matches(PyExc_OverflowError) && !e.matches(PyExc_TypeError)) throw;
        const std::string message = py::str(e.value());
        raise_argument_error("hatch_window_cap", message);
    }
    return 0;
}

void register_arc_epoch(py::module_& module) {
    using A = cp::ArcEpoch;
    // The signature line followed by "--" and a blank line is the layout CPython uses for text
    // signatures. The parameter names and defaults in it are typed by hand, so they have to be
    // changed together with the py::arg list further down.
    auto cls = add_class<A>(module, "ArcEpoch",
                            "ArcEpoch(phi1_cycles=None, phi2_cycles=None, p1_m=None, p2_m=None, lli1=None, "
                            "lli2=None, f1_hz=None, f2_hz=None, gap_time_s=None, gap_epoch=None)\n--\n\n"
                            "One epoch in a single-satellite carrier-phase arc.",
                            py::is_final());
    // All ten parameters are taken as raw handles and converted one after another in the body, so
    // with several bad arguments the first in field order is the one that raises.
    cls.def(py::init([](py::handle phi1, py::handle phi2, py::handle p1, py::handle p2, py::handle lli1,
                        py::handle lli2, py::handle f1, py::handle f2, py::handle gap_time, py::handle gap_epoch) {
                // Carries the argument name into the conversion and keeps a missing observation as
                // an empty optional. Substituting 0 would turn "not observed" into a real
                // measurement.
                auto opt = [](py::handle h, const char* name) {
                    return arg_optional(h, [&](py::handle x) { return arg_f64(x, name); });
                };
                // Loss-of-lock indicators are converted as integers, not through the float helper,
                // and their optional fields are printed and returned as integers too.
                auto opt_i = [](py::handle h, const char* name) {
                    return arg_optional(h, [&](py::handle x) { return arg_i64(x, name); });
                };
                A a;
                // Fields are assigned by name, so this binding does not depend on the order in
                // which the core struct declares them.
                a.phi1_cycles = opt(phi1, "phi1_cycles");
                a.phi2_cycles = opt(phi2, "phi2_cycles");
                a.p1_m = opt(p1, "p1_m");
                a.p2_m = opt(p2, "p2_m");
                a.lli1 = opt_i(lli1, "lli1");
                a.lli2 = opt_i(lli2, "lli2");
                a.f1_hz = opt(f1, "f1_hz");
                a.f2_hz = opt(f2, "f2_hz");
                a.gap_time_s = opt(gap_time, "gap_time_s");
                // Here the inner lambda returns by value, so the epoch is copied into the ArcEpoch
                // and does not depend on the Python ExactEpoch staying alive.
                a.gap_epoch = arg_optional(gap_epoch, [](py::handle x) {
                    return arg_convert("gap_epoch", [&] { return value_from_py<ExactEpoch>(x, "ExactEpoch"); });
                });
                return a;
            }),
            py::arg("phi1_cycles") = py::none(), py::arg("phi2_cycles") = py::none(), py::arg("p1_m") = py::none(),
            py::arg("p2_m") = py::none(), py::arg("lli1") = py::none(), py::arg("lli2") = py::none(),
            py::arg("f1_hz") = py::none(), py::arg("f2_hz") = py::none(), py::arg("gap_time_s") = py::none(),
            py::arg("gap_epoch") = py::none(), init_doc(cls).c_str());
    // The getters have no setters beside them, so an ArcEpoch cannot be changed through these
    // attributes after construction; a caller who needs other values builds a new one.
    cls.def_property_readonly("phi1_cycles", [](const A& a) { return optional_f64(a.phi1_cycles); },
                              "Band-1 carrier phase, cycles.");
    cls.def_property_readonly("phi2_cycles", [](const A& a) { return optional_f64(a.phi2_cycles); },
                              "Band-2 carrier phase, cycles.");
    cls.def_property_readonly("p1_m", [](const A& a) { return optional_f64(a.p1_m); },
                              "Band-1 code pseudorange, metres.");
    cls.def_property_readonly("p2_m", [](const A& a) { return optional_f64(a.p2_m); },
                              "Band-2 code pseudorange, metres.");
    cls.def_property_readonly(
        "lli1", [](const A& a) { return a.lli1 ? py::object(py::int_(*a.lli1)) : py::none(); },
        "Band-1 loss-of-lock indicator.");
    cls.def_property_readonly(
        "lli2", [](const A& a) { return a.lli2 ? py::object(py::int_(*a.lli2)) : py::none(); },
        "Band-2 loss-of-lock indicator.");
    cls.def_property_readonly("f1_hz", [](const A& a) { return optional_f64(a.f1_hz); },
                              "Band-1 carrier frequency, hertz.");
    cls.def_property_readonly("f2_hz", [](const A& a) { return optional_f64(a.f2_hz); },
                              "Band-2 carrier frequency, hertz.");
    cls.def_property_readonly("gap_time_s", [](const A& a) { return optional_f64(a.gap_time_s); },
                              "Comparable epoch coordinate in seconds.");
    // py::cast on an lvalue copies, so the ExactEpoch returned is independent of this object and
    // can outlive it. The ExactEpoch class must already be known to pybind11 when this is read.
    cls.def_property_readonly(
        "gap_epoch", [](const A& a) { return a.gap_epoch ? py::cast(*a.gap_epoch) : py::none(); }, "");
    // When gap_epoch is set, it is printed in the brace form made by epoch_debug, so the whole
    // text is meant for reading and cannot be evaluated back into an ArcEpoch.
    cls.def("__repr__", [](const A& a) {
        auto opt_i = [](const std::optional<std::int64_t>& v) {
            return debug_optional(v, [](std::int64_t x) { return std::to_string(x); });
        };
        return fmt::format(
            "ArcEpoch(phi1_cycles={}, phi2_cycles={}, p1_m={}, p2_m={}, lli1={}, lli2={}, f1_hz={}, f2_hz={}, "
            "gap_time_s={}, gap_epoch={})",
            optional_repr(a.phi1_cycles), optional_repr(a.phi2_cycles), optional_repr(a.p1_m), optional_repr(a.p2_m),
            opt_i(a.lli1), opt_i(a.lli2), optional_repr(a.f1_hz), optional_repr(a.f2_hz),
            optional_repr(a.gap_time_s), debug_optional(a.gap_epoch, epoch_debug));
    });
}

// Of the four classes registered here only CycleSlipOptions can be built from Python. The other
// three are output rows, produced by the arc functions at the end of the file.
void register_result_classes(py::module_& module) {
    using O = cp::CycleSlipOptions;
    auto opts = add_class<O>(module, "CycleSlipOptions",
                             "CycleSlipOptions(gf_threshold_m=0.05, mw_threshold_cycles=4.0, "
                             "min_arc_gap_s=300.0)\n--\n\nOptions controlling carrier-phase cycle-slip "
                             "classification.",
                             py::is_final());
    opts.def(py::init([](py::handle gf, py::handle mw, py::handle gap) {
                 // This is positional aggregate initialisation, so the three values must stay in
                 // the order of the core struct's fields; swapping two would still compile, as all
                 // are doubles. Braces also guarantee left-to-right evaluation, so a bad
                 // gf_threshold_m is reported before a bad gap.
                 return O{f(gf, "gf_threshold_m"), f(mw, "mw_threshold_cycles"), f(gap, "min_arc_gap_s")};
             }),
             py::arg("gf_threshold_m") = 0.05, py::arg("mw_threshold_cycles") = 4.0,
             py::arg("min_arc_gap_s") = 300.0, init_doc(opts).c_str());
    opts.def_property_readonly("gf_threshold_m", [](const O& o) { return o.gf_threshold_m; },
                               "Geometry-free step threshold, metres.");
    opts.def_property_readonly("mw_threshold_cycles", [](const O& o) { return o.mw_threshold_cycles; },
                               "Melbourne-Wubbena step threshold, wide-lane cycles.");
    opts.def_property_readonly("min_arc_gap_s", [](const O& o) { return o.min_arc_gap_s; },
                               "Data-gap threshold, seconds.");
    opts.def("__repr__", [](const O& o) {
        return fmt::format("CycleSlipOptions(gf_threshold_m={}, mw_threshold_cycles={}, min_arc_gap_s={})",
                           plain(o.gf_threshold_m), plain(o.mw_threshold_cycles), plain(o.min_arc_gap_s));
    });

    using S = cp::SlipResult;
    auto slip = add_class<S>(module, "SlipResult", "Cycle-slip classification for one input epoch.", py::is_final());
    no_constructor(slip);
    slip.def_property_readonly("slip", [](const S& s) { return s.slip(); }, "Whether any slip reason was flagged.");
    slip.def_property_readonly(
        "reasons",
        [](const S& s) {
            py::list out;
            // Walking the values upwards fixes the order of the list: an epoch flagged for both a
            // data gap and loss of lock yields LLI, then DATA_GAP. The bound 4 is the length of
            // the reason tables, and the list is built anew on each access.
            for (std::int64_t r = 0; r < 4; ++r) {
                if (s.has(static_cast<cp::SlipReason>(r))) out.append(enum_member(reason_type(), r));
            }
            return out;
        },
        "Slip reasons in deterministic API order.");
    slip.def_property_readonly("gf_m", [](const S& s) { return optional_f64(s.gf_m); },
                               "Current geometry-free phase, metres.");
    slip.def_property_readonly("mw_m", [](const S& s) { return optional_f64(s.mw_m); },
                               "Current Melbourne-Wubbena combination, metres.");
    slip.def_property_readonly("skipped", [](const S& s) { return s.skipped; },
                               "Whether the epoch was skipped because a frequency was unavailable.");
    slip.def("__repr__", [](const S& s) {
        // The string starts as a lone "[", so a size above 1 means that a name is already there
        // and a separator is due. Flags 0 and 2 give "[LLI, GEOMETRY_FREE]", and no flags give
        // "[]".
        std::string reasons = "[";
        for (int r = 0; r < 4; ++r) {
            if (!s.has(static_cast<cp::SlipReason>(r))) continue;
            if (reasons.size() > 1) reasons += ", ";
            reasons += kReasonNames[r];
        }
        reasons += "]";
        return fmt::format("SlipResult(slip={}, reasons={}, gf_m={}, mw_m={}, skipped={})", plain(s.slip()), reasons,
                           optional_repr(s.gf_m), optional_repr(s.mw_m), plain(s.skipped));
    });

    using C = cp::SmoothCodeResult;
    auto code = add_class<C>(module, "SmoothCodeResult", "Hatch-smoothed single-frequency code output for one epoch.",
                             py::is_final());
    // Rows of this class come from smooth_code, which returns them as finished results; Python
    // code can read them but not create them.
    no_constructor(code);
    code.def_property_readonly("p_smooth_m", [](const C& c) { return optional_f64(c.p_smooth_m); },
                               "Smoothed code pseudorange, metres.");
    code.def_property_readonly("window", [](const C& c) { return c.window; }, "Hatch window length used at this epoch.");
    code.def_property_readonly("reset", [](const C& c) { return c.reset; },
                               "True when a prior running window was reset by a slip.");
    code.def("__repr__", [](const C& c) {
        return fmt::format("SmoothCodeResult(p_smooth_m={}, window={}, reset={})", optional_repr(c.p_smooth_m),
                           c.window, plain(c.reset));
    });

    using I = cp::IonoFreeSmoothResult;
    auto iono = add_class<I>(module, "IonoFreeSmoothResult",
                             "Hatch-smoothed ionosphere-free code output for one epoch.", py::is_final());
    no_constructor(iono);
    iono.def_property_readonly("p_smooth_m", [](const I& r) { return optional_f64(r.p_smooth_m); },
                               "Smoothed ionosphere-free code pseudorange, metres.");
    iono.def_property_readonly("p_if_m", [](const I& r) { return optional_f64(r.p_if_m); },
                               "Instantaneous ionosphere-free code, metres.");
    iono.def_property_readonly("l_if_m", [](const I& r) { return optional_f64(r.l_if_m); },
                               "Instantaneous ionosphere-free carrier phase, metres.");
    iono.def_property_readonly("window", [](const I& r) { return r.window; }, "Hatch window length used at this epoch.");
    iono.def_property_readonly("reset", [](const I& r) { return r.reset; },
                               "True when a prior running window was reset by a slip.");
    // Prints the smoothed value next to the instantaneous combinations, so one row shows how far
    // smoothing moved the code. Each of the three may be absent independently of the others.
    iono.def("__repr__", [](const I& r) {
        return fmt::format("IonoFreeSmoothResult(p_smooth_m={}, p_if_m={}, l_if_m={}, window={}, reset={})",
                           optional_repr(r.p_smooth_m), optional_repr(r.p_if_m), optional_repr(r.l_if_m), r.window,
                           plain(r.reset));
    });
}

}  // namespace

// These classes must be registered by the time an arc function returns, because its rows are
// handed out as SlipResult, SmoothCodeResult or IonoFreeSmoothResult objects.
void register_carrier_classes(py::module_& module) {
    add_object(module, "SlipReason", reason_type());
    register_arc_epoch(module);
    register_result_classes(module);
}

// Two kinds of function are bound here. The scalar ones convert their numbers and call the core
// with the GIL held; the three arc functions copy their input first and release the GIL for the
// computation.
void register_carrier_functions(py::module_& module) {
    // The frequency sets the length of one cycle: at 299792458 Hz it is exactly 1 m, so by the
    // documented formula 10 cycles become 10 m.
    add_function(
        module, "phase_meters",
        [](py::handle phi, py::handle fr) { return checked(cp::phase_meters(f(phi, "phi_cycles"), f(fr, "f_hz"))); },
        "phase_meters(phi_cycles, f_hz)\n--\n\nCarrier phase converted to metres, `L = c / f * phi`.",
        py::arg("phi_cycles"), py::arg("f_hz"));
    // The inputs have different units, code in metres and phase in cycles, which is why a
    // frequency is needed before the two can be subtracted.
    add_function(
        module, "code_minus_carrier",
        [](py::handle p, py::handle phi, py::handle fr) {
            return checked(cp::code_minus_carrier(f(p, "p_m"), f(phi, "phi_cycles"), f(fr, "f_hz")));
        },
        "code_minus_carrier(p_m, phi_cycles, f_hz)\n--\n\n", py::arg("p_m"), py::arg("phi_cycles"), py::arg("f_hz"));
    // Unlike its neighbours this takes phases already in metres, so each band has to go through
    // phase_meters with its own frequency first. Inputs of 20.25 and 20.0 give 0.25.
    add_function(
        module, "geometry_free",
        [](py::handle l1, py::handle l2) { return checked(cp::geometry_free(f(l1, "l1_m"), f(l2, "l2_m"))); },
        "geometry_free(l1_m, l2_m)\n--\n\nGeometry-free phase combination `L_GF = L1 - L2`, metres.",
        py::arg("l1_m"), py::arg("l2_m"));
    // The order of the frequencies decides the sign. For 1575.42 MHz and 1227.60 MHz the
    // difference is 347.82 MHz and the wavelength about 0.862 m; equal frequencies would make the
    // divisor zero.
    add_function(
        module, "wide_lane_wavelength",
        [](py::handle f1, py::handle f2) {
            return checked(cp::wide_lane_wavelength(f(f1, "f1_hz"), f(f2, "f2_hz")));
        },
        "wide_lane_wavelength(f1_hz, f2_hz)\n--\n\nWide-lane wavelength `c / (f1 - f2)`, metres.", py::arg("f1_hz"),
        py::arg("f2_hz"));
    add_function(
        module, "narrow_lane_code",
        [](py::handle p1, py::handle p2, py::handle f1, py::handle f2) {
            return checked(cp::narrow_lane_code(f(p1, "p1_m"), f(p2, "p2_m"), f(f1, "f1_hz"), f(f2, "f2_hz")));
        },
        "narrow_lane_code(p1_m, p2_m, f1_hz, f2_hz)\n--\n\nNarrow-lane code combination, metres.", py::arg("p1_m"),
        py::arg("p2_m"), py::arg("f1_hz"), py::arg("f2_hz"));
    add_function(
        module, "melbourne_wubbena",
        [](py::handle phi1, py::handle phi2, py::handle p1, py::handle p2, py::handle f1, py::handle f2) {
            // C++ does not fix the order in which function arguments are evaluated, so if two
            // inputs are bad, either one may be named in the exception.
            return checked(cp::melbourne_wubbena(f(phi1, "phi1_cycles"), f(phi2, "phi2_cycles"), f(p1, "p1_m"),
                                                 f(p2, "p2_m"), f(f1, "f1_hz"), f(f2, "f2_hz")));
        },
        "melbourne_wubbena(phi1_cycles, phi2_cycles, p1_m, p2_m, f1_hz, f2_hz)\n--\n\n"
        "Melbourne-Wubbena combination, metres.",
        py::arg("phi1_cycles"), py::arg("phi2_cycles"), py::arg("p1_m"), py::arg("p2_m"), py::arg("f1_hz"),
        py::arg("f2_hz"));
    // Takes the same six inputs as melbourne_wubbena but answers in cycles, the unit of
    // mw_threshold_cycles. With the 0.862 m wavelength above, a combination of 1.724 m corresponds
    // to 2 cycles.
    add_function(
        module, "wide_lane_cycles",
        [](py::handle phi1, py::handle phi2, py::handle p1, py::handle p2, py::handle f1, py::handle f2) {
            return checked(cp::wide_lane_cycles(f(phi1, "phi1_cycles"), f(phi2, "phi2_cycles"), f(p1, "p1_m"),
                                                f(p2, "p2_m"), f(f1, "f1_hz"), f(f2, "f2_hz")));
        },
        "wide_lane_cycles(phi1_cycles, phi2_cycles, p1_m, p2_m, f1_hz, f2_hz)\n--\n\n"
        "Melbourne-Wubbena wide-lane ambiguity estimate, wide-lane cycles.",
        py::arg("phi1_cycles"), py::arg("phi2_cycles"), py::arg("p1_m"), py::arg("p2_m"), py::arg("f1_hz"),
        py::arg("f2_hz"));
    add_function(
        module, "detect_cycle_slips",
        [](py::handle arc, py::handle options) {
            // The arc and options are converted while the GIL is still held, since both read
            // Python objects; nothing inside the unlocked section may do so.
            const auto epochs = arc_arg(arc);
            // This may refer to memory inside the Python options object. The caller's argument
            // keeps that object alive during the unlocked call, and its properties are read-only.
            const auto& o = slip_options_arg(options);
            // Only the core computation runs without the GIL. checked stays outside the lambda
            // because a failure builds a Python exception, which needs the GIL back.
            auto rows = checked(interruptible_without_gil([&] { return cp::detect_cycle_slips(epochs, o); }));
            return owned_objects(rows);
        },
        "detect_cycle_slips(arc, options=None)\n--\n\n"
        "Detect cycle slips on a time-ordered single-satellite carrier-phase arc.",
        py::arg("arc"), py::arg("options") = py::none());
    add_function(
        module, "smooth_code",
        [](py::handle arc, py::handle options, py::handle cap) {
            const auto epochs = arc_arg(arc);
            const auto& o = slip_options_arg(options);
            // The cap is converted to a plain integer before the GIL is released, so a bad value
            // is refused before any smoothing starts.
            const std::uint64_t n = cap_arg(cap);
            auto rows = checked(interruptible_without_gil([&] { return cp::smooth_code(epochs, o, n); }));
            return owned_objects(rows);
        },
        "smooth_code(arc, options=None, hatch_window_cap=...)\n--\n\n"
        "Single-frequency Hatch carrier-smoothed code on band 1.",
        py::arg("arc"), py::arg("options") = py::none(), py::arg("hatch_window_cap") = cp::kHatchDefaultWindowCap);
    // Follows the same steps as smooth_code, but its rows also carry the unsmoothed code and phase
    // combinations. The default cap is the same core constant, so the two functions change
    // together when it does.
    add_function(
        module, "smooth_iono_free_code",
        [](py::handle arc, py::handle options, py::handle cap) {
            const auto epochs = arc_arg(arc);
            const auto& o = slip_options_arg(options);
            const std::uint64_t n = cap_arg(cap);
            auto rows = checked(interruptible_without_gil([&] { return cp::smooth_iono_free_code(epochs, o, n); }));
            return owned_objects(rows);
        },
        "smooth_iono_free_code(arc, options=None, hatch_window_cap=...)\n--\n\n"
        "Dual-frequency ionosphere-free Hatch carrier-smoothed code.",
        py::arg("arc"), py::arg("options") = py::none(), py::arg("hatch_window_cap") = cp::kHatchDefaultWindowCap);
}

}  // namespace veldrian::bind::observables
