// The RINEX classes of the `spp` binding module: the options with which a
// RINEX observation file is assembled into single-point inputs, one
// assembled epoch, and one epoch with its solve result.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "astro/time/exact_epoch.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "positioning/rinex_spp.hpp"
#include "rinex_obs/model.hpp"
#include "spp/classes.hpp"
#include "spp/error_detail.hpp"
#include "spp/rinex.hpp"

namespace veldrian::bind {

namespace {

namespace pos = veldrian_core::positioning;
namespace spp = veldrian_core::spp;
using veldrian_core::id::GnssSatelliteId;

// Binds the options for assembling RINEX epochs, the assembled epochs and their solve results.
// `options_new` converts its arguments, picks a base set of options, either default-constructed
// around a given signal policy or derived from the observation file, and lays the supplied
// overrides on top. The result sits in a struct private to this file, so other code gets it
// through `rinex_spp_options_arg`, which returns a copy. The two epoch classes only expose records
// made in C++: they have no Python constructor, and their properties convert from the held record
// on each read.
struct Options {
    pos::RinexSppOptions inner;
};

// None becomes an empty optional, which callers read as "leave the base value alone". The lambda
// returns `T` by value, so the result is a copy that no longer depends on the Python object.
template <typename T>
std::optional<T> optional_class(py::handle obj, const char* name, const char* class_name) {
    if (obj.is_none()) return std::nullopt;
    return arg_convert(name, [&]() -> T { return value_from_py<T>(obj, class_name); });
}

GnssSatelliteId parse_satellite_token(const std::string& token) {
    const auto parsed = GnssSatelliteId::parse(token);
    // The message quotes the offending token, since the argument may hold many of them.
    if (!parsed) throw py::value_error("invalid satellite token: " + token);
    return *parsed;
}

// Argument types are checked before any option is built. The text of the satellite tokens is the
// exception: it is parsed after the file defaults, so a file that yields no defaults is reported
// ahead of a malformed token.
Options options_new(py::object obs, py::object signal_policy, py::object corrections, py::object initial_guess,
                    py::object satellites, py::object met, py::object robust, py::object qzss_clock,
                    py::object troposphere_model) {
    // `obs` is required and type-checked even when a signal policy is given, although its contents
    // are read only to derive the defaults.
    const auto& file = rinex_obs_arg(obs, "obs");
    const auto policy =
        optional_class<veldrian_core::rinex_obs::SignalPolicy>(signal_policy, "signal_policy", "SignalPolicy");
    const auto switches = optional_class<spp::Corrections>(corrections, "corrections", "SppCorrections");
    const auto guess = arg_optional(initial_guess, [](py::handle h) { return four_numbers(h, "initial_guess"); });
    const auto tokens = arg_optional(satellites, [](py::handle h) { return arg_str_list(h, "satellites"); });
    const auto weather = optional_class<spp::SurfaceMet>(met, "met", "SppSurfaceMet");
    const auto reweighting = optional_class<spp::RobustConfig>(robust, "robust", "SppRobustConfig");
    const spp::QzssClock qzss = qzss_clock_arg(qzss_clock, "qzss_clock");
    const spp::TroposphereModel tropo = troposphere_model_arg(troposphere_model, "troposphere_model");

    pos::RinexSppOptions options;
    // The choice sets more than the policy. With one given, all other fields start from a
    // default-constructed `RinexSppOptions`; without one, the whole set derived from the file
    // becomes the base.
    if (policy) {
        options.signal_policy = *policy;
    } else {
        auto defaults = pos::default_options_for(file);
        if (!defaults) throw rinex_spp_error(defaults.error());
        options = std::move(*defaults);
    }
    // From here on, None keeps what the base holds and a given value replaces the whole field.
    if (switches) options.corrections = *switches;
    if (guess) options.initial_guess = *guess;
    // None and an empty list differ: None leaves the base's satellite selection untouched, while
    // an empty list calls `with_satellites` with an empty set.
    if (tokens) {
        std::set<GnssSatelliteId> set;
        // The set drops repeats and ignores the caller's order: ["G05", "G01", "G05"] leaves two
        // satellites, and the repr then shows satellites=2.
        for (const std::string& token : *tokens) set.insert(parse_satellite_token(token));
        // `options` is moved into the call, so the returned value has to be assigned back before
        // the object is used again.
        options = pos::with_satellites(std::move(options), std::move(set));
    }
    if (weather) options.met = *weather;
    if (reweighting) options.robust = *reweighting;
    // These two are assigned without a test because their arguments always carry a value, by
    // default Gps and Rtklib. They therefore override whatever the file defaults chose.
    options.qzss_clock = qzss;
    options.troposphere_model = tropo;
    return Options{std::move(options)};
}

py::list four_list(const std::array<double, 4>& v) {
    py::list out;
    for (double x : v) out.append(py::float_(x));
    return out;
}

}  // namespace

// The reference points at the file held by the Python object, so the caller must keep that object
// alive while using it. The lambda spells out its return type because a deduced one would drop the
// reference and copy the whole file.
const veldrian_core::rinex_obs::RinexObs& rinex_obs_arg(py::handle obj, const char* name) {
    return arg_convert(name, [&]() -> const veldrian_core::rinex_obs::RinexObs& {
        return value_from_py<veldrian_core::rinex_obs::RinexObs>(obj, "RinexObs");
    });
}

std::optional<pos::RinexSppOptions> rinex_spp_options_arg(py::handle obj, const char* name) {
    if (obj.is_none()) return std::nullopt;
    // Only the lookup works by reference; `.inner` is copied into the returned optional, so the
    // result may outlive the Python argument.
    return arg_convert(name, [&]() -> const Options& { return value_from_py<Options>(obj, "RinexSppOptions"); }).inner;
}

void add_rinex_spp_classes(py::module_& module) {
    auto options = add_class<Options>(
        module, "RinexSppOptions",
        "RinexSppOptions(obs, signal_policy=None, corrections=None, initial_guess=None, satellites=None, met=None, "
        "robust=None, qzss_clock=..., troposphere_model=...)\n--\n\n"
        "Options for assembling RINEX OBS epochs into SPP inputs.",
        py::is_final());
    // Default arguments are converted when the constructor is defined, so the two enum members
    // must be obtainable at this point of module setup. The string from `init_doc` is a temporary
    // that lives until the end of this statement, which is enough because pybind11 copies
    // docstrings.
    options.def(py::init(&options_new), py::arg("obs"), py::arg("signal_policy") = py::none(),
                py::arg("corrections") = py::none(), py::arg("initial_guess") = py::none(),
                py::arg("satellites") = py::none(), py::arg("met") = py::none(), py::arg("robust") = py::none(),
                py::arg("qzss_clock") = qzss_clock_member(spp::QzssClock::Gps),
                py::arg("troposphere_model") = troposphere_model_member(spp::TroposphereModel::Rtklib), init_doc(options).c_str());
    options.def_property_readonly("qzss_clock", [](const Options& o) { return qzss_clock_member(o.inner.qzss_clock); });
    options.def_property_readonly("troposphere_model",
                                  [](const Options& o) { return troposphere_model_member(o.inner.troposphere_model); });
    // The satellite count prints as 0 both when no selection is set and when the selection is
    // empty.
    options.def("__repr__", [](const Options& o) {
        return fmt::format("RinexSppOptions(satellites={}, qzss_clock={}, troposphere_model={})",
                           o.inner.satellites ? o.inner.satellites->size() : 0,
                           o.inner.qzss_clock == spp::QzssClock::Gps ? "Gps" : "Separate",
                           o.inner.troposphere_model == spp::TroposphereModel::Rtklib ? "Rtklib" : "SaastamoinenNiell");
    });

    using I = pos::RinexSppEpochInputs;
    auto inputs = add_class<I>(module, "RinexSppEpochInputs", "One assembled RINEX OBS epoch and its SPP input bundle.",
                               py::is_final());
    no_constructor(inputs);
    inputs.def_property_readonly("epoch_index", [](const I& e) { return e.epoch_index; },
                                 "Index in the source RINEX observation epoch list.");
    inputs.def_property_readonly("epoch", [](const I& e) { return e.epoch; },
                                 "Civil epoch exactly as it appears in the RINEX OBS file.");
    inputs.def_property_readonly("observation_count", [](const I& e) { return e.inputs.observations.size(); },
                                 "Number of pseudorange observations assembled for this epoch.");
    // This list, `observations` and `observation_count` all come from the same vector, so entry k
    // of one list belongs to entry k of the other.
    inputs.def_property_readonly(
        "satellites",
        [](const I& e) {
            py::list out;
            for (const auto& o : e.inputs.observations) out.append(py::str(o.satellite_id.token()));
            return out;
        },
        "Satellite tokens assembled for this epoch.");
    inputs.def_property_readonly(
        "observations",
        [](const I& e) {
            py::list out;
            for (const auto& o : e.inputs.observations) out.append(spp_observation_to_py(o));
            return out;
        },
        "Pseudorange observations assembled for this epoch.");
    inputs.def_property_readonly("t_rx_j2000_s", [](const I& e) { return e.inputs.t_rx_j2000_s; });
    inputs.def_property_readonly("t_rx_second_of_day_s", [](const I& e) { return e.inputs.t_rx_second_of_day_s; });
    inputs.def_property_readonly("day_of_year", [](const I& e) { return e.inputs.day_of_year; });
    inputs.def_property_readonly("qzss_clock", [](const I& e) { return qzss_clock_member(e.inputs.qzss_clock); });
    inputs.def_property_readonly("troposphere_model",
                                 [](const I& e) { return troposphere_model_member(e.inputs.troposphere_model); });
    // The exact form is worked out anew on each read. An epoch without one gives None instead of
    // raising, and the receive epoch is copied out because `exact` is a local.
    inputs.def_property_readonly("exact_receive_epoch", [](const I& e) -> py::object {
        const auto exact = pos::exact_solve_inputs(e);
        if (!exact) return py::none();
        return py::cast(exact->receive_epoch);
    });
    inputs.def_property_readonly("initial_guess", [](const I& e) { return four_list(e.inputs.initial_guess); });
    inputs.def("__repr__", [](const I& e) {
        return fmt::format("RinexSppEpochInputs(epoch_index={}, observations={})", e.epoch_index,
                           e.inputs.observations.size());
    });

    using S = pos::RinexSppEpochSolution;
    // The held result is either a solution or an error. So `solution` is None exactly when `error`
    // and `error_detail` are set, and `solved` tells which case applies without converting
    // anything.
    auto solution = add_class<S>(module, "RinexSppEpochSolution",
                                 "One RINEX OBS epoch paired with its SPP solve result.", py::is_final());
    no_constructor(solution);
    solution.def_property_readonly("epoch_index", [](const S& e) { return e.epoch_index; },
                                   "Index in the source RINEX observation epoch list.");
    solution.def_property_readonly("epoch", [](const S& e) { return e.epoch; },
                                   "Civil epoch exactly as it appears in the RINEX OBS file.");
    solution.def_property_readonly("solved", [](const S& e) { return e.result.has_value(); },
                                   "`True` when this epoch produced a receiver solution.");
    // The record is const here, so passing it by value copies the solution and leaves the epoch's
    // own result intact for later reads.
    solution.def_property_readonly(
        "solution",
        [](const S& e) -> py::object { return e.result ? spp_solution_to_py(*e.result) : py::object(py::none()); },
        "Receiver solution for this epoch, or `None` if the epoch did not solve.");
    solution.def_property_readonly(
        "error",
        [](const S& e) -> py::object {
            return e.result ? py::object(py::none()) : py::object(utf8_str(e.result.error().message()));
        },
        "Per-epoch solve error text, or `None` when the epoch solved.");
    solution.def_property_readonly(
        "error_detail",
        [](const S& e) -> py::object {
            // The test must come first, because `error()` may only be called on a result that
            // holds no value. The epoch's index goes into the dictionary so that a failure can be
            // traced to its epoch once separated from this object.
            if (e.result) return py::none();
            return policy_detail(e.result.error(), static_cast<std::uint64_t>(e.epoch_index), "");
        },
        "Owned typed detail for a failed solve, or `None` after a successful solve.");
    solution.def("__repr__", [](const S& e) {
        return fmt::format("RinexSppEpochSolution(epoch_index={}, solved={})", e.epoch_index,
                           e.result ? "true" : "false");
    });
}

}  // namespace veldrian::bind
