// RTK satellite measurements, epochs and the two solve configurations, with
// the argument conversions the other RTK binding files share.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/triple.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "rtk/enums.hpp"
#include "rtk/types.hpp"

namespace veldrian::bind::rtk {

namespace {

using core_rtk::AmbiguityId;
using core_rtk::Vec3;
using core_rtk::model::Epoch;
using core_rtk::model::SatMeas;
using FloatOptions = core_rtk::float_baseline::RtkFloatOptions;
using FixedOptions = core_rtk::fixed::RtkFixedOptions;
using ResidualOptions = core_rtk::fixed::RtkResidualValidationOptions;
using Model = core_rtk::model::RtkMeasurementModel;

// The text up to the `--` line has the form CPython reads a signature from, so its parameter
// names, order and defaults have to follow the py::arg list in register_measurements. The docs of
// the epoch and of both configurations are built the same way; renaming an argument means editing
// both places.
constexpr const char* kSatDoc =
    "RtkSatMeasurement(sat, sd_ambiguity_id, base_code_m, base_phase_m, rover_code_m, rover_phase_m, base_tx_pos, "
    "rover_tx_pos, pos)\n--\n\nOne satellite's base/rover measurements for an RTK epoch.";
constexpr const char* kEpochDoc =
    "RtkEpoch(references, nonref, dt_s, velocity_mps=None, troposphere_removed=False)\n--\n\n"
    "One RTK epoch with reference and non-reference satellite rows.\n\n`troposphere_removed` says the codes and "
    "phases carry no troposphere between\nthe receivers (taken off, or never there); otherwise the fix validation "
    "allows\nfor what the standard atmosphere puts between their heights.";
constexpr const char* kFloatConfigDoc =
    "RtkFloatConfig(epochs, base, ambiguity_ids, model, initial_baseline_m=..., options=None, "
    "apply_troposphere=False)\n--\n\n"
    "Complete typed input bundle for an RTK float solve.\n\n"
    "`initial_baseline_m` (rover minus base, metres) places the rover for the\ntroposphere, which "
    "`apply_troposphere` takes off each receiver's codes and\nphases at its own position. Left at (0, 0, 0), the "
    "rover is placed where\nthe epochs' codes put it (to metres, which is plenty for the troposphere); if\nthey "
    "place it nowhere (no epoch with four satellites), nothing between the\nreceivers is taken off and the epochs "
    "say `troposphere_removed` False.";
// The troposphere paragraph is the same as in kFloatConfigDoc, since both configurations take
// `initial_baseline_m` and `apply_troposphere`. A change to that behaviour has to be written into
// both texts.
constexpr const char* kFixedConfigDoc =
    "RtkFixedConfig(epochs, base, ambiguity_ids, ambiguity_satellites, wavelengths_m, offsets_m, model, "
    "float_options=None, fixed_options=None, residual_options=None, float_only_systems=..., "
    "initial_baseline_m=..., apply_troposphere=False)\n--\n\nComplete typed input bundle for an RTK fixed solve.\n\n"
    "`initial_baseline_m` (rover minus base, metres) places the rover for the\ntroposphere, which "
    "`apply_troposphere` takes off each receiver's codes and\nphases at its own position. Left at (0, 0, 0), the "
    "rover is placed where\nthe epochs' codes put it (to metres, which is plenty for the troposphere); if\nthey "
    "place it nowhere (no epoch with four satellites), nothing between the\nreceivers is taken off and the epochs "
    "say `troposphere_removed` False.";

// Accepts a dict or a subclass of it; another mapping type is refused, not converted. The result
// holds its own reference, so the dict stays alive while the map builders below walk it.
py::dict dict_arg(py::handle obj, const char* name) {
    if (!py::isinstance<py::dict>(obj)) {
        // The lambda does nothing but throw. It runs inside arg_convert so that the type error is
        // reported under the argument's name, and it has to come before the reinterpret_borrow
        // below, which checks no type itself.
        arg_convert(name, [&] { throw type_conversion_error(obj, "PyDict"); });
    }
    return py::reinterpret_borrow<py::dict>(obj);
}

// The lambda returns by value, so the rows are copies and the epoch built from them doesn't depend
// on the Python RtkSatMeasurement objects afterwards.
std::vector<SatMeas> measurements_arg(py::handle obj, const char* name) {
    return arg_list<SatMeas>(obj, name, [](py::handle item) { return value_from_py<SatMeas>(item, "RtkSatMeasurement"); });
}

std::vector<Epoch> epochs_arg(py::handle obj) {
    return arg_list<Epoch>(obj, "epochs", [](py::handle item) { return value_from_py<Epoch>(item, "RtkEpoch"); });
}

// Builds a new list on each call, so a caller who edits the result changes nothing in the
// configuration. The function is local to this file.
py::list id_list(const std::vector<AmbiguityId>& ids) {
    py::list out;
    for (const auto& id : ids) out.append(utf8_str(id.text));
    return out;
}

// pybind11 stores a default once, at registration, and hands the same object to each call that
// omits the argument. A tuple fits that because it can't be changed in place, where a list could
// carry one caller's edit into the next call.
py::object default_triple() { return py::make_tuple(0.0, 0.0, 0.0); }

// The attributes both configurations offer.
template <typename Config>
void config_attributes(py::class_<Config>& cls) {
    // Instantiated for FloatConfig and FixedConfig, so both structs need the members `base`,
    // `initial_baseline_m`, `epochs`, `ambiguity_ids` and `apply_troposphere` under exactly these
    // names. An attribute that one of them lacks belongs in register_configs instead, as
    // `float_only_systems` does.
    cls.def_property_readonly(
        "base", [](const Config& x) { return vec3_list(x.base); }, "Base position, ECEF metres.");
    cls.def_property_readonly(
        "initial_baseline_m", [](const Config& x) { return vec3_list(x.initial_baseline_m); },
        "Baseline the iterations start from, metres.");
    cls.def_property_readonly(
        "epoch_count", [](const Config& x) { return x.epochs.size(); }, "Number of epochs.");
    cls.def_property_readonly(
        "ambiguity_ids", [](const Config& x) { return id_list(x.ambiguity_ids); }, "Ambiguity identifiers.");
    cls.def_property_readonly(
        "apply_troposphere", [](const Config& x) { return x.apply_troposphere; },
        "Whether the solve takes the troposphere off each receiver at its own position.");
}

// Turns a dict of ambiguity id to satellite name into a core map. The type check in dict_arg comes
// first; key and value conversions then run inside one arg_convert, so a bad entry is reported
// under the same argument name as a wrong container.
std::map<AmbiguityId, std::string> satellite_map_arg(py::handle obj, const char* name) {
    const py::dict d = dict_arg(obj, name);
    return arg_convert(name, [&] {
        // std::map sorts by AmbiguityId, so the dict's insertion order is lost. Should two keys
        // give the same id, insert_or_assign keeps the value met last and raises nothing.
        std::map<AmbiguityId, std::string> out;
        for (auto [key, value] : d) out.insert_or_assign(AmbiguityId(to_str(key)), to_str(value));
        return out;
    });
}

// The same steps as satellite_map_arg with numbers as values. It serves both the wavelengths and
// the offsets, which is why the name is passed in: an error has to tell which of the two dicts was
// wrong.
std::map<AmbiguityId, double> metres_map_arg(py::handle obj, const char* name) {
    const py::dict d = dict_arg(obj, name);
    return arg_convert(name, [&] {
        std::map<AmbiguityId, double> out;
        for (auto [key, value] : d) out.insert_or_assign(AmbiguityId(to_str(key)), to_f64(value));
        return out;
    });
}

}  // namespace

// ---- shared conversions ----

std::vector<AmbiguityId> ambiguity_ids_arg(py::handle obj, const char* name) {
    // The lambda merely wraps the text in an AmbiguityId; it tests for neither repeated ids nor
    // ids that are absent from the tables.
    return arg_list<AmbiguityId>(obj, name, [](py::handle item) { return AmbiguityId(to_str(item)); });
}

// Shared by RtkFixedConfig and MovingBaselineEpoch, so both report the same errors for these three
// arguments. The key sets of the tables are not compared with one another or with `ambiguity_ids`
// here.
AmbiguityTables ambiguity_tables_arg(py::handle satellites, py::handle wavelengths, py::handle offsets) {
    AmbiguityTables out;
    // Presence and conversion are handled one table at a time. If `ambiguity_satellites` holds a
    // bad entry and `offsets_m` is left out, the error is about `ambiguity_satellites`.
    require_argument(satellites, "ambiguity_satellites");
    out.satellites = satellite_map_arg(satellites, "ambiguity_satellites");
    require_argument(wavelengths, "wavelengths_m");
    out.wavelengths_m = metres_map_arg(wavelengths, "wavelengths_m");
    require_argument(offsets, "offsets_m");
    out.offsets_m = metres_map_arg(offsets, "offsets_m");
    return out;
}

std::vector<std::string> float_only_arg(py::handle obj) { return arg_str_list(obj, "float_only_systems"); }

// The reference points into the value held by the Python object, so it's usable just as long as
// `obj` lives. A caller that needs the epoch for longer has to copy it, as the MovingBaselineEpoch
// constructor does by assigning it to a member.
const Epoch& epoch_arg(py::handle obj, const char* name) {
    // The explicit return type matters: without it the lambda would deduce a plain Epoch, and the
    // function would return a reference to a temporary that is gone by the time the caller reads
    // it.
    return arg_convert(name, [&]() -> const Epoch& { return value_from_py<Epoch>(obj, "RtkEpoch"); });
}

// Returns a reference under the same lifetime rule as epoch_arg, with the spelled-out return type
// for the same reason. None gets no default model here, unlike in model_from_optional in
// options.cpp.
const Model& model_arg(py::handle obj) {
    return arg_convert("model", [&]() -> const Model& { return value_from_py<Model>(obj, "RtkMeasurementModel"); });
}

FloatOptions float_options_arg(py::handle obj, const char* name) {
    // None gives the defaults that the core struct declares for itself. The kTol and
    // kMaxIterations constants of options.cpp play no part on this path, so changing them there
    // doesn't change what None means here.
    if (obj.is_none()) return FloatOptions{};
    return arg_convert(name, [&] { return value_from_py<FloatOptions>(obj, "RtkFloatOptions"); });
}

FixedOptions fixed_options_arg(py::handle obj) {
    // None is sent through validated_fixed_opts_from_py so that the defaults stay in one place,
    // options.cpp: tolerances of 1e-4 m, 10 iterations, a ratio threshold of 3.0 and at least 4
    // ambiguities for a partial fix. The float and residual parts of that result are dropped.
    if (obj.is_none()) return validated_fixed_opts_from_py(py::none(), py::none(), py::none()).fixed_options;
    return arg_convert("fixed_options", [&] { return value_from_py<FixedOptions>(obj, "RtkFixedOptions"); });
}

// Makes a new list of Python floats on each call. Writing to an element of, say, `config.base` in
// Python changes that list and not the configuration.
py::list vec3_list(const Vec3& v) {
    py::list out;
    for (double x : v) out.append(py::float_(x));
    return out;
}

// The span covers exactly three doubles starting at v.data(), so Vec3 has to keep its components
// contiguous and in x, y, z order.
py::object vec3_array(const Vec3& v) { return marshal::np_array(std::span<const double>(v.data(), 3)); }

// The core enumerator's number selects the Python member, so both enums have to be numbered alike.
// Reordering the core enum without the Python one would report a wrong status and raise no error.
py::object integer_status_to_py(core_rtk::search::IntegerStatus status) {
    return enum_new_instance(integer_status_type(), static_cast<std::int64_t>(status));
}

const char* const kIntegerRejectionDoc =
    "Why the integers were not reported fixed (the ratio test, a validation of the fix, or an\n"
    "integer search that did not converge), or None.";

py::object integer_rejection_to_py(const core_rtk::search::IntegerSearchMeta& search) {
    // An empty rejection text is how the core result says there is nothing to report, and it
    // becomes None. Both branches are wrapped in py::object because the conditional operator needs
    // one common type.
    return search.rejection.empty() ? py::object(py::none()) : py::object(utf8_str(search.rejection));
}

py::object optional_float(const std::optional<double>& value) {
    // The test is on presence, not on the number: a stored 0.0 comes back as 0.0 and just an empty
    // optional becomes None.
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// ---- classes ----

void register_measurements(py::module_& m) {
    auto sat = add_class<SatMeas>(m, "RtkSatMeasurement", kSatDoc);
    // The parameters are plain py::object, which pybind11 accepts for any Python value, so
    // conversion happens in the body, where errors can name the argument. Giving mandatory
    // arguments the required_argument() default lets an incomplete call get this far, and
    // require_argument then deals with the gap.
    sat.def(py::init([](py::object sat_id, py::object sd_id, py::object base_code, py::object base_phase,
                        py::object rover_code, py::object rover_phase, py::object base_tx, py::object rover_tx,
                        py::object pos) {
                SatMeas out;
                require_argument(sat_id, "sat");
                out.sat = arg_str(sat_id, "sat");
                require_argument(sd_id, "sd_ambiguity_id");
                out.sd_ambiguity_id = AmbiguityId(arg_str(sd_id, "sd_ambiguity_id"));
                // Pairs each Python argument with the field it fills, so that one loop does the
                // checking and converting. The entries must line up with number_names: at i = 2,
                // `rover_code` is read, reported as "rover_code_m" and stored in out.rover_code_m.
                // A swapped name would blame the wrong argument.
                const std::pair<py::object*, double*> numbers[] = {
                    {&base_code, &out.base_code_m}, {&base_phase, &out.base_phase_m},
                    {&rover_code, &out.rover_code_m}, {&rover_phase, &out.rover_phase_m}};
                const char* number_names[] = {"base_code_m", "base_phase_m", "rover_code_m", "rover_phase_m"};
                for (std::size_t i = 0; i < 4; ++i) {
                    // The presence check has to precede arg_f64, which would otherwise be handed
                    // the required_argument() default and be asked to read it as a number.
                    require_argument(*numbers[i].first, number_names[i]);
                    *numbers[i].second = arg_f64(*numbers[i].first, number_names[i]);
                }
                // The same pairing for the three position vectors. A new field needs an entry in
                // both arrays and a higher loop bound, since the bound is written as a literal.
                const std::pair<py::object*, Vec3*> triples[] = {
                    {&base_tx, &out.base_tx_pos}, {&rover_tx, &out.rover_tx_pos}, {&pos, &out.pos}};
                const char* triple_names[] = {"base_tx_pos", "rover_tx_pos", "pos"};
                for (std::size_t i = 0; i < 3; ++i) {
                    require_argument(*triples[i].first, triple_names[i]);
                    *triples[i].second = arg_f64_triple(*triples[i].first, triple_names[i]);
                }
                return out;
            }),
            py::arg("sat") = required_argument(), py::arg("sd_ambiguity_id") = required_argument(),
            py::arg("base_code_m") = required_argument(), py::arg("base_phase_m") = required_argument(),
            py::arg("rover_code_m") = required_argument(), py::arg("rover_phase_m") = required_argument(),
            py::arg("base_tx_pos") = required_argument(), py::arg("rover_tx_pos") = required_argument(),
            py::arg("pos") = required_argument(), init_doc(sat).c_str());
    // The properties have getters and no setters, so a measurement keeps the values it was built
    // with. The vector getters return lists made on the spot.
    sat.def_property_readonly("sat", [](const SatMeas& x) { return utf8_str(x.sat); }, "Satellite identifier.");
    sat.def_property_readonly(
        "sd_ambiguity_id", [](const SatMeas& x) { return utf8_str(x.sd_ambiguity_id.text); },
        "Single-difference ambiguity identifier.");
    sat.def_property_readonly("base_code_m", [](const SatMeas& x) { return x.base_code_m; }, "Base code, metres.");
    sat.def_property_readonly("base_phase_m", [](const SatMeas& x) { return x.base_phase_m; }, "Base carrier, metres.");
    sat.def_property_readonly("rover_code_m", [](const SatMeas& x) { return x.rover_code_m; }, "Rover code, metres.");
    sat.def_property_readonly(
        "rover_phase_m", [](const SatMeas& x) { return x.rover_phase_m; }, "Rover carrier, metres.");
    sat.def_property_readonly(
        "base_tx_pos", [](const SatMeas& x) { return vec3_list(x.base_tx_pos); },
        "Satellite position at transmission for the base observation, ECEF metres.");
    sat.def_property_readonly(
        "rover_tx_pos", [](const SatMeas& x) { return vec3_list(x.rover_tx_pos); },
        "Satellite position at transmission for the rover observation, ECEF metres.");
    sat.def_property_readonly(
        "pos", [](const SatMeas& x) { return vec3_list(x.pos); }, "Satellite position, ECEF metres.");
    sat.def("__repr__", [](const SatMeas& x) {
        return fmt::format("RtkSatMeasurement(sat={}, sd_ambiguity_id={})", debug_text(x.sat),
                           debug_text(x.sd_ambiguity_id.text));
    });

    // Registered after RtkSatMeasurement, whose instances its two row lists are made of. The rows
    // themselves are not readable from Python afterwards; just their counts are.
    auto epoch = add_class<Epoch>(m, "RtkEpoch", kEpochDoc);
    epoch.def(py::init([](py::object references, py::object nonref, py::object dt, py::object velocity,
                          py::object troposphere_removed) {
                  Epoch out;
                  require_argument(references, "references");
                  out.references = measurements_arg(references, "references");
                  require_argument(nonref, "nonref");
                  out.nonref = measurements_arg(nonref, "nonref");
                  require_argument(dt, "dt_s");
                  out.dt_s = arg_f64(dt, "dt_s");
                  // None leaves the optional empty, which is not the same as (0, 0, 0): a zero
                  // triple is stored as a velocity and read back as a list of zeros.
                  out.velocity_mps =
                      arg_optional(velocity, [](py::handle h) { return arg_f64_triple(h, "velocity_mps"); });
                  out.troposphere_removed = arg_bool(troposphere_removed, "troposphere_removed");
                  return out;
              }),
              py::arg("references") = required_argument(), py::arg("nonref") = required_argument(),
              py::arg("dt_s") = required_argument(), py::arg("velocity_mps") = py::none(),
              py::arg("troposphere_removed") = false, init_doc(epoch).c_str());
    epoch.def_property_readonly(
        "troposphere_removed", [](const Epoch& x) { return x.troposphere_removed; },
        "Whether the codes and phases carry no troposphere between the receivers.");
    epoch.def_property_readonly(
        "reference_count", [](const Epoch& x) { return x.references.size(); }, "Number of reference rows.");
    epoch.def_property_readonly(
        "nonref_count", [](const Epoch& x) { return x.nonref.size(); }, "Number of non-reference rows.");
    epoch.def_property_readonly("dt_s", [](const Epoch& x) { return x.dt_s; }, "Time step, seconds.");
    epoch.def_property_readonly(
        "velocity_mps",
        [](const Epoch& x) -> py::object { return x.velocity_mps ? py::object(vec3_list(*x.velocity_mps)) : py::none(); },
        "Rover velocity, m/s, or None.");
    epoch.def("__repr__", [](const Epoch& x) {
        // The time step is formatted with a precision of 3 for display; the `dt_s` property
        // returns the stored double unrounded.
        return fmt::format("RtkEpoch(references={}, nonref={}, dt_s={})", x.references.size(), x.nonref.size(),
                           fixed(x.dt_s, 3));
    });
}

void register_configs(py::module_& m) {
    auto float_config = add_class<FloatConfig>(m, "RtkFloatConfig", kFloatConfigDoc);
    // Arguments are handled from top to bottom, so with several bad ones the first in this order
    // is reported. The lambda's parameters are matched to the py::arg entries by position: moving
    // one without the other would bind values to the wrong names.
    float_config.def(py::init([](py::object epochs, py::object base, py::object ids, py::object model,
                                 py::object initial, py::object options, py::object troposphere) {
                         FloatConfig out;
                         require_argument(epochs, "epochs");
                         out.epochs = epochs_arg(epochs);
                         require_argument(base, "base");
                         out.base = arg_f64_triple(base, "base");
                         require_argument(ids, "ambiguity_ids");
                         out.ambiguity_ids = ambiguity_ids_arg(ids, "ambiguity_ids");
                         require_argument(model, "model");
                         // model_arg returns a reference into the Python object; the assignment
                         // copies the model, so the configuration doesn't depend on that object
                         // later.
                         out.model = model_arg(model);
                         // No require_argument is needed from here on, because the remaining
                         // arguments have real defaults. An omitted baseline arrives as (0, 0, 0),
                         // the value the class doc gives a meaning of its own when the troposphere
                         // is applied.
                         out.initial_baseline_m = arg_f64_triple(initial, "initial_baseline_m");
                         out.options = float_options_arg(options, "options");
                         out.apply_troposphere = arg_bool(troposphere, "apply_troposphere");
                         return out;
                     }),
                     py::arg("epochs") = required_argument(), py::arg("base") = required_argument(),
                     py::arg("ambiguity_ids") = required_argument(), py::arg("model") = required_argument(),
                     py::arg("initial_baseline_m") = default_triple(), py::arg("options") = py::none(),
                     py::arg("apply_troposphere") = py::bool_(false), init_doc(float_config).c_str());
    config_attributes(float_config);
    float_config.def("__repr__", [](const FloatConfig& x) {
        return fmt::format("RtkFloatConfig(epochs={}, ambiguity_ids={})", x.epochs.size(), x.ambiguity_ids.size());
    });

    auto fixed_config = add_class<FixedConfig>(m, "RtkFixedConfig", kFixedConfigDoc);
    // Follows the order of the float configuration and adds the id tables, the integer-search and
    // residual options and the float-only systems. Solver options go into the nested `options`
    // member, while the model stays at the top level.
    fixed_config.def(
        py::init([](py::object epochs, py::object base, py::object ids, py::object satellites, py::object wavelengths,
                    py::object offsets, py::object model, py::object float_options, py::object fixed_options,
                    py::object residual_options, py::object float_only, py::object initial,
                    py::object troposphere) {
            FixedConfig out;
            require_argument(epochs, "epochs");
            out.epochs = epochs_arg(epochs);
            require_argument(base, "base");
            out.base = arg_f64_triple(base, "base");
            require_argument(ids, "ambiguity_ids");
            out.ambiguity_ids = ambiguity_ids_arg(ids, "ambiguity_ids");
            // The maps are built once and then moved out member by member, which avoids copying
            // them; `tables` is not read again after the three moves.
            auto tables = ambiguity_tables_arg(satellites, wavelengths, offsets);
            out.ambiguity_satellites = std::move(tables.satellites);
            out.wavelengths_m = std::move(tables.wavelengths_m);
            out.offsets_m = std::move(tables.offsets_m);
            require_argument(model, "model");
            out.model = model_arg(model);
            out.options.float_options = float_options_arg(float_options, "float_options");
            out.options.fixed_options = fixed_options_arg(fixed_options);
            // None leaves residual_validation as FixedConfig initialises it. There is no helper
            // for this argument as there is for the float and fixed options, so the conversion and
            // its naming are done in place.
            if (!residual_options.is_none()) {
                out.options.residual_validation = arg_convert("residual_options", [&] {
                    return value_from_py<ResidualOptions>(residual_options, "RtkResidualValidationOptions");
                });
            }
            // An omitted argument is an empty tuple, which leaves the list of float-only systems
            // empty.
            out.float_only_systems = float_only_arg(float_only);
            out.initial_baseline_m = arg_f64_triple(initial, "initial_baseline_m");
            out.apply_troposphere = arg_bool(troposphere, "apply_troposphere");
            return out;
        }),
        py::arg("epochs") = required_argument(), py::arg("base") = required_argument(),
        py::arg("ambiguity_ids") = required_argument(), py::arg("ambiguity_satellites") = required_argument(),
        py::arg("wavelengths_m") = required_argument(), py::arg("offsets_m") = required_argument(),
        py::arg("model") = required_argument(), py::arg("float_options") = py::none(),
        py::arg("fixed_options") = py::none(), py::arg("residual_options") = py::none(),
        py::arg("float_only_systems") = py::tuple(), py::arg("initial_baseline_m") = default_triple(),
        py::arg("apply_troposphere") = py::bool_(false), init_doc(fixed_config).c_str());
    config_attributes(fixed_config);
    fixed_config.def_property_readonly(
        "float_only_systems",
        [](const FixedConfig& x) {
            py::list out;
            for (const auto& s : x.float_only_systems) out.append(utf8_str(s));
            return out;
        },
        "Constellations whose ambiguities stay float.");
    // Shows sizes instead of contents, so configurations with different data can print the same
    // text.
    fixed_config.def("__repr__", [](const FixedConfig& x) {
        return fmt::format("RtkFixedConfig(epochs={}, ambiguity_ids={}, float_only_systems={})", x.epochs.size(),
                           x.ambiguity_ids.size(), x.float_only_systems.size());
    });
}

}  // namespace veldrian::bind::rtk
