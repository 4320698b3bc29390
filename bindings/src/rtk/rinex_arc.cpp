// RTK arcs built from a base and a rover RINEX observation file with any
// ephemeris object, and the static baselines solved straight from them.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

#include "sp3/ephemeris_queries.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"
#include "kit/object_lists.hpp"
#include "rtk_filter/arc/wide_lane_fixed.hpp"
#include "rtk_filter/rinex_arc/builder.hpp"
#include "rtk/baseline_answer.hpp"
#include "rtk/options.hpp"
#include "rtk/rinex.hpp"
#include "rtk/types.hpp"
#include "rtk/error_detail_arc.hpp"
#include "rtk/error_detail_wl.hpp"
#include "spp/rinex.hpp"

namespace veldrian::bind::rtk {

namespace {

using Arc = rinex_arc::RtkRinexArc;
using DualArc = rinex_arc::RtkRinexDualFrequencyArc;
using RinexObs = veldrian_core::rinex_obs::RinexObs;
using Source = veldrian_core::observables::ObservableEphemerisSource;
using Vec3 = veldrian_core::rtk_filter::Vec3;

// The static form of the chain with the dual arc's left-out carriers.
struct WideLaneFixedSolution {
    // Taken from the solver's variant result. The getters and the repr read their numbers from
    // here on each access, so nothing is cached beside it.
    core_arc::RtkWideLaneFixedStaticArcSolution chain;
    // Moved over from the dual arc, which is dropped once the solve is done. The chain result is a
    // separate value, so the list has to travel next to it to reach Python.
    std::vector<rinex_arc::RtkRinexUnresolvedCarrier> unresolved;
};

// Kept apart from the dual text because the condition differs: here a satellite is left out when
// no configured pair gives it one carrier frequency, while the dual arc needs both.
constexpr const char* kUnresolvedSingleDoc =
    "Measurements left out of an epoch because no configured signal pair of\nthe satellite has a carrier frequency "
    "in the file's context - a GLONASS\nslot with no `GLONASS SLOT / FRQ #` channel, or one outside `-7..=6`.\nOnly "
    "that satellite is left out of that epoch; the arc is built from\nthe rest.";
constexpr const char* kUnresolvedDualDoc =
    "Measurements left out of an epoch because no configured signal pair of\nthe satellite has both carrier "
    "frequencies in the file's context.";

// The core source of an ephemeris object; TypeError naming the accepted
// classes for anything else.
ephemeris_queries::BorrowedObservableSource source_arg(py::handle ephemeris) {
    // An empty result means the object is none of the accepted classes, and it becomes a TypeError
    // here. Callers keep the returned value in a local for the whole build, because the build
    // reads the ephemeris through its `source` member.
    auto borrowed = ephemeris_queries::try_borrow_observable_source(ephemeris);
    if (!borrowed) throw py::type_error(ephemeris_queries::kSourceClassesMessage);
    // The explicit move is needed: `*borrowed` is not itself a local variable, so a plain return
    // would copy the held value instead of moving it.
    return std::move(*borrowed);
}

// Builds a new dict on each call, so a change made to it in Python does not reach the arc. Keys go
// in sorted by id, the order of std::map, and an empty map gives an empty dict.
py::dict metres(const std::map<std::string, double>& values) {
    py::dict out;
    for (const auto& [id, v] : values) out[utf8_str(id)] = py::float_(v);
    return out;
}

// Arguments are checked in a fixed order, and the first bad one decides the error: a missing
// ephemeris, then base_obs, rover_obs, the options, and last the class of the ephemeris. The
// parameters are py::object by value, so the Python objects stay referenced for the whole call,
// also while the GIL is released.
py::object build_rinex_rtk_arc(py::object ephemeris, py::object base_obs, py::object rover_obs, py::object options) {
    require_argument(ephemeris, "ephemeris");
    const RinexObs& base = rinex_obs_arg(base_obs, "base_obs");
    const RinexObs& rover = rinex_obs_arg(rover_obs, "rover_obs");
    const auto core_options = rinex_arc_options_from_py(options);
    const auto source = source_arg(ephemeris);
    // The lambda runs without the GIL, so it may touch only C++ data: the two observation files,
    // the converted options and the borrowed source. Anything that calls Python has to be done
    // before it or after it.
    auto built = interruptible_without_gil(
        [&] { return rinex_arc::build_rinex_rtk_arc(*source.source, base, rover, core_options); });
    // The failure comes back as a value and is turned into an exception only here, where the GIL
    // is held again. Building a Python error inside the lambda would break that rule.
    if (!built) throw rtk_rinex_arc_error(built.error());
    // The arc is moved into its Python object, which spares a copy of the epochs and maps. `built`
    // must not be read after this.
    return py::cast(std::move(*built));
}

// The dual-frequency twin of build_rinex_rtk_arc, with the same order of checks and the same split
// between Python work and work without the GIL. Only the options conversion and the core builder
// differ, so a change to the flow of one usually belongs in both.
py::object build_dual_frequency_rinex_rtk_arc(py::object ephemeris, py::object base_obs, py::object rover_obs,
                                              py::object options) {
    require_argument(ephemeris, "ephemeris");
    const RinexObs& base = rinex_obs_arg(base_obs, "base_obs");
    const RinexObs& rover = rinex_obs_arg(rover_obs, "rover_obs");
    const auto core_options = rinex_dual_arc_options_from_py(options);
    const auto source = source_arg(ephemeris);
    auto built = interruptible_without_gil(
        [&] { return rinex_arc::build_dual_frequency_rinex_rtk_arc(*source.source, base, rover, core_options); });
    if (!built) throw rtk_rinex_arc_error(built.error());
    return py::cast(std::move(*built));
}

// The arguments both baseline solves share, extracted in their order.
struct LeadingArgs {
    // Pointers rather than references, so the struct can start empty and be filled argument by
    // argument. They are null only inside leading_args. They do not own the files: the py::object
    // parameters of the calling solve keep those alive, so a LeadingArgs must not outlive that
    // call.
    const RinexObs* base_file = nullptr;
    const RinexObs* rover_file = nullptr;
    Vec3 base_m{};
    veldrian_core::rtk_filter::model::RtkMeasurementModel model;
};

// Reads the arguments in signature order, so with several bad ones the leftmost is reported. The
// ephemeris is tested only for presence here; its class is checked later by source_arg, after the
// remaining arguments.
LeadingArgs leading_args(py::handle ephemeris, py::handle base_obs, py::handle rover_obs, py::handle base,
                         py::handle model) {
    require_argument(ephemeris, "ephemeris");
    LeadingArgs out;
    out.base_file = &rinex_obs_arg(base_obs, "base_obs");
    out.rover_file = &rinex_obs_arg(rover_obs, "rover_obs");
    out.base_m = arg_f64_triple(base, "base");
    // None gives the default measurement model. arg_convert wraps the conversion so that a failure
    // names the argument `model`.
    out.model = arg_convert("model", [&] { return model_from_optional(model); });
    return out;
}

// Only the plain numbers are carried here. The option objects stay in Python form and are read
// again when the solver configuration is built.
struct TrailingArgs {
    Vec3 initial_baseline_m{};
    double baseline_prior_sigma_m = 0.0;
    double ambiguity_prior_sigma_m = 0.0;
};

// The four option objects are converted only to check them, and the results are thrown away. Their
// real use comes after the arc is built, so without this pass a wrong class would surface only
// once the build had already run.
TrailingArgs trailing_args(py::handle update_options, py::handle float_options, py::handle fixed_options,
                           py::handle residual_options, py::handle initial, py::handle baseline_sigma,
                           py::handle ambiguity_sigma) {
    check_optional<veldrian_core::rtk_filter::update::UpdateOpts>(update_options, "update_options", "RtkArcUpdateOptions");
    check_optional<veldrian_core::rtk_filter::float_baseline::RtkFloatOptions>(float_options, "float_options",
                                                                               "RtkFloatOptions");
    check_optional<veldrian_core::rtk_filter::fixed::RtkFixedOptions>(fixed_options, "fixed_options", "RtkFixedOptions");
    check_optional<veldrian_core::rtk_filter::fixed::RtkResidualValidationOptions>(residual_options, "residual_options",
                                                                                   "RtkResidualValidationOptions");
    // A braced list is evaluated left to right, which keeps the errors in signature order: with a
    // bad initial baseline and a bad sigma, the baseline is reported. The same calls as ordinary
    // function arguments would have no such guarantee.
    return {arg_f64_triple(initial, "initial_baseline_m"), arg_f64(baseline_sigma, "baseline_prior_sigma_m"),
            arg_f64(ambiguity_sigma, "ambiguity_prior_sigma_m")};
}

// Works in two stretches without the GIL, first building the arc and then solving it. The
// configuration is put together between them with the GIL held, because it needs both the built
// arc and the Python option objects.
py::object solve_static_rinex_rtk_baseline(py::object ephemeris, py::object base_obs, py::object rover_obs,
                                           py::object base, py::object model, py::object arc_options,
                                           py::object preprocessing, py::object update_options,
                                           py::object float_options, py::object fixed_options,
                                           py::object residual_options, py::object initial_baseline,
                                           py::object baseline_sigma, py::object ambiguity_sigma,
                                           py::object troposphere) {
    const auto lead = leading_args(ephemeris, base_obs, rover_obs, base, model);
    // Only a check, which keeps arc_options in its place in the error order. The options are
    // converted for use further down, after the last argument has been read.
    check_optional<rinex_arc::RtkRinexArcOptions>(arc_options, "arc_options", "RtkRinexArcOptions");
    check_optional<core_arc::RtkArcPreprocessing>(preprocessing, "preprocessing", "RtkArcPreprocessing");
    const auto trail = trailing_args(update_options, float_options, fixed_options, residual_options, initial_baseline,
                                     baseline_sigma, ambiguity_sigma);
    const bool apply_troposphere = arg_bool(troposphere, "apply_troposphere");
    // From here on the arguments have passed their own checks, except for the class of the
    // ephemeris, which the next step settles. A wrong ephemeris class is therefore reported after,
    // say, a bad apply_troposphere.
    const auto core_options = rinex_arc_options_from_py(arc_options);
    const auto source = source_arg(ephemeris);
    auto built = interruptible_without_gil([&] {
        return rinex_arc::build_rinex_rtk_arc(*source.source, *lead.base_file, *lead.rover_file, core_options);
    });
    if (!built) throw rtk_rinex_arc_error(built.error());
    // This has to follow the build, since the wavelengths and offsets per ambiguity id come from
    // the arc. It also reads the Python option objects, so it cannot move into either lambda.
    auto config = static_arc_config_from_parts(
        lead.base_m, trail.initial_baseline_m, built->wavelengths_m, built->offsets_m, lead.model, update_options,
        preprocessing, float_options, fixed_options, residual_options, trail.baseline_prior_sigma_m,
        trail.ambiguity_prior_sigma_m);
    // The helper is not given this flag, so it is set on the finished configuration. Without this
    // line the caller's choice would be lost.
    config.arc.apply_troposphere = apply_troposphere;
    // The solver reads the epochs in place from `built`, which therefore has to stay alive and
    // unmoved until the solve returns.
    auto solved = interruptible_without_gil([&] { return core_arc::solve_static_rtk_arc(built->epochs, config); });
    if (!solved) throw rtk_static_arc_error(solved.error());
    // Carriers left out during the build are attached to the solution here, because the solver is
    // given only the epochs and the configuration and knows nothing of them.
    return static_solution_to_py(std::move(*solved), unresolved_to_py(built->unresolved_carriers));
}

// Follows the single-frequency solve up to the built arc, then fills one configuration for three
// stages: wide-lane, ionosphere-free and the final static solve. There is no preprocessing
// argument; slip handling is set on the wide-lane stage instead.
py::object solve_wide_lane_fixed_rinex_rtk_baseline(py::object ephemeris, py::object base_obs, py::object rover_obs,
                                                    py::object base, py::object model, py::object arc_options,
                                                    py::object update_options, py::object float_options,
                                                    py::object fixed_options, py::object residual_options,
                                                    py::object initial_baseline, py::object baseline_sigma,
                                                    py::object ambiguity_sigma, py::object troposphere) {
    const auto lead = leading_args(ephemeris, base_obs, rover_obs, base, model);
    check_optional<rinex_arc::RtkRinexDualArcOptions>(arc_options, "arc_options", "RtkRinexDualArcOptions");
    const auto trail = trailing_args(update_options, float_options, fixed_options, residual_options, initial_baseline,
                                     baseline_sigma, ambiguity_sigma);
    const bool apply_troposphere = arg_bool(troposphere, "apply_troposphere");
    const auto core_options = rinex_dual_arc_options_from_py(arc_options);
    const auto source = source_arg(ephemeris);
    auto built = interruptible_without_gil([&] {
        return rinex_arc::build_dual_frequency_rinex_rtk_arc(*source.source, *lead.base_file, *lead.rover_file,
                                                             core_options);
    });
    if (!built) throw rtk_rinex_arc_error(built.error());

    // Each stage has its own copy of the inputs it shares with the others. The base position goes
    // into all three and the initial baseline into the last two, so a change to either has to be
    // made at each place.
    core_arc::RtkWideLaneFixedArcConfig chain;
    chain.wide_lane.base = lead.base_m;
    // A track cut short by a slip or a gap is too short to fix on its own; the
    // rest of the arc goes on without it.
    chain.wide_lane.options = {2, 0.5, true};
    // A slip starts a new ambiguity rather than taking its satellite out of
    // the whole arc: over hours nearly every satellite slips or is flagged
    // once (at the joins of files above all), and a satellite dropped for it
    // left the joined 13-24 h GARR -> MATA session 7 of its 24 satellites,
    // too few for its screen to tell a slip from a reference's outlier.
    chain.wide_lane.cycle_slip =
        core_arc::RtkDualCycleSlipConfig{veldrian_core::rtk::CycleSlipPolicy::SplitArc, {0.05, 4.0, 300.0}};
    chain.ionosphere_free.base = lead.base_m;
    chain.ionosphere_free.initial_baseline_m = trail.initial_baseline_m;
    // The troposphere choice is handed to the ionosphere-free stage, unlike the single-frequency
    // solve, which sets it on the static configuration.
    chain.ionosphere_free.apply_troposphere = apply_troposphere;
    // Choosing Static here decides the form of the result read back below. The wavelength and
    // offset maps are passed empty and preprocessing as None, where the single-frequency solve
    // passes the values of its arc and its caller.
    chain.solve = core_arc::wide_lane_fixed_solve::Static{static_arc_config_from_parts(
        lead.base_m, trail.initial_baseline_m, {}, {}, lead.model, update_options, py::none(), float_options,
        fixed_options, residual_options, trail.baseline_prior_sigma_m, trail.ambiguity_prior_sigma_m)};
    auto solved =
        interruptible_without_gil([&] { return core_arc::solve_wide_lane_fixed_rtk_arc(built->epochs, chain); });
    if (!solved) throw rtk_wide_lane_fixed_arc_error(solved.error());
    // std::get relies on the solver answering in the static form requested through chain.solve;
    // with another form it would throw std::bad_variant_access. Both parts are moved, so neither
    // `solved` nor `built` may be read afterwards.
    return py::cast(WideLaneFixedSolution{std::get<core_arc::RtkWideLaneFixedStaticArcSolution>(std::move(*solved)),
                                          std::move(built->unresolved_carriers)});
}

// Shared by both arc classes. The count runs over base epochs: a rover epoch with no base epoch at
// its time adds nothing by itself.
constexpr const char* kSkippedDoc =
    "Base epochs looked at that gave no arc epoch: an event, no rover epoch at its time, too few\n"
    "common satellites, or an epoch that breaks the base file's time order (repeated or out of\n"
    "place). Such a rover epoch is left out too; it counts only through a base epoch it leaves\n"
    "without a rover epoch.";

// Both limits are themselves impossible: 0 m and 1e9 m are rejected, while an ordinary satellite
// range such as 22000000 m is kept. The filler value quoted here is close to 1e10 and so falls
// above the upper limit.
constexpr const char* kImpossibleCodesDoc =
    "Code values that cannot be a range - not finite, not above 0 m, or not below 1e9 m (such\n"
    "as the 9999999999.999 some receivers write for a range they lack) - taken as missing:\n"
    "the satellite's next signal pair is tried, and without one the satellite is left out of\n"
    "that epoch. Counted per satellite and receiver epoch looked at, each code observable once.";

// The class has no Python constructor and only read-only properties; its objects come from
// build_rinex_rtk_arc.
void register_arc_class(py::module_& m) {
    auto cls = add_class<Arc>(m, "RinexRtkArc", "Single-frequency RTK arc records built from RINEX.");
    no_constructor(cls);
    cls.def_property_readonly("epochs", [](const Arc& a) { return owned_copies(a.epochs); }, "The arc epochs, in order.");
    cls.def_property_readonly("offsets_m", [](const Arc& a) { return metres(a.offsets_m); },
                              "Ambiguity id -> known offset, metres (all 0.0).");
    cls.def_property_readonly("wavelengths_m", [](const Arc& a) { return metres(a.wavelengths_m); },
                              "Ambiguity id -> carrier wavelength, metres.");
    cls.def_property_readonly("skipped_epoch_count", [](const Arc& a) { return a.skipped_epoch_count; },
                              kSkippedDoc);
    cls.def_property_readonly("impossible_code_count", [](const Arc& a) { return a.impossible_code_count; },
                              kImpossibleCodesDoc);
    cls.def_property_readonly("unresolved_carriers", [](const Arc& a) { return unresolved_to_py(a.unresolved_carriers); },
                              kUnresolvedSingleDoc);
    // The ambiguity count is the size of the wavelength map, which holds one entry per ambiguity
    // id.
    cls.def("__repr__", [](const Arc& a) {
        return fmt::format("RinexRtkArc(epochs={}, ambiguities={}, unresolved_carriers={})", a.epochs.size(),
                           a.wavelengths_m.size(), a.unresolved_carriers.size());
    });
}

// Mirrors the single-frequency class but offers no offset or wavelength maps, so its repr has no
// ambiguity count either.
void register_dual_arc_class(py::module_& m) {
    auto cls = add_class<DualArc>(m, "RinexDualFrequencyRtkArc", "Dual-frequency RTK arc records built from RINEX.");
    no_constructor(cls);
    cls.def_property_readonly("epochs", [](const DualArc& a) { return owned_copies(a.epochs); },
                              "The dual-frequency arc epochs, in order.");
    cls.def_property_readonly("skipped_epoch_count", [](const DualArc& a) { return a.skipped_epoch_count; },
                              kSkippedDoc);
    cls.def_property_readonly("impossible_code_count", [](const DualArc& a) { return a.impossible_code_count; },
                              kImpossibleCodesDoc);
    cls.def_property_readonly("unresolved_carriers",
                              [](const DualArc& a) { return unresolved_to_py(a.unresolved_carriers); }, kUnresolvedDualDoc);
    cls.def("__repr__", [](const DualArc& a) {
        return fmt::format("RinexDualFrequencyRtkArc(epochs={}, unresolved_carriers={})", a.epochs.size(),
                           a.unresolved_carriers.size());
    });
}

void register_wide_lane_fixed_solution(py::module_& m) {
    using S = WideLaneFixedSolution;
    auto cls = add_class<S>(m, "RinexWideLaneFixedRtkSolution",
                            "Static dual-frequency wide-lane fixed RTK solution built from RINEX.");
    no_constructor(cls);
    // Uses the same converter as solve_static_rinex_rtk_baseline, so both solves hand Python the
    // same kind of solution. `s` is const here, so the stored solution cannot be moved out and the
    // property can be read repeatedly.
    cls.def_property_readonly(
        "solution",
        [](const S& s) { return static_solution_to_py(s.chain.solution, unresolved_to_py(s.unresolved)); },
        "The final static solve.");
    // Given an lvalue, py::cast copies by default, so the returned object does not depend on the
    // lifetime of this solution.
    cls.def_property_readonly("wide_lane", [](const S& s) { return py::cast(s.chain.wide_lane); },
                              "The wide-lane stage's result.");
    cls.def_property_readonly("ionosphere_free", [](const S& s) { return py::cast(s.chain.ionosphere_free); },
                              "The ionosphere-free stage's result.");
    // The explicit reference return type matters. A lambda without it would deduce a value and
    // copy the whole static solution each time an attribute is read.
    baseline_answer_attributes(cls, [](const S& s) -> const core_arc::RtkStaticArcSolution& { return s.chain.solution; });
    cls.def_property_readonly("wide_lane_fixed", [](const S& s) { return s.chain.metadata.wide_lane_fixed; },
                              "Whether the wide-lane integers were fixed.");
    cls.def_property_readonly(
        "wide_lane_ambiguities_cycles",
        [](const S& s) {
            // Filled anew on each read, with the integers as Python ints rather than floats.
            py::dict out;
            for (const auto& [id, n] : s.chain.metadata.wide_lane_ambiguities_cycles) out[utf8_str(id)] = py::int_(n);
            return out;
        },
        "Wide-lane integers, cycles, of the satellites the final solve used.");
    cls.def_property_readonly("unresolved_carriers", [](const S& s) { return unresolved_to_py(s.unresolved); },
                              "Measurements the dual-frequency RINEX arc builder left out of an epoch\nbecause a "
                              "selected phase observable has no carrier frequency.");
    cls.def("__repr__", [](const S& s) {
        // The const reference works whether the call returns a reference into the solution or a
        // temporary, whose lifetime it would extend to the end of the lambda.
        const auto& b = veldrian_core::rtk_filter::fixed::reported_baseline_m(s.chain.solution.fixed_solution);
        // The baseline is printed whatever the search status, so it has to be read together with
        // integer_status. Every status other than Fixed is shown as NotFixed.
        return fmt::format("RinexWideLaneFixedRtkSolution(fixed_baseline=[{}, {}, {}], integer_status={})", fixed(b[0], 4),
                           fixed(b[1], 4), fixed(b[2], 4),
                           s.chain.solution.fixed_solution.fixed.search.status ==
                                   veldrian_core::rtk_filter::search::IntegerStatus::Fixed
                               ? "Fixed"
                               : "NotFixed");
    });
}

}  // namespace

// The options classes go in first, then the arc class, then the functions that take and return
// them.
void register_rinex_single(py::module_& m) {
    register_rinex_options(m);
    register_arc_class(m);
    // Giving the required arguments a default lets a call without them get past pybind11 into the
    // function, where the missing argument is reported by name. The docstring's first line, ended
    // by `--`, is the form Python reads as the signature, so it must be kept in step with the
    // py::arg list by hand.
    add_function(m, "build_rinex_rtk_arc", &build_rinex_rtk_arc,
                 "build_rinex_rtk_arc(ephemeris, base_obs, rover_obs, options=None)\n--\n\n"
                 "Build single-frequency RTK arc records from parsed RINEX OBS products.",
                 py::arg("ephemeris") = required_argument(), py::arg("base_obs") = required_argument(),
                 py::arg("rover_obs") = required_argument(), py::arg("options") = py::none());
    // pybind11 matches the py::arg entries to the C++ parameters by position, not by name:
    // `initial_baseline_m` here fills `initial_baseline` there. Most parameters share the type
    // py::object, so swapping two entries would still compile and send values to the wrong place.
    add_function(m, "solve_static_rinex_rtk_baseline", &solve_static_rinex_rtk_baseline,
                 "solve_static_rinex_rtk_baseline(ephemeris, base_obs, rover_obs, base, model=None, arc_options=None, "
                 "preprocessing=None, update_options=None, float_options=None, fixed_options=None, "
                 "residual_options=None, initial_baseline_m=..., baseline_prior_sigma_m=30.0, "
                 "ambiguity_prior_sigma_m=30.0, apply_troposphere=True)\n--\n\nSolve a static single-frequency RTK "
                 "baseline directly from RINEX OBS.\n\n"
                 "`initial_baseline_m` (rover minus base, metres) is where the float starts\nand where the "
                 "troposphere places the rover; left at (0, 0, 0), the arc's own\ncodes place the rover for the "
                 "troposphere, as `RtkArcConfig` does.",
                 py::arg("ephemeris") = required_argument(), py::arg("base_obs") = required_argument(),
                 py::arg("rover_obs") = required_argument(), py::arg("base") = required_argument(),
                 py::arg("model") = py::none(), py::arg("arc_options") = py::none(), py::arg("preprocessing") = py::none(),
                 py::arg("update_options") = py::none(), py::arg("float_options") = py::none(),
                 py::arg("fixed_options") = py::none(), py::arg("residual_options") = py::none(),
                 py::arg("initial_baseline_m") = py::make_tuple(0.0, 0.0, 0.0),
                 py::arg("baseline_prior_sigma_m") = py::float_(30.0), py::arg("ambiguity_prior_sigma_m") = py::float_(30.0),
                 py::arg("apply_troposphere") = py::bool_(true));
}

// Like its single-frequency counterpart, but it also registers the solution class and the report
// classes between its two functions.
void register_rinex_dual(py::module_& m) {
    register_rinex_dual_options(m);
    register_dual_arc_class(m);
    add_function(m, "build_dual_frequency_rinex_rtk_arc", &build_dual_frequency_rinex_rtk_arc,
                 "build_dual_frequency_rinex_rtk_arc(ephemeris, base_obs, rover_obs, options=None)\n--\n\n"
                 "Build dual-frequency RTK arc records from parsed RINEX OBS products.",
                 py::arg("ephemeris") = required_argument(), py::arg("base_obs") = required_argument(),
                 py::arg("rover_obs") = required_argument(), py::arg("options") = py::none());
    register_wide_lane_fixed_solution(m);
    // The unresolved-carrier class is registered only here, after the arc classes whose properties
    // return it. That works because those properties look the class up when they are read, not
    // when they are registered; it must still be in place before the first such read.
    register_rinex_reports(m);
    // Without a preprocessing argument the positions shift against the single-frequency solve: the
    // seventh argument is update_options here and preprocessing there. Code that switches between
    // the two should pass these by keyword.
    add_function(m, "solve_wide_lane_fixed_rinex_rtk_baseline", &solve_wide_lane_fixed_rinex_rtk_baseline,
                 "solve_wide_lane_fixed_rinex_rtk_baseline(ephemeris, base_obs, rover_obs, base, model=None, "
                 "arc_options=None, update_options=None, float_options=None, fixed_options=None, residual_options=None, "
                 "initial_baseline_m=..., baseline_prior_sigma_m=30.0, ambiguity_prior_sigma_m=30.0, "
                 "apply_troposphere=True)\n--\n\nSolve a static dual-frequency wide-lane fixed RTK baseline from RINEX OBS.\n\n"
                 "`initial_baseline_m` (rover minus base, metres) is where the float starts\nand where the troposphere "
                 "places the rover; left at (0, 0, 0), the arc's own\ncodes place the rover for the troposphere, as "
                 "`RtkIonosphereFreeArcConfig`\ndoes.",
                 py::arg("ephemeris") = required_argument(), py::arg("base_obs") = required_argument(),
                 py::arg("rover_obs") = required_argument(), py::arg("base") = required_argument(),
                 py::arg("model") = py::none(), py::arg("arc_options") = py::none(),
                 py::arg("update_options") = py::none(), py::arg("float_options") = py::none(),
                 py::arg("fixed_options") = py::none(), py::arg("residual_options") = py::none(),
                 py::arg("initial_baseline_m") = py::make_tuple(0.0, 0.0, 0.0),
                 py::arg("baseline_prior_sigma_m") = py::float_(30.0), py::arg("ambiguity_prior_sigma_m") = py::float_(30.0),
                 py::arg("apply_troposphere") = py::bool_(true));
}

}  // namespace veldrian::bind::rtk
