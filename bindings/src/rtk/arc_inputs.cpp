// The inputs of the RTK arc solves: observations, epochs, update options,
// preprocessing and the arc configuration. All immutable once built.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"
#include "rtk/arc.hpp"
#include "rtk/options.hpp"
#include "rtk/types.hpp"

namespace veldrian::bind::rtk {

namespace {

namespace rtk_prep = veldrian_core::rtk;
using Observation = core_arc::RtkArcObservation;
using Epoch = core_arc::RtkArcEpoch;
using UpdateOpts = veldrian_core::rtk_filter::update::UpdateOpts;
using Preprocessing = core_arc::RtkArcPreprocessing;
using Config = core_arc::RtkArcConfig;
using Model = veldrian_core::rtk_filter::model::RtkMeasurementModel;
using Dynamics = veldrian_core::rtk_filter::update::Dynamics;

// The text up to the `--` line follows CPython's convention for a text signature: it has to start
// with the class name and end with `--` and an empty line, or `inspect.signature` cannot read it.
// Names, order and written-out defaults have to match the `py::arg` list of the matching register
// function.
constexpr const char* kObservationDoc =
    "RtkArcObservation(satellite_id, ambiguity_id, code_m, phase_m, lli=None)\n--\n\n"
    "One raw single-frequency code/carrier observation at a receiver, for the\nsequential RTK arc driver.";
// A default shown as `...` here is an empty dict in `register_epoch`.
constexpr const char* kEpochDoc =
    "RtkArcEpoch(base, rover, satellite_positions_m, base_satellite_positions_m=..., "
    "rover_satellite_positions_m=..., velocity_mps=None, prediction_time_s=None, prediction_epoch=None, "
    "troposphere_removed=False)\n--\n\n"
    "One raw RTK arc epoch: paired base/rover observations and the satellite\npositions needed to form double "
    "differences.\n\n`troposphere_removed` says the codes and phases carry no troposphere between\nthe receivers "
    "(taken off, as the ionosphere-free arc does when asked, or never\nthere); otherwise the fix validation allows "
    "for what the standard atmosphere\nputs between their heights.";
// `hold_sigma_m` is written out as a number here, while the registered default is read from
// `UpdateOpts`, so a change to the core default has to be repeated in this text by hand.
constexpr const char* kUpdateDoc =
    "RtkArcUpdateOptions(hold_sigma_m=1.0e-4, position_tol_m=..., ambiguity_tol_m=..., max_iterations=..., "
    "process_noise_baseline_sigma_m=0.0, dynamics=..., float_only_systems=..., report_residuals=False, "
    "ar_arming_sigma_m=None, ratio_threshold=...)\n--\n\n"
    "Per-epoch sequential-update controls for the RTK arc driver.";
constexpr const char* kPreprocessingDoc =
    "RtkArcPreprocessing(cycle_slip=\"split_arc\", hatch_window_cap=None, elevation_mask_deg=None)\n--\n\n"
    "Optional preprocessing chained ahead of the sequential RTK arc solve.\n\nBy default a loss of lock the "
    "observations flag (`lli` bit 0) starts a new\nambiguity (`\"split_arc\"`); `cycle_slip=None` leaves the "
    "ambiguities as given.";
constexpr const char* kConfigDoc =
    "RtkArcConfig(base, model, wavelengths_m, offsets_m, baseline_prior_sigma_m, ambiguity_prior_sigma_m, "
    "initial_baseline_m=..., update_options=None, reference_satellite=None, reference_per_system=None, "
    "preprocessing=None, apply_troposphere=False)\n--\n\n"
    "Complete typed configuration for a sequential RTK arc solve.\n\n`preprocessing=None` means "
    "`RtkArcPreprocessing()`: a flagged loss of lock\nstarts a new ambiguity.\n\n"
    "`initial_baseline_m` (rover minus base, metres) places the rover for the\ntroposphere, which "
    "`apply_troposphere` takes off each receiver's codes and\nphases at its own position. Left at (0, 0, 0), the "
    "rover is placed where\nthe arc's own codes put it (to metres, which is plenty for the troposphere);\na rover "
    "that moves (an epoch with a velocity, or codes that place it tens\nof metres apart) is placed at each epoch "
    "by its codes and its neighbours'.\nWhere they place it nowhere (no epoch with four satellites), nothing "
    "between\nthe receivers is taken off and the epochs say `troposphere_removed` False.\nEpochs that already say "
    "`troposphere_removed` are left as they are.";

// Accepts a dict or a subclass of it; other mapping types are refused. The result is a new
// reference to the caller's own dict, not a copy, so the callers below iterate over the live
// object and copy its entries into C++ maps.
py::dict dict_arg(py::handle obj, const char* name) {
    if (!PyDict_Check(obj.ptr())) {
        // The error is thrown inside `arg_convert` so that it is tied to `name`, just as the key
        // and value failures in the callers are.
        arg_convert(name, [&] { throw type_conversion_error(obj, "PyDict"); });
    }
    return py::reinterpret_borrow<py::dict>(obj);
}

// Reads a dict of str to float, such as the wavelengths and offsets of the configuration. An empty
// dict gives an empty map, and if two keys were to yield the same text, the later entry would win.
std::map<std::string, double> metres_arg(py::handle obj, const char* name) {
    std::map<std::string, double> out;
    for (auto [key, value] : dict_arg(obj, name)) {
        // The key is converted in a statement of its own because C++ leaves the evaluation order
        // of function arguments open. This way a bad key is reported before a bad value of the
        // same entry.
        std::string text = arg_convert(name, [&] { return to_str(key); });
        out.insert_or_assign(std::move(text), arg_convert(name, [&] { return to_f64(value); }));
    }
    return out;
}

// Matches the text exactly, case included: "velocity_propagated" is accepted, while
// "Velocity_Propagated" raises the ValueError that quotes it. A new dynamics model needs a branch
// here and its name in the message.
Dynamics dynamics_arg(py::handle obj) {
    const std::string text = arg_str(obj, "dynamics");
    if (text == "constant_position") return Dynamics::ConstantPosition;
    if (text == "velocity_propagated") return Dynamics::VelocityPropagated;
    throw py::value_error(fmt::format(
        "unknown dynamics model {}; expected \"constant_position\" or \"velocity_propagated\"", debug_text(text)));
}


// None stands for the default settings, not for no preprocessing. `preprocessing=None` therefore
// keeps the default cycle-slip handling, whereas `RtkArcPreprocessing(cycle_slip=None)` is an
// object whose policy is empty and leaves the ambiguities as given.
Preprocessing preprocessing_from_py(py::handle obj) {
    return obj.is_none() ? Preprocessing{} : value_from_py<Preprocessing>(obj, "RtkArcPreprocessing");
}

// Like `preprocessing_from_py`, this takes no argument name. `register_config` wraps both calls in
// `arg_convert` to add one, while `static_arc_config_from_parts` calls them bare.
UpdateOpts update_options_from_py(py::handle obj) {
    return obj.is_none() ? UpdateOpts{} : value_from_py<UpdateOpts>(obj, "RtkArcUpdateOptions");
}

// Registers the observation class. The constructor converts the fields one by one into a local
// value, so a failure part way leaves no half-built object behind, and the properties have no
// setters, so the value stays as constructed.
void register_observation(py::module_& m) {
    auto cls = add_class<Observation>(m, "RtkArcObservation", kObservationDoc);
    cls.def(py::init([](py::object satellite, py::object ambiguity, py::object code, py::object phase, py::object lli) {
                Observation out;
                out.satellite_id = arg_str(satellite, "satellite_id");
                out.ambiguity_id = arg_str(ambiguity, "ambiguity_id");
                out.code_m = arg_f64(code, "code_m");
                out.phase_m = arg_f64(phase, "phase_m");
                // None leaves the field empty. An integer is stored as given: no bit of it is
                // interpreted here.
                out.lli = arg_optional(lli, [](py::handle h) { return arg_i64(h, "lli"); });
                return out;
            }),
            py::arg("satellite_id"), py::arg("ambiguity_id"), py::arg("code_m"), py::arg("phase_m"),
            py::arg("lli") = py::none(), init_doc(cls).c_str());
    cls.def_property_readonly("satellite_id", [](const Observation& o) { return utf8_str(o.satellite_id); },
                              "Satellite token.");
    cls.def_property_readonly("ambiguity_id", [](const Observation& o) { return utf8_str(o.ambiguity_id); },
                              "The receiver's carrier ambiguity id.");
    cls.def_property_readonly("code_m", [](const Observation& o) { return o.code_m; }, "Pseudorange, metres.");
    cls.def_property_readonly("phase_m", [](const Observation& o) { return o.phase_m; }, "Carrier phase, metres.");
    // The test asks whether a value is present, not whether it is nonzero, so `lli=0` reads back
    // as 0 and only an absent indicator reads back as None. Both arms have to be `py::object` for
    // the conditional to have one type.
    cls.def_property_readonly(
        "lli", [](const Observation& o) -> py::object { return o.lli ? py::object(py::int_(*o.lli)) : py::none(); },
        "Loss-of-lock indicator, or None.");
    cls.def("__repr__", [](const Observation& o) {
        return fmt::format("RtkArcObservation(satellite_id={}, ambiguity_id={})", debug_text(o.satellite_id),
                           debug_text(o.ambiguity_id));
    });
}

// Registers the epoch class. Construction only converts: it does not compare the satellites of the
// base list, the rover list and the position tables with one another. Python can read back the
// observation counts but neither the observations nor the positions.
void register_epoch(py::module_& m) {
    auto cls = add_class<Epoch>(m, "RtkArcEpoch", kEpochDoc);
    cls.def(py::init([](py::object base, py::object rover, py::object shared, py::object base_positions,
                        py::object rover_positions, py::object velocity, py::object time, py::object exact,
                        py::object troposphere_removed) {
                // One converter serves both lists, so base and rover items are held to the same
                // type.
                const auto observation = [](py::handle h) { return value_from_py<Observation>(h, "RtkArcObservation"); };
                Epoch out;
                // The epoch owns its vectors of observations, so changing the Python lists
                // afterwards has no effect on it.
                out.base = arg_list<Observation>(base, "base", observation);
                out.rover = arg_list<Observation>(rover, "rover", observation);
                out.satellite_positions_m = positions_arg(shared, "satellite_positions_m");
                // The default for this table and the next is a dict created once at registration
                // and shared by all calls that omit the argument. `positions_arg` only reads it,
                // so it stays empty and gives an empty table each time.
                out.base_satellite_positions_m = positions_arg(base_positions, "base_satellite_positions_m");
                out.rover_satellite_positions_m = positions_arg(rover_positions, "rover_satellite_positions_m");
                out.velocity_mps = arg_optional(velocity, [](py::handle h) { return arg_f64_triple(h, "velocity_mps"); });
                // The time in seconds and the exact epoch are independent: either, both or neither
                // may be given, and an absent one stays empty instead of becoming 0.
                out.prediction_time_s = arg_optional(time, [](py::handle h) { return arg_f64(h, "prediction_time_s"); });
                out.prediction_epoch = arg_optional(exact, [](py::handle h) {
                    // `value_from_py` knows the expected class but not the argument, so the
                    // wrapper supplies the name that the neighbouring converters take as a
                    // parameter.
                    return arg_convert("prediction_epoch", [&] {
                        return value_from_py<veldrian_core::astro::time::exact::ExactEpoch>(h, "ExactEpoch");
                    });
                });
                out.troposphere_removed = arg_bool(troposphere_removed, "troposphere_removed");
                return out;
            }),
            py::arg("base"), py::arg("rover"), py::arg("satellite_positions_m"),
            py::arg("base_satellite_positions_m") = py::dict(), py::arg("rover_satellite_positions_m") = py::dict(),
            py::arg("velocity_mps") = py::none(), py::arg("prediction_time_s") = py::none(),
            py::arg("prediction_epoch") = py::none(), py::arg("troposphere_removed") = false, init_doc(cls).c_str());
    cls.def_property_readonly("troposphere_removed", [](const Epoch& e) { return e.troposphere_removed; },
                              "Whether the codes and phases carry no troposphere between the receivers.");
    cls.def_property_readonly("base_count", [](const Epoch& e) { return e.base.size(); },
                              "Number of base observations.");
    cls.def_property_readonly("rover_count", [](const Epoch& e) { return e.rover.size(); },
                              "Number of rover observations.");
    cls.def_property_readonly("velocity_mps", [](const Epoch& e) { return optional_velocity(e.velocity_mps); },
                              "Rover velocity, m/s, or None.");
    cls.def_property_readonly("prediction_time_s", [](const Epoch& e) { return optional_float(e.prediction_time_s); },
                              "Epoch time, seconds, or None.");
    cls.def_property_readonly("prediction_epoch",
                              [](const Epoch& e) { return optional_exact_epoch(e.prediction_epoch); },
                              "Exact epoch, or None.");
    cls.def("__repr__", [](const Epoch& e) {
        return fmt::format("RtkArcEpoch(base={}, rover={})", e.base.size(), e.rover.size());
    });
}

// Registers the update options. The constructor and `update_options=None` reach their defaults by
// different routes: the constructor through the keyword defaults below, None through
// `UpdateOpts{}`. Defaults written as literals (the process noise, the dynamics, the systems, the
// residual flag and the arming sigma) have to agree with the struct for both to mean the same.
void register_update_options(py::module_& m) {
    // Read only while registering: its values are copied into Python objects that become the
    // keyword defaults, so a changed core default for these fields is picked up without an edit
    // here.
    const UpdateOpts defaults;
    auto cls = add_class<UpdateOpts>(m, "RtkArcUpdateOptions", kUpdateDoc);
    cls.def(py::init([](py::object hold, py::object position, py::object ambiguity, py::object iterations,
                        py::object noise, py::object dynamics, py::object float_only, py::object residuals,
                        py::object arming, py::object ratio) {
                UpdateOpts out;
                out.hold_sigma_m = arg_f64(hold, "hold_sigma_m");
                out.position_tol_m = arg_f64(position, "position_tol_m");
                out.ambiguity_tol_m = arg_f64(ambiguity, "ambiguity_tol_m");
                out.max_iterations = arg_u64(iterations, "max_iterations");
                out.process_noise_baseline_sigma_m = arg_f64(noise, "process_noise_baseline_sigma_m");
                // The dynamics arrive as text, the default "constant_position" included, so an
                // omitted argument passes through the same check as a given one.
                out.dynamics = dynamics_arg(dynamics);
                out.float_only_systems = float_only_arg(float_only);
                out.report_residuals = arg_bool(residuals, "report_residuals");
                // None leaves the field empty, which is distinct from a sigma of 0.0.
                out.ar_arming_sigma_m = arg_optional(arming, [](py::handle h) { return arg_f64(h, "ar_arming_sigma_m"); });
                out.ratio_threshold = arg_f64(ratio, "ratio_threshold");
                return out;
            }),
            py::arg("hold_sigma_m") = py::float_(defaults.hold_sigma_m),
            py::arg("position_tol_m") = py::float_(defaults.position_tol_m),
            py::arg("ambiguity_tol_m") = py::float_(defaults.ambiguity_tol_m),
            py::arg("max_iterations") = py::int_(defaults.max_iterations),
            py::arg("process_noise_baseline_sigma_m") = py::float_(0.0),
            py::arg("dynamics") = py::str("constant_position"), py::arg("float_only_systems") = py::tuple(),
            py::arg("report_residuals") = py::bool_(false), py::arg("ar_arming_sigma_m") = py::none(),
            py::arg("ratio_threshold") = py::float_(defaults.ratio_threshold), init_doc(cls).c_str());
    // Of the ten settings, only these three can be read back from Python.
    cls.def_property_readonly("hold_sigma_m", [](const UpdateOpts& o) { return o.hold_sigma_m; },
                              "Sigma of the constraint holding fixed ambiguities, metres.");
    cls.def_property_readonly("ratio_threshold", [](const UpdateOpts& o) { return o.ratio_threshold; },
                              "Ratio-test threshold of the integer search.");
    cls.def_property_readonly("report_residuals", [](const UpdateOpts& o) { return o.report_residuals; },
                              "Whether epoch solutions carry residuals.");
    // The hold sigma is printed in exponent form because its usual size would vanish in fixed
    // notation: 0.0001 with three decimals is 0.000. The ratio threshold has no such trouble and
    // uses three fixed decimals.
    cls.def("__repr__", [](const UpdateOpts& o) {
        return fmt::format("RtkArcUpdateOptions(hold_sigma_m={}, ratio_threshold={})", exponent(o.hold_sigma_m, 3),
                           fixed(o.ratio_threshold, 3));
    });
}

// Registers the preprocessing settings. Each of the three is optional on its own, and None leaves
// that setting empty.
void register_preprocessing(py::module_& m) {
    auto cls = add_class<Preprocessing>(m, "RtkArcPreprocessing", kPreprocessingDoc);
    cls.def(py::init([](py::object cycle_slip, py::object cap, py::object mask) {
                Preprocessing out;
                // An omitted argument arrives as the text "split_arc" and is parsed like any
                // other, while an explicit None skips the parser and leaves the policy empty. The
                // two calls therefore give different settings.
                out.cycle_slip =
                    arg_optional(cycle_slip, [](py::handle h) { return extract_cycle_slip_policy(h, "cycle_slip"); });
                out.hatch_window_cap = arg_optional(cap, [](py::handle h) {
                    return static_cast<std::size_t>(arg_u64(h, "hatch_window_cap"));
                });
                out.elevation_mask_deg = arg_optional(mask, [](py::handle h) { return arg_f64(h, "elevation_mask_deg"); });
                return out;
            }),
            py::arg("cycle_slip") = py::str("split_arc"), py::arg("hatch_window_cap") = py::none(),
            py::arg("elevation_mask_deg") = py::none(), init_doc(cls).c_str());
    // The policy is turned back into text by the core function that pairs with the parser used in
    // `extract_cycle_slip_policy`, so the spelling comes from the core in both directions.
    cls.def_property_readonly(
        "cycle_slip",
        [](const Preprocessing& p) -> py::object {
            return p.cycle_slip ? py::object(utf8_str(rtk_prep::cycle_slip_policy_text(*p.cycle_slip))) : py::none();
        },
        "\"error\", \"drop_satellite\", \"split_arc\" or None.");
    // Presence decides here too: a stored cap of 0 would read back as 0, not as None, and likewise
    // a mask of 0.0 below.
    cls.def_property_readonly(
        "hatch_window_cap",
        [](const Preprocessing& p) -> py::object {
            return p.hatch_window_cap ? py::object(py::int_(*p.hatch_window_cap)) : py::none();
        },
        "Hatch code-smoothing window cap, epochs, or None.");
    cls.def_property_readonly(
        "elevation_mask_deg",
        [](const Preprocessing& p) -> py::object {
            return p.elevation_mask_deg ? py::object(py::float_(*p.elevation_mask_deg)) : py::none();
        },
        "Elevation mask seen from the base, degrees, or None.");
    cls.def("__repr__", [](const Preprocessing& p) {
        return fmt::format(
            "RtkArcPreprocessing(cycle_slip={}, hatch_window_cap={}, elevation_mask_deg={})",
            debug_optional(p.cycle_slip, [](auto v) { return debug_text(rtk_prep::cycle_slip_policy_text(v)); }),
            debug_optional(p.hatch_window_cap, [](std::size_t v) { return plain(v); }),
            debug_optional(p.elevation_mask_deg, [](double v) { return debug_float(v); }));
    });
}

// Registers the arc configuration. The arguments are converted in signature order, so when several
// are bad the first one is reported.
void register_config(py::module_& m) {
    auto cls = add_class<Config>(m, "RtkArcConfig", kConfigDoc);
    cls.def(py::init([](py::object base, py::object model, py::object wavelengths, py::object offsets,
                        py::object baseline_sigma, py::object ambiguity_sigma, py::object initial, py::object update,
                        py::object reference, py::object per_system, py::object preprocessing,
                        py::object troposphere) {
                Config out;
                out.base = arg_f64_triple(base, "base");
                // `model_arg` gets no argument name from here, unlike the converters around it.
                out.model = model_arg(model);
                out.wavelengths_m = metres_arg(wavelengths, "wavelengths_m");
                out.offsets_m = metres_arg(offsets, "offsets_m");
                out.baseline_prior_sigma_m = arg_f64(baseline_sigma, "baseline_prior_sigma_m");
                out.ambiguity_prior_sigma_m = arg_f64(ambiguity_sigma, "ambiguity_prior_sigma_m");
                out.initial_baseline_m = arg_f64_triple(initial, "initial_baseline_m");
                // The options are stored by value: the configuration holds its own settings and
                // does not refer back to the Python object passed in.
                out.update_options = arg_convert("update_options", [&] { return update_options_from_py(update); });
                // Both reference arguments are converted before either is chosen, so a
                // `reference_satellite` of the wrong type is reported even when
                // `reference_per_system` is going to take its place.
                auto single = arg_optional(reference, [](py::handle h) { return arg_str(h, "reference_satellite"); });
                auto table = arg_optional(per_system, [](py::handle h) { return texts_arg(h, "reference_per_system"); });
                out.preprocessing = arg_convert("preprocessing", [&] { return preprocessing_from_py(preprocessing); });
                out.apply_troposphere = arg_bool(troposphere, "apply_troposphere");
                // The table wins over the single satellite. With `reference_satellite="G05"` and
                // `reference_per_system={"G": "G12"}` the configuration holds only the table. An
                // empty dict still counts as given and also displaces the single satellite. With
                // neither, `reference` keeps the default of the struct.
                if (table) {
                    out.reference = rtk_prep::reference_selection::PerSystem{std::move(*table)};
                } else if (single) {
                    out.reference = rtk_prep::reference_selection::Satellite{std::move(*single)};
                }
                return out;
            }),
            py::arg("base"), py::arg("model"), py::arg("wavelengths_m"), py::arg("offsets_m"),
            py::arg("baseline_prior_sigma_m"), py::arg("ambiguity_prior_sigma_m"),
            py::arg("initial_baseline_m") = py::make_tuple(0.0, 0.0, 0.0), py::arg("update_options") = py::none(),
            py::arg("reference_satellite") = py::none(), py::arg("reference_per_system") = py::none(),
            py::arg("preprocessing") = py::none(), py::arg("apply_troposphere") = py::bool_(false),
            init_doc(cls).c_str());
    // Each read builds a new list, so editing it in Python does not move the base held by the
    // configuration. The same goes for `initial_baseline_m`.
    cls.def_property_readonly(
        "base", [](const Config& c) { return py::list(py::make_tuple(c.base[0], c.base[1], c.base[2])); },
        "Base position, Earth-fixed metres.");
    cls.def_property_readonly(
        "initial_baseline_m",
        [](const Config& c) {
            const auto& b = c.initial_baseline_m;
            return py::list(py::make_tuple(b[0], b[1], b[2]));
        },
        "Initial rover-minus-base baseline, metres.");
    // The cast copies the settings into a new `RtkArcPreprocessing`, which needs that class to be
    // registered when the property is read. A configuration built with `preprocessing=None` shows
    // the defaults here, not None.
    cls.def_property_readonly(
        "preprocessing", [](const Config& c) { return py::cast(c.preprocessing); }, "The preprocessing settings.");
    cls.def_property_readonly(
        "apply_troposphere", [](const Config& c) { return c.apply_troposphere; },
        "Whether the solve takes the troposphere off each receiver at its own position.");
    // `ambiguities` is the number of entries in the wavelength table; the offsets are not counted.
    cls.def("__repr__", [](const Config& c) {
        return fmt::format("RtkArcConfig(base=[{}, {}, {}], ambiguities={})", fixed(c.base[0], 3), fixed(c.base[1], 3),
                           fixed(c.base[2], 3), c.wavelengths_m.size());
    });
}

}  // namespace

// Reads a dict of satellite id to position, for the epoch constructor here and for other files
// through the header. Keys and values report failures under the same argument name, and an empty
// dict gives an empty map.
core_arc::PositionMap positions_arg(py::handle obj, const char* name) {
    core_arc::PositionMap out;
    for (auto [key, value] : dict_arg(obj, name)) {
        std::string satellite = arg_convert(name, [&] { return to_str(key); });
        out.insert_or_assign(std::move(satellite), arg_f64_triple(value, name));
    }
    return out;
}

// The counterpart of `metres_arg` for text values; `register_config` uses it for the reference of
// each system.
std::map<std::string, std::string> texts_arg(py::handle obj, const char* name) {
    std::map<std::string, std::string> out;
    for (auto [key, value] : dict_arg(obj, name)) {
        std::string text = arg_convert(name, [&] { return to_str(key); });
        out.insert_or_assign(std::move(text), arg_convert(name, [&] { return to_str(value); }));
    }
    return out;
}

// The core decides which texts are valid and returns an empty result for the others, which becomes
// the ValueError. The names in the message are written by hand, so a policy added to the core
// would be accepted at once but has to be added to the message too.
veldrian_core::rtk::CycleSlipPolicy extract_cycle_slip_policy(py::handle obj, const char* name) {
    const std::string text = arg_str(obj, name);
    if (auto policy = rtk_prep::cycle_slip_policy_from_text(text)) return *policy;
    throw py::value_error(fmt::format(
        "unknown cycle-slip policy {}; expected \"error\", \"drop_satellite\", or \"split_arc\"", debug_text(text)));
}

// The returned vector belongs to the caller, so it can be moved into `solve_arc_epochs` and used
// without the interpreter lock while Python keeps its own epoch objects.
std::vector<core_arc::RtkArcEpoch> arc_epochs_arg(py::handle obj, const char* name) {
    return arg_list<Epoch>(obj, name, [](py::handle h) { return value_from_py<Epoch>(h, "RtkArcEpoch"); });
}

// Fills the sequential part and the three option sets of a static configuration. `arc.reference`
// and `arc.apply_troposphere` are not assigned, so they keep their struct defaults; a caller that
// wants something else has to set it on the result.
core_arc::RtkStaticArcConfig static_arc_config_from_parts(
    const veldrian_core::rtk_filter::Vec3& base, const veldrian_core::rtk_filter::Vec3& initial_baseline_m, std::map<std::string, double> wavelengths_m,
    std::map<std::string, double> offsets_m, const Model& model, py::handle update_options, py::handle preprocessing,
    py::handle float_options, py::handle fixed_options, py::handle residual_options, double baseline_prior_sigma_m,
    double ambiguity_prior_sigma_m) {
    core_arc::RtkStaticArcConfig out;
    // This has to be a reference: the assignments below go through it into `out.arc`, and a copy
    // would be dropped when the function returns.
    auto& arc = out.arc;
    arc.base = base;
    arc.model = model;
    // The two maps are taken by value and moved on, so a caller that no longer needs its maps can
    // move them in and avoid a copy.
    arc.wavelengths_m = std::move(wavelengths_m);
    arc.offsets_m = std::move(offsets_m);
    arc.baseline_prior_sigma_m = baseline_prior_sigma_m;
    arc.ambiguity_prior_sigma_m = ambiguity_prior_sigma_m;
    arc.initial_baseline_m = initial_baseline_m;
    // These helpers read Python objects, so the function has to run with the interpreter lock
    // held.
    arc.update_options = update_options_from_py(update_options);
    arc.preprocessing = preprocessing_from_py(preprocessing);
    // The float, fixed and residual options are converted together in one call, which returns them
    // as one bundle. It is split up here, and its `residual_validation` member becomes
    // `residual_options`.
    auto options = validated_fixed_opts_from_py(float_options, fixed_options, residual_options);
    out.float_options = options.float_options;
    out.fixed_options = options.fixed_options;
    out.residual_options = options.residual_validation;
    return out;
}

// Registers the input classes first, then the results, then the static classes. The
// configuration's `preprocessing` property relies on `register_preprocessing` having run, because
// pybind11 looks the class up when the property is read.
void register_arc(py::module_& module) {
    register_observation(module);
    register_epoch(module);
    register_update_options(module);
    register_preprocessing(module);
    register_config(module);
    register_arc_results(module);
    register_arc_static(module);
}

// Presence alone decides: a velocity of zero comes out as [0.0, 0.0, 0.0], and only a missing one
// as None. The list is new on each call.
py::object optional_velocity(const std::optional<std::array<double, 3>>& value) {
    return value ? py::object(py::list(py::make_tuple((*value)[0], (*value)[1], (*value)[2]))) : py::none();
}

// The cast needs the ExactEpoch class to be registered with pybind11 when a present value is read;
// an absent one gives None without any lookup.
py::object optional_exact_epoch(const std::optional<veldrian_core::astro::time::exact::ExactEpoch>& value) {
    return value ? py::cast(*value) : py::none();
}

}  // namespace veldrian::bind::rtk
