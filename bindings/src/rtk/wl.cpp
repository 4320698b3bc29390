// The dual-frequency arc stages: wide-lane fixing with its options,
// cycle-slip settings, configuration and solution, then the
// ionosphere-free setup with its configuration and solution.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error_conversion.hpp"
#include "geometry/geometry_quality.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "rtk/arc.hpp"
#include "rtk/spelling.hpp"
#include "rtk_filter/arc/iono_free_arc.hpp"
#include "rtk/error_detail_wl.hpp"

namespace veldrian::bind::rtk {

namespace {

namespace rtk_prep = veldrian_core::rtk;
using Options = core_arc::RtkWideLaneOptions;
using SlipConfig = core_arc::RtkDualCycleSlipConfig;
using WideLaneConfig = core_arc::RtkWideLaneArcConfig;
using WideLaneSolution = core_arc::RtkWideLaneArcSolution;
using IfConfig = core_arc::RtkIonosphereFreeArcConfig;
using IfSolution = core_arc::RtkIonosphereFreeArcSolution;
using DualEpoch = core_arc::RtkDualFrequencyArcEpoch;
using Vec3 = veldrian_core::rtk_filter::Vec3;

// Each of the four doc texts opens with a hand-written signature that ends at the line with two
// dashes, and it must be kept in step with the py::arg defaults of its class:
// skip_short_fragments=False here is py::bool_(false) in register_options.
constexpr const char* kOptionsDoc =
    "RtkWideLaneOptions(min_epochs, tolerance_cycles, skip_short_fragments=False)\n--\n\n"
    "Wide-lane integer estimation controls.";
// The three threshold defaults stand here and again in register_slip_config, so both places change
// together.
constexpr const char* kSlipDoc =
    "RtkDualCycleSlipConfig(policy, gf_threshold_m=0.05, mw_threshold_cycles=4.0, min_arc_gap_s=300.0)\n--\n\n"
    "Optional dual-frequency cycle-slip preprocessing controls.\n\nUnder \"drop_satellite\" a satellite that "
    "slips is removed from every epoch, but one back after a gap of more\nthan `min_arc_gap_s` continues as a new "
    "ambiguity from there, as under \"split_arc\"\n(and is listed among the split arcs).";
constexpr const char* kWideLaneConfigDoc =
    "RtkWideLaneArcConfig(base, options, reference_satellite=None, reference_per_system=None, cycle_slip=None)"
    "\n--\n\nComplete typed configuration for wide-lane RTK arc fixing.";
// The default initial_baseline_m, shown as dots, is (0.0, 0.0, 0.0), the very value that asks for
// the rover to be placed from the codes. A caller cannot tell the two apart: passing zeros
// explicitly means the same as leaving it out.
constexpr const char* kIfConfigDoc =
    "RtkIonosphereFreeArcConfig(base, initial_baseline_m=..., reference_satellite=None, reference_per_system=None, "
    "apply_troposphere=False, combination=\"ionosphere_free\")\n--\n\nComplete typed configuration for "
    "ionosphere-free RTK arc setup.\n\n"
    "`combination` \"narrow_lane\" forms the narrow-lane phase (integer 2 N1 - Nw at twice the\nnarrow-lane "
    "wavelength) with the wide-lane phase less its fixed integer as the code\nrow instead: the ionosphere is "
    "neglected, which within about 10 km costs\nmillimetres, and the code row is a range with the carriers' "
    "noise\n(`code_noise_over_phase` of the solution).\n\n"
    "`initial_baseline_m` (rover minus base, metres) places the rover for the\ntroposphere, which `apply_troposphere` "
    "takes off each receiver's codes and\nphases at its own position. Left at (0, 0, 0), the rover is placed where "
    "the\narc's own codes put it (to metres, which is plenty for the troposphere); if\nthey place it nowhere (no "
    "epoch with four satellites), nothing between the\nreceivers is taken off and the epochs say "
    "`troposphere_removed` False.";

// Turns the tuple into a new list at each call, so a script that edits the list it got leaves the
// config as it was.
py::list triple_list(const Vec3& v) { return py::list(py::make_tuple(v[0], v[1], v[2])); }

// The counterpart of combination_arg: the two must use the same words so that a config's
// combination can be passed back to the constructor. The view points at string literals and so
// stays valid after the return.
std::string_view combination_text(veldrian_core::rtk::DualCombination c) {
    return c == veldrian_core::rtk::DualCombination::NarrowLane ? "narrow_lane" : "ionosphere_free";
}

// A value that is not a str is refused by arg_str under the argument's name. The words are then
// compared exactly, so "Narrow_Lane" ends in the ValueError, which quotes the text it was given.
veldrian_core::rtk::DualCombination combination_arg(py::handle value) {
    const std::string text = arg_str(value, "combination");
    if (text == "ionosphere_free") return veldrian_core::rtk::DualCombination::IonosphereFree;
    if (text == "narrow_lane") return veldrian_core::rtk::DualCombination::NarrowLane;
    throw py::value_error(fmt::format(
        "unknown dual-frequency combination {}; expected \"ionosphere_free\" or \"narrow_lane\"", debug_text(text)));
}

// Three decimals are millimetres: 1234.56789 prints as 1234.568. The base property still returns
// the full value.
std::string base_repr(const Vec3& v) { return fmt::format("[{}, {}, {}]", fixed(v[0], 3), fixed(v[1], 3), fixed(v[2], 3)); }

// The table wins over the single satellite; neither given is automatic.
rtk_prep::BaselineReferenceSelection reference_arg(py::handle satellite, py::handle per_system) {
    // Both arguments are converted before the choice is made, so a reference_satellite of the
    // wrong type is refused even when a table is given and would win.
    auto single = arg_optional(satellite, [](py::handle h) { return arg_str(h, "reference_satellite"); });
    auto table = arg_optional(per_system, [](py::handle h) { return texts_arg(h, "reference_per_system"); });
    // Given "G05" and {"G": "G12"}, the result is PerSystem with G12, and G05 is not used. The
    // test asks whether a table was given, not whether it has entries, so an empty dict selects
    // PerSystem with no entries and not Automatic.
    if (table) return rtk_prep::reference_selection::PerSystem{std::move(*table)};
    if (single) return rtk_prep::reference_selection::Satellite{std::move(*single)};
    return rtk_prep::reference_selection::Automatic{};
}

// Returns a vector of the call's own epochs. The solves need that, because the spelling pass
// rewrites satellite names in place and the caller's Python objects must keep theirs.
std::vector<DualEpoch> dual_epochs_arg(py::handle obj, const char* name) {
    return arg_list<DualEpoch>(obj, name,
                               [](py::handle h) { return value_from_py<DualEpoch>(h, "RtkDualFrequencyArcEpoch"); });
}

rtk_prep::WideLaneCycles cycles_arg(py::handle obj, const char* name) {
    // Only a dict or a subclass of it is accepted; another mapping type is refused. The throw sits
    // inside arg_convert so that the refusal is tied to the argument's name, as the key
    // conversions below are.
    if (!PyDict_Check(obj.ptr())) arg_convert(name, [&] { throw type_conversion_error(obj, "PyDict"); });
    rtk_prep::WideLaneCycles out;
    // reinterpret_borrow does not check the type, so this loop relies on the PyDict_Check above.
    // An empty dict passes through and gives an empty table.
    for (auto [key, value] : py::reinterpret_borrow<py::dict>(obj)) {
        std::string id = arg_convert(name, [&] { return to_str(key); });
        // The ids are kept as written, which lets the wide_lane_cycles of a wide-lane solution be
        // passed in unchanged. The values are read as whole numbers, and a later entry replaces an
        // earlier one whose key converts to the same text.
        out.insert_or_assign(std::move(id), arg_i64(value, name));
    }
    return out;
}

// The first of two stages. Its result holds the prepared epochs and the fixed wide-lane integers
// that prepare_ionosphere_free_rtk_arc takes as its first two arguments.
py::object fix_wide_lane_rtk_arc(py::object epochs, py::object config) {
    // The binding gives both parameters a required_argument() default, so a call without epochs
    // gets this far and is refused here by name. The epochs are converted in full before config is
    // looked at, so a fault in them is reported first.
    require_argument(epochs, "epochs");
    auto dual = dual_epochs_arg(epochs, "epochs");
    require_argument(config, "config");
    // Plain auto drops the reference that the lambda returns and makes a copy. That copy is
    // needed: the spelling pass may rewrite c.reference, and doing so on the held value would
    // change the caller's config object.
    auto c = arg_convert("config", [&]() -> const WideLaneConfig& {
        return value_from_py<WideLaneConfig>(config, "RtkWideLaneArcConfig");
    });
    // dual and c belong to this call, so other Python threads may use or replace the original
    // objects while the lock is released. No py::object may be touched inside the lambda.
    auto solved = interruptible_without_gil([&] {
        // Has to run before the solver, which matches satellites by their text. With "G7" in the
        // first epoch and "G07" as the reference, the reference becomes "G7" and is found; without
        // this step the two would count as different satellites.
        one_spelling_per_satellite(dual, c.reference);
        return core_arc::fix_wide_lane_rtk_arc(dual, c);
    });
    // The failure is turned into its Python exception after the lambda has returned, since
    // building Python objects needs the interpreter lock.
    if (!solved) throw rtk_wide_lane_arc_error(solved.error());
    // The result is not read again here, so it is moved into the Python object, which spares a
    // copy of the arc's epochs.
    return py::cast(std::move(*solved));
}

// The second stage: it takes dual-frequency epochs and the table of wide-lane integers and returns
// single-frequency epochs for the arc solvers. Arguments are checked in signature order, so a
// fault in the table is reported before one in config.
py::object prepare_ionosphere_free_rtk_arc(py::object epochs, py::object cycles, py::object config) {
    require_argument(epochs, "epochs");
    auto dual = dual_epochs_arg(epochs, "epochs");
    require_argument(cycles, "wide_lane_cycles");
    // Read by the solver and not changed, hence const, unlike dual and c, which the spelling pass
    // may rewrite.
    const auto wide_lane = cycles_arg(cycles, "wide_lane_cycles");
    require_argument(config, "config");
    // A copy for the same reason as in fix_wide_lane_rtk_arc: c.reference may be respelled, and
    // the caller's config must not change.
    auto c = arg_convert("config", [&]() -> const IfConfig& {
        return value_from_py<IfConfig>(config, "RtkIonosphereFreeArcConfig");
    });
    auto solved = interruptible_without_gil([&] {
        // The pass is needed here even if the first stage made one, because this config brings its
        // own reference choice and the epochs may come straight from the caller.
        one_spelling_per_satellite(dual, c.reference);
        return core_arc::prepare_ionosphere_free_rtk_arc(dual, wide_lane, c);
    });
    if (!solved) throw rtk_ionosphere_free_arc_error(solved.error());
    return py::cast(std::move(*solved));
}

void register_options(py::module_& m) {
    auto cls = add_class<Options>(m, "RtkWideLaneOptions", kOptionsDoc);
    // The constructor takes untyped objects, so the argument helpers choose the error and name the
    // argument. The other constructors here follow the same pattern.
    cls.def(py::init([](py::object min_epochs, py::object tolerance, py::object skip) {
                Options out;
                // Read as an unsigned 64-bit number before the cast, which keeps its value where
                // size_t has 64 bits.
                out.min_epochs = static_cast<std::size_t>(arg_u64(min_epochs, "min_epochs"));
                out.tolerance_cycles = arg_f64(tolerance, "tolerance_cycles");
                out.skip_short_fragments = arg_bool(skip, "skip_short_fragments");
                return out;
            }),
            py::arg("min_epochs"), py::arg("tolerance_cycles"), py::arg("skip_short_fragments") = py::bool_(false),
            init_doc(cls).c_str());
    // The properties have no setters, so an options object keeps the values it was built with.
    cls.def_property_readonly("min_epochs", [](const Options& o) { return o.min_epochs; },
                              "Least number of epochs an ambiguity must be seen in.");
    cls.def_property_readonly("tolerance_cycles", [](const Options& o) { return o.tolerance_cycles; },
                              "Largest accepted distance of a mean from its integer, wide-lane cycles.");
    cls.def_property_readonly("skip_short_fragments", [](const Options& o) { return o.skip_short_fragments; },
                              "Whether ambiguities seen too few times are left out instead of failing.");
    // The tolerance is shown with three decimals, so 0.12345 prints as 0.123, while the property
    // returns the full value.
    cls.def("__repr__", [](const Options& o) {
        return fmt::format("RtkWideLaneOptions(min_epochs={}, tolerance_cycles={}, skip_short_fragments={})",
                           o.min_epochs, fixed(o.tolerance_cycles, 3), plain(o.skip_short_fragments));
    });
}

void register_slip_config(py::module_& m) {
    auto cls = add_class<SlipConfig>(m, "RtkDualCycleSlipConfig", kSlipDoc);
    cls.def(py::init([](py::object policy, py::object gf, py::object mw, py::object gap) {
                SlipConfig out;
                // The returned text is dropped; the call is there to refuse a policy that is not a
                // str before the thresholds are read. With policy=5 and a bad gf_threshold_m the
                // error names policy. With an unknown policy word and a bad threshold it names the
                // threshold, because the word is looked up last.
                arg_str(policy, "policy");
                out.thresholds.gf_threshold_m = arg_f64(gf, "gf_threshold_m");
                out.thresholds.mw_threshold_cycles = arg_f64(mw, "mw_threshold_cycles");
                out.thresholds.min_arc_gap_s = arg_f64(gap, "min_arc_gap_s");
                out.policy = extract_cycle_slip_policy(policy, "policy");
                return out;
            }),
            py::arg("policy"), py::arg("gf_threshold_m") = py::float_(0.05),
            py::arg("mw_threshold_cycles") = py::float_(4.0), py::arg("min_arc_gap_s") = py::float_(300.0),
            init_doc(cls).c_str());
    // Goes back through cycle_slip_policy_text, as the repr does, so the enum's value is not
    // exposed to Python.
    cls.def_property_readonly("policy", [](const SlipConfig& c) { return utf8_str(rtk_prep::cycle_slip_policy_text(c.policy)); },
                              "\"error\", \"drop_satellite\" or \"split_arc\".");
    // The three thresholds sit in a nested struct of the core value and are shown flat in Python,
    // under the names the constructor takes.
    cls.def_property_readonly("gf_threshold_m", [](const SlipConfig& c) { return c.thresholds.gf_threshold_m; },
                              "Geometry-free step threshold, metres.");
    cls.def_property_readonly("mw_threshold_cycles", [](const SlipConfig& c) { return c.thresholds.mw_threshold_cycles; },
                              "Melbourne-Wubbena step threshold, wide-lane cycles.");
    cls.def_property_readonly("min_arc_gap_s", [](const SlipConfig& c) { return c.thresholds.min_arc_gap_s; },
                              "Data-gap threshold, seconds.");
    // Shows the policy alone; two settings that differ in their thresholds print the same, so
    // compare the properties.
    cls.def("__repr__", [](const SlipConfig& c) {
        return fmt::format("RtkDualCycleSlipConfig(policy={})", debug_text(rtk_prep::cycle_slip_policy_text(c.policy)));
    });
}

void register_wide_lane_config(py::module_& m) {
    auto cls = add_class<WideLaneConfig>(m, "RtkWideLaneArcConfig", kWideLaneConfigDoc);
    cls.def(py::init([](py::object base, py::object options, py::object reference, py::object per_system,
                        py::object cycle_slip) {
                WideLaneConfig out;
                out.base = arg_f64_triple_named(base, "base");
                // The settings are copied into the config, which then no longer depends on the
                // Python options object passed in.
                out.options = arg_convert("options", [&] { return value_from_py<Options>(options, "RtkWideLaneOptions"); });
                out.reference = reference_arg(reference, per_system);
                // None leaves the optional empty, which is not the same as an
                // RtkDualCycleSlipConfig with default thresholds: that one switches the slip
                // preprocessing on. The inner arg_convert supplies the argument's name, because
                // the lambda is handed just the value.
                out.cycle_slip = arg_optional(cycle_slip, [](py::handle h) {
                    return arg_convert("cycle_slip", [&] { return value_from_py<SlipConfig>(h, "RtkDualCycleSlipConfig"); });
                });
                return out;
            }),
            py::arg("base"), py::arg("options"), py::arg("reference_satellite") = py::none(),
            py::arg("reference_per_system") = py::none(), py::arg("cycle_slip") = py::none(), init_doc(cls).c_str());
    // A copy is cast, so the returned options object stays valid after the config is gone.
    cls.def_property_readonly("options", [](const WideLaneConfig& c) { return py::cast(Options(c.options)); },
                              "The wide-lane estimation controls.");
    cls.def_property_readonly(
        "cycle_slip",
        [](const WideLaneConfig& c) -> py::object { return c.cycle_slip ? py::cast(SlipConfig(*c.cycle_slip)) : py::none(); },
        "The cycle-slip preprocessing settings, or None.");
    cls.def_property_readonly("base", [](const WideLaneConfig& c) { return triple_list(c.base); },
                              "Base position, Earth-fixed metres.");
    // Shows just the base, so configs with different options or references can print alike.
    cls.def("__repr__",
            [](const WideLaneConfig& c) { return fmt::format("RtkWideLaneArcConfig(base={})", base_repr(c.base)); });
}

void register_wide_lane_solution(py::module_& m) {
    auto cls = add_class<WideLaneSolution>(m, "RtkWideLaneArcSolution", "Wide-lane RTK arc fixing result.");
    no_constructor(cls);
    // The dict is built anew at each read, and editing it does not touch the solution. To withhold
    // one integer from the next stage, take the dict into a variable, delete the entry and pass
    // the dict on. Ids whose mean stayed in doubt are not in it, so look them up with get.
    cls.def_property_readonly(
        "wide_lane_cycles",
        [](const WideLaneSolution& s) {
            py::dict out;
            for (const auto& [id, cycles] : s.wide_lane_cycles) out[utf8_str(id)] = py::int_(cycles);
            return out;
        },
        "Double-difference ambiguity id -> fixed wide-lane integer, cycles.");
    // These are dual-frequency epochs again, of the type that the second stage accepts. The whole
    // arc is copied at each access.
    cls.def_property_readonly("epochs", [](const WideLaneSolution& s) { return owned_copies(s.epochs); },
                              "The arc as prepared for the later stages.");
    // Holds for the first epoch alone; reference_changes tells where a later epoch uses another
    // satellite, so code that needs the reference at a given epoch has to read both.
    cls.def_property_readonly("references", [](const WideLaneSolution& s) { return str_map(s.references); },
                              "Constellation letter -> reference satellite id at the first epoch.");
    cls.def_property_readonly("reference_changes",
                              [](const WideLaneSolution& s) { return reference_changes_to_py(s.reference_changes); },
                              kSatelliteReferenceChangesDoc);
    cls.def_property_readonly("dropped_sats", [](const WideLaneSolution& s) { return str_list(s.dropped_sats); },
                              "Satellites removed under the drop-satellite policy.");
    // Can have entries under the drop-satellite policy as well: a satellite that comes back after
    // a gap longer than min_arc_gap_s continues as a new ambiguity and is listed here. Code should
    // not read a filled list as proof of the split-arc policy.
    cls.def_property_readonly("split_cycle_slip_arcs",
                              [](const WideLaneSolution& s) { return split_arcs_to_py(s.split_cycle_slip_arcs); },
                              "Segments created under the split-arc policy.");
    cls.def_property_readonly("geometry_quality",
                              [](const WideLaneSolution& s) { return geometry_quality_to_py(s.geometry_quality); },
                              "How well the wide-lane ambiguities are observed.");
    // Prints counts, not contents: two constellations with fourteen fixed integers read
    // references=2, wide_lane_cycles=14.
    cls.def("__repr__", [](const WideLaneSolution& s) {
        return fmt::format("RtkWideLaneArcSolution(references={}, wide_lane_cycles={})", s.references.size(),
                           s.wide_lane_cycles.size());
    });
}

void register_if_config(py::module_& m) {
    auto cls = add_class<IfConfig>(m, "RtkIonosphereFreeArcConfig", kIfConfigDoc);
    cls.def(py::init([](py::object base, py::object initial, py::object reference, py::object per_system,
                        py::object troposphere, py::object combination) {
                IfConfig out;
                out.base = arg_f64_triple_named(base, "base");
                out.initial_baseline_m = arg_f64_triple_named(initial, "initial_baseline_m");
                // The same helper as for the wide-lane config, so a table wins over a single
                // satellite in both stages. The choice is made anew for each config and is not
                // carried over from the first stage.
                out.reference = reference_arg(reference, per_system);
                out.apply_troposphere = arg_bool(troposphere, "apply_troposphere");
                // Converted last, so an unknown combination word is reported after any fault in
                // the other arguments.
                out.combination = combination_arg(combination);
                return out;
            }),
            py::arg("base"), py::arg("initial_baseline_m") = py::make_tuple(0.0, 0.0, 0.0),
            py::arg("reference_satellite") = py::none(), py::arg("reference_per_system") = py::none(),
            py::arg("apply_troposphere") = py::bool_(false), py::arg("combination") = py::str("ionosphere_free"),
            init_doc(cls).c_str());
    cls.def_property_readonly("base", [](const IfConfig& c) { return triple_list(c.base); },
                              "Base position, Earth-fixed metres.");
    // Returns what the caller gave. When zeros led the solve to place the rover from the codes,
    // that position does not appear here, because the solve works on a copy of the config.
    cls.def_property_readonly("initial_baseline_m", [](const IfConfig& c) { return triple_list(c.initial_baseline_m); },
                              "Baseline guess, rover minus base, metres.");
    cls.def_property_readonly("apply_troposphere", [](const IfConfig& c) { return c.apply_troposphere; },
                              "Whether the slant troposphere is removed at both receivers.");
    // The text is one that combination_arg accepts, so it can be used to build another config with
    // the same combination.
    cls.def_property_readonly("combination", [](const IfConfig& c) { return py::str(combination_text(c.combination)); },
                              "\"ionosphere_free\" or \"narrow_lane\".");
    cls.def("__repr__", [](const IfConfig& c) {
        return fmt::format("RtkIonosphereFreeArcConfig(base={}, apply_troposphere={})", base_repr(c.base),
                           plain(c.apply_troposphere));
    });
}

void register_if_solution(py::module_& m) {
    auto cls = add_class<IfSolution>(m, "RtkIonosphereFreeArcSolution", "Ionosphere-free RTK arc setup result.");
    no_constructor(cls);
    // Shared by the two tables below. The getters capture it by value, because this local is gone
    // once registration returns while they live as long as the class; a capture by reference would
    // dangle.
    const auto metres = [](const std::map<std::string, double>& values) {
        py::dict out;
        for (const auto& [id, v] : values) out[utf8_str(id)] = py::float_(v);
        return out;
    };
    cls.def_property_readonly("epochs", [](const IfSolution& s) { return owned_copies(s.epochs); },
                              "Ionosphere-free arc epochs, ready for the arc solvers. Where a piece left out makes "
                              "a later piece of its satellite a return in this arc, that piece's ids end in this "
                              "arc's count of returns (\"~ra{n}\" after the wide-lane arc's id), as the tables "
                              "name them.");
    // As in the wide-lane solution, this holds for the first epoch, and reference_changes tells of
    // later ones.
    cls.def_property_readonly("references", [](const IfSolution& s) { return str_map(s.references); },
                              "Constellation letter -> reference satellite id at the first epoch.");
    cls.def_property_readonly("reference_changes",
                              [](const IfSolution& s) { return reference_changes_to_py(s.reference_changes); },
                              kSatelliteReferenceChangesDoc);
    // Keyed by the ambiguity ids that the epochs of this solution use, as is offsets_m. A fixed
    // solve takes both tables, so they have to come from the same solution as the epochs.
    cls.def_property_readonly("wavelengths_m", [metres](const IfSolution& s) { return metres(s.wavelengths_m); },
                              "Ambiguity id -> narrow-lane wavelength, metres.");
    cls.def_property_readonly("offsets_m", [metres](const IfSolution& s) { return metres(s.offsets_m); },
                              "Ambiguity id -> wide-lane offset, metres.");
    // For GPS L1/L2 the ionosphere-free weights are about 2.546 and -1.546, and the root of the
    // sum of their squares is 2.98. A phase sigma of 0.003 m per carrier thus becomes about 0.0089
    // m.
    cls.def_readonly("noise_factor", &IfSolution::noise_factor,
                     "How much noisier the ionosphere-free code and phase are than one carrier's (about 2.98 for GPS "
                     "L1/L2). Solve the arc with the per-carrier RtkMeasurementModel sigmas multiplied by it; the "
                     "wide-lane-fixed chain does so itself.");
    // For GPS L1/L2 the wide-lane weights are about 4.53 and -3.53, whose root sum square is 5.74.
    // With a carrier sigma of 0.003 m the code rows get about 0.017 m and the phase, at 0.71,
    // about 0.0021 m. A caller has to test for None before multiplying.
    cls.def_property_readonly(
        "code_noise_over_phase",
        [](const IfSolution& s) { return s.code_noise_over_phase ? py::object(py::float_(*s.code_noise_over_phase)) : py::none(); },
        "Under \"narrow_lane\", how much noisier the code rows (wide-lane phases) are than one carrier's phase "
        "(about 5.74 for GPS L1/L2): their sigma is the per-carrier phase sigma times it, and the phase's is "
        "times `noise_factor` (about 0.71). None for the ionosphere-free arc.");
    // Base and rover count together, so a satellite left out in ten epochs adds 10 and not 20.
    cls.def_readonly("observations_left_out", &IfSolution::observations_left_out,
                     "Satellite observations of the input epochs (one a satellite and epoch, both receivers "
                     "together) left out of `epochs` for want of a fixed wide lane: those of a piece whose "
                     "double difference is not in `wide_lane_cycles`, and the reference's own in an epoch where "
                     "nothing else is fixed. Satellites without positions are not counted.");
    // epochs counts the epochs that came out of the setup. A large observations_left_out beside it
    // is a quick sign that many wide lanes were not fixed.
    cls.def("__repr__", [](const IfSolution& s) {
        return fmt::format("RtkIonosphereFreeArcSolution(references={}, epochs={}, observations_left_out={})",
                           s.references.size(), s.epochs.size(), s.observations_left_out);
    });
}

}  // namespace

// The dual-frequency input classes come first, since both functions take them and the wide-lane
// solution returns them. Options and slip settings precede the config whose getters hand them out.
void register_wide_lane(py::module_& m) {
    register_dual_inputs(m);
    register_options(m);
    register_slip_config(m);
    register_wide_lane_config(m);
    register_wide_lane_solution(m);
    // Both arguments default to required_argument(), so a call that leaves one out reaches the
    // function's own check and is refused there by name, not by pybind11's signature mismatch.
    add_function(m, "fix_wide_lane_rtk_arc", &fix_wide_lane_rtk_arc,
                 "fix_wide_lane_rtk_arc(epochs, config)\n--\n\nFix wide-lane RTK ambiguities over a dual-frequency arc.\n\n"
                 "Each double difference takes the rounding of its mean Melbourne-Wubbena value where that\n"
                 "mean is sure. A mean in doubt is read again from the geometry - the wide-lane phases\n"
                 "against the narrow-lane codes, solved as an arc under the usual fix decision - and its\n"
                 "integer is taken only where that fix is the mean's own rounding; the rest are left out\n"
                 "of `wide_lane_cycles`.",
                 py::arg("epochs") = required_argument(), py::arg("config") = required_argument());
    register_if_config(m);
    register_if_solution(m);
    // Parameter order here must follow the C++ function: epochs, then the table, then config.
    // Since all three are untyped objects, a swap of two entries would still compile and would
    // show up just when a call is refused.
    add_function(m, "prepare_ionosphere_free_rtk_arc", &prepare_ionosphere_free_rtk_arc,
                 "prepare_ionosphere_free_rtk_arc(epochs, wide_lane_cycles, config)\n--\n\n"
                 "Prepare ionosphere-free single-frequency RTK arc inputs from dual-frequency data.",
                 py::arg("epochs") = required_argument(), py::arg("wide_lane_cycles") = required_argument(),
                 py::arg("config") = required_argument());
}

}  // namespace veldrian::bind::rtk
