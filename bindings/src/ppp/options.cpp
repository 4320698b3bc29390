// The PPP option, state and configuration classes: each holds one core
// value and checks only Python types (the troposphere options also build
// their met value and VMF1 series); ranges are the solve's business.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <array>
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
#include "kit/value_class.hpp"
#include "ppp/classes.hpp"
#include "tropo/tropo.hpp"

namespace veldrian::bind::ppp_py {

namespace {

using Options = ppp::FloatSolveOptions;
using Weights = ppp::MeasurementWeights;
using Tropo = ppp::TroposphereOptions;
using State = ppp::FloatState;
using Ambiguity = ppp::FixedAmbiguityOptions;
using FloatConfig = ppp::FloatSolveConfig;
using FixedConfig = ppp::FixedSolveConfig;
using AutoInit = ppp::AutoInitOptions;

// Copies the numbers into a new list on each call, so a caller who edits the returned list does
// not touch the C++ value behind it.
py::list list_of(std::span<const double> values) {
    py::list out;
    for (double v : values) out.append(v);
    return out;
}

// None selects the fallback; anything else must be an instance of the named class, and a mismatch
// is reported under the argument name. The fallback is passed by value and is built at every call,
// even when it goes unused.
template <typename T>
T optional_value(py::handle obj, const char* name, const char* class_name, T fallback) {
    if (obj.is_none()) return fallback;
    return arg_convert(name, [&] { return value_from_py<T>(obj, class_name); });
}

// Both branches are wrapped as py::object because the conditional operator needs one common type.
// The test is for presence, so a stored 0.0 comes back as 0.0 and not as None.
py::object optional_to_py(const std::optional<double>& value) {
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// Keeps "not given" apart from zero: None becomes nullopt, while 0.0 becomes a real value of 0.0.
std::optional<double> optional_f64(py::handle obj, const char* name) {
    if (obj.is_none()) return std::nullopt;
    return arg_f64(obj, name);
}

// The troposphere default of a configuration: off, Niell, standard met.
Tropo disabled_tropo() {
    Tropo t;
    // Both flags are written out so that "off" does not depend on the core's defaults; the
    // remaining members keep those defaults.
    t.enabled = false;
    t.estimate_ztd = false;
    return t;
}

// Stands in when a configuration gets corrections=None. The clock relativity switch is turned off
// explicitly, so None must not be replaced by a default-constructed RangeCorrections without
// checking that member.
ppp::RangeCorrections no_corrections() {
    ppp::RangeCorrections c;
    c.sat_clock_relativity = false;
    return c;
}

// Factory behind the PppTroposphereOptions constructor. It works in three steps: convert all
// arguments, return early if the model is disabled, then build the VMF1 series and check the met
// values. Wrong types raise in every case, bad values only when the model is enabled.
Tropo make_tropo(py::object enabled_obj, py::object ztd_obj, py::object gradients_obj, py::object pressure_obj,
                 py::object temperature_obj, py::object humidity_obj, py::object samples_obj) {
    const bool enabled = arg_bool(enabled_obj, "enabled");
    const bool ztd = arg_bool(ztd_obj, "estimate_ztd");
    const bool gradients = arg_bool(gradients_obj, "estimate_tropo_gradients");
    const double pressure = arg_f64(pressure_obj, "pressure_hpa");
    const double temperature = arg_f64(temperature_obj, "temperature_k");
    const double humidity = arg_f64(humidity_obj, "relative_humidity");
    std::optional<std::vector<ppp::VmfSample>> samples;
    // Receives the length of the caller's sequence, which is judged further down on its own, apart
    // from the samples that were kept.
    std::size_t offered = 0;
    if (!samples_obj.is_none()) {
        samples = arg_list<ppp::VmfSample>(
            samples_obj, "vmf1_samples",
            [](py::handle item) {
                // Each sample is a sequence of exactly three numbers. The argument name is
                // repeated so that a bad sample is reported as a fault in vmf1_samples.
                const auto v = vec3_arg(item, "vmf1_samples");
                return ppp::VmfSample{v[0], v[1], v[2]};
            },
            ppp::VmfSiteSeries::kCapacity, &offered);
    }
    // With enabled=False the other arguments are dropped after their type check.
    // PppTroposphereOptions(enabled=False, estimate_ztd=True) reads back estimate_ztd as False,
    // and a pressure or sample series given along with it is not stored.
    if (!enabled) return disabled_tropo();
    Tropo t;
    t.enabled = true;
    t.estimate_ztd = ztd;
    t.estimate_tropo_gradients = gradients;
    // None skips this block and leaves vmf1_samples unset. An empty sequence is not None, so it
    // does reach the length check.
    if (samples) {
        // Tests offered and not samples->size(), because the conversion was given a capacity limit
        // and the message should be about what the caller passed. It has to come before make,
        // which sees only the converted samples.
        if (auto length = ppp::VmfSiteSeries::check_length(offered); !length) {
            throw PendingError(&value_error_class, length.error().display());
        }
        // The series checks its own samples and returns either a value or an error; the error text
        // is passed on unchanged as a ValueError. The finished series is moved into the options.
        auto series = ppp::VmfSiteSeries::make(*samples);
        if (!series) throw PendingError(&value_error_class, series.error().display());
        t.vmf1_samples = std::move(*series);
    }
    // Used purely as a check: the Met object is dropped and the three plain numbers are stored
    // below. Since it follows the series, a bad sample is reported before a bad pressure.
    auto met = veldrian_core::tropo::Met::make(pressure, temperature, humidity);
    if (!met) throw PendingError(&value_error_class, met.error().display());
    t.pressure_hpa = pressure;
    t.temperature_k = temperature;
    t.relative_humidity = humidity;
    return t;
}

// The members both configurations share, extracted in their argument order.
template <typename Config>
void read_models(Config& c, py::handle weights, py::handle tropo, py::handle options) {
    // None means default weights built by the core type. The same holds for options below, so
    // those defaults come from a different place than the py::arg defaults of
    // PppMeasurementWeights() and PppFloatOptions(); a change to one set does not reach the other.
    c.weights = optional_value<Weights>(weights, "weights", "PppMeasurementWeights", Weights{});
    // The fallback is the disabled model and not a default Tropo, so a configuration without tropo
    // gets no troposphere whatever the core type starts with.
    c.tropo = optional_value<Tropo>(tropo, "tropo", "PppTroposphereOptions", disabled_tropo());
    c.options = optional_value<Options>(options, "options", "PppFloatOptions", Options{});
}

// Kept apart from read_models because PppFloatConfig has residual_screen between the two groups.
// Calling the two halves around it makes errors come up in argument order for both configuration
// classes.
template <typename Config>
void read_rest(Config& c, py::handle cutoff, py::handle iono, py::handle corrections) {
    // None leaves the cutoff unset, which differs from a cutoff of 0.0 degrees.
    c.elevation_cutoff_deg = optional_f64(cutoff, "elevation_cutoff_deg");
    c.estimate_residual_ionosphere = arg_bool(iono, "estimate_residual_ionosphere");
    c.corrections = optional_value<ppp::RangeCorrections>(corrections, "corrections", "PppRangeCorrections",
                                                          no_corrections());
}

// Registers the read-only properties that both configuration classes have, so they cannot drift
// apart; only the corrections text differs. The lambdas return by value, so Python gets a copy of
// the weights, tropo, options or corrections and not a view into the configuration.
template <typename Config>
void add_shared_properties(py::class_<Config>& cls, const char* corrections_doc) {
    cls.def_property_readonly(
           "weights", [](const Config& c) { return c.weights; }, "Code and phase weights of the solve.")
        .def_property_readonly(
            "tropo", [](const Config& c) { return c.tropo; }, "Troposphere model and estimation options of the solve.")
        .def_property_readonly(
            "options", [](const Config& c) { return c.options; }, "Iteration cap and state tolerances of the solve.")
        .def_property_readonly(
            "corrections", [](const Config& c) { return c.corrections; }, corrections_doc)
        .def_property_readonly("elevation_cutoff_deg",
                               [](const Config& c) { return optional_to_py(c.elevation_cutoff_deg); })
        .def_property_readonly("estimate_residual_ionosphere",
                               [](const Config& c) { return c.estimate_residual_ionosphere; });
}

// The part before "--" is the signature line in the form CPython recognises in docstrings. It is
// plain text, so an argument added to or renamed in add_auto_init_options_class has to be changed
// here by hand too.
constexpr const char* kAutoInitDoc =
    "PppAutoInitOptions(spp_initial_guess=..., spp_troposphere=False, pressure_hpa=..., temperature_k=..., "
    "relative_humidity=..., initial_guess_position_m=None, initial_guess_clock_m=0.0)\n--\n\n"
    "SPP-seeded auto-initialization policy for the raw-epochs PPP drivers.\n\n"
    "With no explicit guess the driver seeds the static float state from a\n"
    "per-epoch single-point-positioning solve (ionosphere off, optional\n"
    "troposphere) using `spp_initial_guess` as the cold start. Supplying\n"
    "`initial_guess_position_m` skips the SPP/mean stages and uses that position\n"
    "(with `initial_guess_clock_m`, duplicated across epochs) directly.";

}  // namespace

// Supplies the options for C++ callers that have no Python object. The troposphere flag is set to
// match the False default of the Python constructor; the other members stay as the core type
// initialises them.
AutoInit default_auto_init_options() {
    AutoInit a;
    a.spp_troposphere = false;
    return a;
}

// Wraps a copy of the given options in a new Python object, so the argument need not outlive the
// call. PppFloatOptions must have been registered first, otherwise pybind11 cannot find the type
// and the cast raises.
py::object new_float_options(const Options& options) { return py::cast(options); }

// Registers the four classes that hold a starting state or one group of settings. PppFloatConfig
// and PppFixedConfig take the weights, troposphere and iteration options as arguments and return
// them from their properties, so their Python types need to exist before those are used.
void add_state_and_option_classes(py::module_& m) {
    auto state = add_class<State>(m, "PppFloatState",
                                  "PppFloatState(position_m, clocks_m, ambiguities_m, ztd_m=0.0, "
                                  "tropo_gradient_north_m=0.0, tropo_gradient_east_m=0.0, "
                                  "residual_ionosphere_m=None)\n--\n\nInitial PPP state.");
    state.def(py::init([](py::object position, py::object clocks, py::object ambiguities, py::object ztd,
                          py::object north, py::object east, py::object iono) {
                  State s;
                  s.position_m = vec3_arg(position, "position_m");
                  // No length is demanded, unlike position_m: a list of any size is stored. The
                  // float solve has its own error kind for a clock count that differs from the
                  // expected one.
                  s.clocks_m = arg_f64_list(clocks, "clocks_m");
                  s.ambiguities_m = ambiguity_map_arg(ambiguities, "ambiguities_m");
                  s.ztd_m = arg_f64(ztd, "ztd_m");
                  s.tropo_gradient_north_m = arg_f64(north, "tropo_gradient_north_m");
                  s.tropo_gradient_east_m = arg_f64(east, "tropo_gradient_east_m");
                  // None leaves the map as constructed. The property below goes through
                  // ambiguity_map_to_py and so returns a dict in either case, not None.
                  if (!iono.is_none()) s.residual_ionosphere_m = ambiguity_map_arg(iono, "residual_ionosphere_m");
                  return s;
              }),
              py::arg("position_m"), py::arg("clocks_m"), py::arg("ambiguities_m"), py::arg("ztd_m") = py::float_(0.0),
              py::arg("tropo_gradient_north_m") = py::float_(0.0), py::arg("tropo_gradient_east_m") = py::float_(0.0),
              py::arg("residual_ionosphere_m") = py::none(), init_doc(state).c_str());
    // The list and dict properties build new objects on each access. Writing state.clocks_m[0] =
    // 1.0 in Python changes a temporary list and leaves the state alone.
    state.def_property_readonly("position_m", [](const State& s) { return list_of(s.position_m); })
        .def_property_readonly("clocks_m", [](const State& s) { return list_of(s.clocks_m); })
        .def_property_readonly("ambiguities_m", [](const State& s) { return ambiguity_map_to_py(s.ambiguities_m); })
        .def_property_readonly("ztd_m", [](const State& s) { return s.ztd_m; })
        .def_property_readonly("tropo_gradient_north_m", [](const State& s) { return s.tropo_gradient_north_m; })
        .def_property_readonly("tropo_gradient_east_m", [](const State& s) { return s.tropo_gradient_east_m; })
        .def_property_readonly("residual_ionosphere_m",
                               [](const State& s) { return ambiguity_map_to_py(s.residual_ionosphere_m); });
    // Prints the position to three decimals but only the number of clocks, which keeps the text
    // short for a long series of epochs.
    state.def("__repr__", [](const State& s) {
        return fmt::format("PppFloatState(position_m=[{}, {}, {}], clocks={})", fixed(s.position_m[0], 3),
                           fixed(s.position_m[1], 3), fixed(s.position_m[2], 3), s.clocks_m.size());
    });

    auto weights = add_class<Weights>(m, "PppMeasurementWeights",
                                      "PppMeasurementWeights(code=1.0, phase=100.0, elevation_weighting=False)\n--\n\n"
                                      "PPP measurement weights.");
    weights.def(py::init([](py::object code, py::object phase, py::object elevation) {
                    // Braced initialisation does two jobs: the values fill the members in
                    // declaration order, so that order matters here, and the language evaluates
                    // them left to right, so a bad code is reported before a bad phase.
                    return Weights{arg_f64(code, "code"), arg_f64(phase, "phase"),
                                   arg_bool(elevation, "elevation_weighting")};
                }),
                py::arg("code") = py::float_(1.0), py::arg("phase") = py::float_(100.0),
                py::arg("elevation_weighting") = py::bool_(false), init_doc(weights).c_str());
    weights.def_property_readonly("code", [](const Weights& w) { return w.code; })
        .def_property_readonly("phase", [](const Weights& w) { return w.phase; })
        .def_property_readonly("elevation_weighting", [](const Weights& w) { return w.elevation_weighting; });
    weights.def("__repr__", [](const Weights& w) {
        return fmt::format("PppMeasurementWeights(code={}, phase={}, elevation_weighting={})", fixed(w.code, 3),
                           fixed(w.phase, 3), plain(w.elevation_weighting));
    });

    auto tropo = add_class<Tropo>(m, "PppTroposphereOptions",
                                  "PppTroposphereOptions(enabled=False, estimate_ztd=False, "
                                  "estimate_tropo_gradients=False, pressure_hpa=..., temperature_k=..., "
                                  "relative_humidity=..., vmf1_samples=None)\n--\n\nPPP troposphere controls.");
    // The factory is given directly, so its parameter order must match the py::arg list. The met
    // defaults appear here as numbers while the docstring shows "...", and they are checked like a
    // caller's values once enabled is True.
    tropo.def(py::init(&make_tropo), py::arg("enabled") = py::bool_(false), py::arg("estimate_ztd") = py::bool_(false),
              py::arg("estimate_tropo_gradients") = py::bool_(false), py::arg("pressure_hpa") = py::float_(1013.25),
              py::arg("temperature_k") = py::float_(288.15), py::arg("relative_humidity") = py::float_(0.5),
              py::arg("vmf1_samples") = py::none(), init_doc(tropo).c_str());
    // The VMF1 samples have no property of their own; mapping is what tells Python which mapping
    // function is in effect. After construction with enabled=False these getters show the disabled
    // defaults, not the arguments.
    tropo.def_property_readonly("enabled", [](const Tropo& t) { return t.enabled; })
        .def_property_readonly("estimate_ztd", [](const Tropo& t) { return t.estimate_ztd; })
        .def_property_readonly("estimate_tropo_gradients", [](const Tropo& t) { return t.estimate_tropo_gradients; })
        .def_property_readonly("pressure_hpa", [](const Tropo& t) { return t.pressure_hpa; })
        .def_property_readonly("temperature_k", [](const Tropo& t) { return t.temperature_k; })
        .def_property_readonly("relative_humidity", [](const Tropo& t) { return t.relative_humidity; })
        .def_property_readonly(
            "mapping", [](const Tropo& t) { return std::string(t.mapping_name()); },
            "The tropospheric mapping function in effect: `\"niell\"` or `\"vmf1\"`.");
    tropo.def("__repr__", [](const Tropo& t) {
        return fmt::format("PppTroposphereOptions(enabled={}, estimate_ztd={}, mapping={})", plain(t.enabled),
                           plain(t.estimate_ztd), debug_text(t.mapping_name()));
    });

    auto options = add_class<Options>(m, "PppFloatOptions",
                                      "PppFloatOptions(max_iterations=..., position_tolerance_m=..., "
                                      "clock_tolerance_m=..., ambiguity_tolerance_m=..., ztd_tolerance_m=...)\n--\n\n"
                                      "Iteration and convergence controls for PPP.");
    options.def(py::init([](py::object iterations, py::object position, py::object clock, py::object ambiguity,
                            py::object ztd) {
                    // The five values are matched to members by position and evaluated left to
                    // right. Four of them are doubles, so swapping two tolerances would still
                    // compile and go unnoticed.
                    return Options{arg_u64(iterations, "max_iterations"), arg_f64(position, "position_tolerance_m"),
                                   arg_f64(clock, "clock_tolerance_m"), arg_f64(ambiguity, "ambiguity_tolerance_m"),
                                   arg_f64(ztd, "ztd_tolerance_m")};
                }),
                py::arg("max_iterations") = py::int_(8), py::arg("position_tolerance_m") = py::float_(1e-4),
                py::arg("clock_tolerance_m") = py::float_(1e-4), py::arg("ambiguity_tolerance_m") = py::float_(1e-4),
                py::arg("ztd_tolerance_m") = py::float_(1e-4), init_doc(options).c_str());
    options.def_property_readonly("max_iterations", [](const Options& o) { return o.max_iterations; })
        .def_property_readonly("position_tolerance_m", [](const Options& o) { return o.position_tolerance_m; })
        .def_property_readonly("clock_tolerance_m", [](const Options& o) { return o.clock_tolerance_m; })
        .def_property_readonly("ambiguity_tolerance_m", [](const Options& o) { return o.ambiguity_tolerance_m; })
        .def_property_readonly("ztd_tolerance_m", [](const Options& o) { return o.ztd_tolerance_m; });
    // The tolerance is printed with an exponent because three fixed decimals would turn the
    // default 1e-4 into 0.000.
    options.def("__repr__", [](const Options& o) {
        return fmt::format("PppFloatOptions(max_iterations={}, position_tolerance_m={})", o.max_iterations,
                           exponent(o.position_tolerance_m, 3));
    });
}

// Registers the two complete configurations and, between them, the ambiguity options that only the
// fixed one holds. Both constructors use read_models and read_rest, and both classes get their
// common properties from add_shared_properties.
void add_config_classes(py::module_& m) {
    auto flt = add_class<FloatConfig>(m, "PppFloatConfig",
                                      "PppFloatConfig(weights=None, tropo=None, options=None, residual_screen=False, "
                                      "elevation_cutoff_deg=None, estimate_residual_ionosphere=False, "
                                      "corrections=None)\n--\n\nComplete typed configuration for a PPP float solve.");
    flt.def(py::init([](py::object weights, py::object tropo, py::object options, py::object screen,
                        py::object cutoff, py::object iono, py::object corrections) {
                FloatConfig c;
                // These three steps follow the argument order, with residual_screen between the
                // shared groups. Every conversion happens on the local c, so a failure part way
                // leaves no half-filled object behind.
                read_models(c, weights, tropo, options);
                c.residual_screen = arg_bool(screen, "residual_screen");
                read_rest(c, cutoff, iono, corrections);
                return c;
            }),
            py::arg("weights") = py::none(), py::arg("tropo") = py::none(), py::arg("options") = py::none(),
            py::arg("residual_screen") = py::bool_(false), py::arg("elevation_cutoff_deg") = py::none(),
            py::arg("estimate_residual_ionosphere") = py::bool_(false), py::arg("corrections") = py::none(),
            init_doc(flt).c_str());
    add_shared_properties(flt, "Range corrections applied during the float solve.");
    // Specific to the float configuration; the fixed one has no such argument, which is why it is
    // not among the shared properties.
    flt.def_property_readonly("residual_screen", [](const FloatConfig& c) { return c.residual_screen; });
    // The iteration cap comes from the nested options, so with options=None it shows the core
    // default.
    flt.def("__repr__", [](const FloatConfig& c) {
        return fmt::format("PppFloatConfig(residual_screen={}, max_iterations={})", plain(c.residual_screen),
                           c.options.max_iterations);
    });

    auto ambiguity = add_class<Ambiguity>(m, "PppFixedAmbiguityOptions",
                                          "PppFixedAmbiguityOptions(wavelengths_m, offsets_m, ratio_threshold=...)\n--\n\n"
                                          "Integer ambiguity controls for PPP fixed solving.");
    ambiguity.def(py::init([](py::object wavelengths, py::object offsets, py::object ratio) {
                      Ambiguity a;
                      // The two maps are converted separately and their keys are not compared. An
                      // ambiguity that appears in only one is accepted here; the fixed solve has
                      // separate error kinds for a missing wavelength and a missing offset, each
                      // naming the ambiguity.
                      a.wavelengths_m = ambiguity_map_arg(wavelengths, "wavelengths_m");
                      a.offsets_m = ambiguity_map_arg(offsets, "offsets_m");
                      a.ratio_threshold = arg_f64(ratio, "ratio_threshold");
                      return a;
                  }),
                  py::arg("wavelengths_m"), py::arg("offsets_m"), py::arg("ratio_threshold") = py::float_(3.0),
                  init_doc(ambiguity).c_str());
    ambiguity.def_property_readonly("wavelengths_m", [](const Ambiguity& a) { return ambiguity_map_to_py(a.wavelengths_m); })
        .def_property_readonly("offsets_m", [](const Ambiguity& a) { return ambiguity_map_to_py(a.offsets_m); })
        .def_property_readonly("ratio_threshold", [](const Ambiguity& a) { return a.ratio_threshold; });
    // The count shown is the size of the wavelength map; the offsets do not enter into it.
    ambiguity.def("__repr__", [](const Ambiguity& a) {
        return fmt::format("PppFixedAmbiguityOptions(ambiguities={}, ratio_threshold={})", a.wavelengths_m.size(),
                           fixed(a.ratio_threshold, 3));
    });

    // A local variable called fixed would hide the formatting helper fixed() used in this
    // function.
    auto fixed_cls = add_class<FixedConfig>(m, "PppFixedConfig",
                                            "PppFixedConfig(ambiguity, weights=None, tropo=None, options=None, "
                                            "elevation_cutoff_deg=None, estimate_residual_ionosphere=False, "
                                            "corrections=None)\n--\n\nComplete typed configuration for a PPP fixed solve.");
    fixed_cls.def(py::init([](py::object amb, py::object weights, py::object tropo, py::object options,
                              py::object cutoff, py::object iono, py::object corrections) {
                      FixedConfig c;
                      // Required, so it goes straight to value_from_py without the None fallback
                      // of optional_value. It is read first because it is the first argument.
                      c.ambiguity = arg_convert("ambiguity", [&] { return value_from_py<Ambiguity>(amb, "PppFixedAmbiguityOptions"); });
                      // No statement stands between the two shared halves here, as this class has
                      // no residual_screen.
                      read_models(c, weights, tropo, options);
                      read_rest(c, cutoff, iono, corrections);
                      return c;
                  }),
                  py::arg("ambiguity"), py::arg("weights") = py::none(), py::arg("tropo") = py::none(),
                  py::arg("options") = py::none(), py::arg("elevation_cutoff_deg") = py::none(),
                  py::arg("estimate_residual_ionosphere") = py::bool_(false), py::arg("corrections") = py::none(),
                  init_doc(fixed_cls).c_str());
    add_shared_properties(fixed_cls, "Range corrections applied during the fixed solve.");
    fixed_cls.def_property_readonly(
        "ambiguity", [](const FixedConfig& c) { return c.ambiguity; }, "Integer ambiguity resolution options of the solve.");
    fixed_cls.def("__repr__", [](const FixedConfig& c) {
        // Goes through the nested ambiguity options and counts wavelengths, so the number agrees
        // with the one in their own repr.
        return fmt::format("PppFixedConfig(ambiguities={}, max_iterations={})", c.ambiguity.wavelengths_m.size(),
                           c.options.max_iterations);
    });
}

// Registers the options that choose how an automatic start is made: a cold-start guess for the
// single-point solve, or a position that replaces that stage.
void add_auto_init_options_class(py::module_& m) {
    auto cls = add_class<AutoInit>(m, "PppAutoInitOptions", kAutoInitDoc);
    cls.def(py::init([](py::object guess, py::object tropo, py::object pressure, py::object temperature,
                        py::object humidity, py::object position, py::object clock) {
                AutoInit a;
                // The length test sits inside arg_convert, so a wrong count is reported under
                // spp_initial_guess just as a wrong element type is. Three numbers give "expected
                // 4 numbers, got 3".
                const std::vector<double> g = arg_convert("spp_initial_guess", [&] {
                    std::vector<double> v = arg_f64_list(guess, "spp_initial_guess");
                    if (v.size() != 4) throw py::type_error(fmt::format("expected 4 numbers, got {}", v.size()));
                    return v;
                });
                // std::copy does not look at the size of its target, so this line relies on the
                // count of exactly 4 enforced above.
                std::copy(g.begin(), g.end(), a.spp_initial_guess.begin());
                a.spp_troposphere = arg_bool(tropo, "spp_troposphere");
                a.pressure_hpa = arg_f64(pressure, "pressure_hpa");
                a.temperature_k = arg_f64(temperature, "temperature_k");
                a.relative_humidity = arg_f64(humidity, "relative_humidity");
                // Presence is what counts: (0.0, 0.0, 0.0) is an explicit guess and sets the
                // member, while None leaves it empty. The driver's choice between the two ways to
                // start, as the class docstring describes it, rests on this.
                if (!position.is_none()) a.initial_guess_position_m = vec3_arg(position, "initial_guess_position_m");
                // Converted whether or not a position was given, so a wrong type raises even when
                // the position is None.
                a.initial_guess_clock_m = arg_f64(clock, "initial_guess_clock_m");
                return a;
            }),
            py::arg("spp_initial_guess") = py::make_tuple(0.0, 0.0, 0.0, 0.0),
            py::arg("spp_troposphere") = py::bool_(false), py::arg("pressure_hpa") = py::float_(1013.25),
            py::arg("temperature_k") = py::float_(288.15), py::arg("relative_humidity") = py::float_(0.5),
            py::arg("initial_guess_position_m") = py::none(), py::arg("initial_guess_clock_m") = py::float_(0.0),
            init_doc(cls).c_str());
    // Comes back as a new list even though the constructor's default is a tuple, so comparing it
    // with a tuple in Python gives False. The pressure, temperature and humidity have no property
    // here.
    cls.def_property_readonly("spp_initial_guess", [](const AutoInit& a) { return list_of(a.spp_initial_guess); })
        .def_property_readonly("spp_troposphere", [](const AutoInit& a) { return a.spp_troposphere; })
        .def_property_readonly("initial_guess_position_m",
                               [](const AutoInit& a) -> py::object {
                                   // Returns None for an absent guess and a new three-element list
                                   // otherwise, so Python can tell an unset position from one at
                                   // the origin.
                                   if (!a.initial_guess_position_m) return py::none();
                                   return list_of(*a.initial_guess_position_m);
                               })
        .def_property_readonly("initial_guess_clock_m", [](const AutoInit& a) { return a.initial_guess_clock_m; });
    // Shows only whether a position was given, not its coordinates.
    cls.def("__repr__", [](const AutoInit& a) {
        return fmt::format("PppAutoInitOptions(spp_troposphere={}, has_initial_guess={})", plain(a.spp_troposphere),
                           plain(a.initial_guess_position_m.has_value()));
    });
}

}  // namespace veldrian::bind::ppp_py
