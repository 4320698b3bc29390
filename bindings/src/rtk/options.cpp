// The RTK measurement model and the solver option classes.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kit/args.hpp"
#include "kit/enum_class.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/value_class.hpp"
#include "rtk/enums.hpp"
#include "rtk_filter/fixed.hpp"
#include "rtk/options.hpp"

namespace veldrian::bind::rtk {

namespace {

namespace model = veldrian_core::rtk_filter::model;
using FloatOptions = veldrian_core::rtk_filter::float_baseline::RtkFloatOptions;
using FixedOptions = veldrian_core::rtk_filter::fixed::RtkFixedOptions;
using ResidualOptions = veldrian_core::rtk_filter::fixed::RtkResidualValidationOptions;
using Model = model::RtkMeasurementModel;

// Used for both the position and the ambiguity tolerance, in metres. These constants feed the
// constructor defaults as well as validated_fixed_opts_from_py, so passing None there and calling
// a constructor without arguments give the same numbers.
constexpr double kTol = 1.0e-4;
constexpr std::uint64_t kMaxIterations = 10;
constexpr double kRatio = 3.0;
constexpr std::uint64_t kPartialMin = 4;
// Read from the core struct at compile time, so this default follows the core and the other
// constants here don't. It requires FixedOptions to remain usable in a constant expression.
constexpr bool kPartial = FixedOptions{}.partial_ambiguity_resolution;

// Accepts either a member of the Python enum or a string. The enum test comes first, because
// arg_str is meant for text. Member value 1 stands for rtklib, the same number the `stochastic`
// getter hands back.
bool read_rtklib(py::handle stochastic) {
    if (enum_is_instance(stochastic_model_type(), stochastic)) return enum_value(stochastic) == 1;
    const std::string text = arg_str(stochastic, "stochastic");
    // The comparison is exact: "rtklib" is accepted, while "RTKLIB" or " rtklib" ends in the
    // ValueError below, which quotes the text received.
    if (text == "simple") return false;
    if (text == "rtklib") return true;
    throw py::value_error(
        fmt::format("unknown stochastic model {}; expected \"simple\" or \"rtklib\"", debug_text(text)));
}

// Both simple variants are labelled "simple", so the label doesn't tell whether elevation
// weighting was requested. The view refers to string literals and therefore can't dangle.
std::string_view label(const Model& m) { return m.stochastic == model::StochasticModel::Rtklib ? "rtklib" : "simple"; }

}  // namespace

// Differs from what RtkMeasurementModel assumes when `stochastic` is omitted: this model is
// Rtklib, the constructor's default is simple. The fields are filled by position, so reordering
// the struct would change what the numbers set.
Model default_measurement_model() { return Model{0.3, 0.003, model::StochasticModel::Rtklib, true}; }

// For callers whose model argument may be None. It returns a copy, so the result doesn't depend on
// the Python object.
Model model_from_optional(py::handle model) {
    if (model.is_none()) return default_measurement_model();
    // A wrong type is the TypeError callers relabel with the argument name,
    // not the RuntimeError of a failed cast.
    return value_from_py<Model>(model, "RtkMeasurementModel");
}

// Resolves three optional arguments independently, so any mix of None and given objects works.
// fixed_options_arg in inputs.cpp calls it with None three times just to obtain the fixed
// defaults, so a change here reaches RtkFixedConfig and solve_moving_baseline too.
ValidatedFixedOptions validated_fixed_opts_from_py(py::handle float_options, py::handle fixed_options,
                                                   py::handle residual_options) {
    ValidatedFixedOptions out;
    // The braces fill the struct by position: position tolerance, ambiguity tolerance, iteration
    // limit. The two tolerances have the same type, so swapping them would compile without
    // complaint.
    out.float_options = float_options.is_none() ? FloatOptions{kTol, kTol, kMaxIterations}
                                                : py::cast<FloatOptions>(float_options);
    // Continues the same positional order with the ratio threshold, the partial-fixing switch and
    // the smallest partial subset, giving 1e-4, 1e-4, 10, 3.0, the core's switch and 4.
    out.fixed_options = fixed_options.is_none() ? FixedOptions{kTol, kTol, kMaxIterations, kRatio, kPartial, kPartialMin}
                                                : py::cast<FixedOptions>(fixed_options);
    // The same starting state that the Python constructor begins from before it applies its
    // arguments.
    out.residual_validation =
        residual_options.is_none() ? ResidualOptions{} : py::cast<ResidualOptions>(residual_options);
    return out;
}

void register_options(py::module_& m) {
    auto measurement = add_class<Model>(m, "RtkMeasurementModel",
                                  "RtkMeasurementModel(code_sigma_m, phase_sigma_m, sagnac=True, stochastic=..., "
                                  "elevation_weighting=False)\n--\n\nRTK measurement weighting and correction model.");
    // The two sigmas have no default, so pybind11 itself rejects a call without them. The other
    // arguments are converted in the body, which lets `stochastic` be an enum member or a string.
    measurement.def(py::init([](py::object code, py::object phase, py::object sagnac, py::object stochastic,
                                py::object elevation) {
                        Model out;
                        out.code_sigma_m = arg_f64(code, "code_sigma_m");
                        out.phase_sigma_m = arg_f64(phase, "phase_sigma_m");
                        out.sagnac = arg_bool(sagnac, "sagnac");
                        const bool rtklib = read_rtklib(stochastic);
                        // Read before the choice below and not inside it, so a value of the wrong
                        // type is reported even when the rtklib model makes the flag irrelevant.
                        const bool weighted = arg_bool(elevation, "elevation_weighting");
                        // Two Python arguments become one core enumerator, and rtklib takes
                        // precedence. "simple" with True gives SimpleElevationWeighted, "simple"
                        // with False gives Simple, and "rtklib" gives Rtklib with either flag.
                        out.stochastic = rtklib     ? model::StochasticModel::Rtklib
                                         : weighted ? model::StochasticModel::SimpleElevationWeighted
                                                    : model::StochasticModel::Simple;
                        return out;
                    }),
                    py::arg("code_sigma_m"), py::arg("phase_sigma_m"), py::arg("sagnac") = py::bool_(true),
                    py::arg("stochastic") = enum_member(stochastic_model_type(), 0),
                    py::arg("elevation_weighting") = py::bool_(false), init_doc(measurement).c_str());
    measurement.def_property_readonly(
        "code_sigma_m", [](const Model& x) { return x.code_sigma_m; }, "Undifferenced code sigma, metres.");
    measurement.def_property_readonly(
        "phase_sigma_m", [](const Model& x) { return x.phase_sigma_m; }, "Undifferenced carrier sigma, metres.");
    measurement.def_property_readonly(
        "sagnac", [](const Model& x) { return x.sagnac; }, "Whether the Sagnac correction is applied.");
    measurement.def_property_readonly(
        "stochastic",
        [](const Model& x) {
            // Folds three core values into two Python members: Rtklib is 1, and both simple
            // variants are 0. The difference between those two is visible through
            // `elevation_weighting`.
            return enum_new_instance(stochastic_model_type(), x.stochastic == model::StochasticModel::Rtklib ? 1 : 0);
        },
        "The stochastic weighting model.");
    measurement.def_property_readonly(
        "elevation_weighting",
        [](const Model& x) { return x.stochastic == model::StochasticModel::SimpleElevationWeighted; },
        "Whether elevation weighting was asked for. Simple weighting grows as 1 / sin(elevation) below the zenith "
        "either way: constant weights would let a low satellite bias the float.");
    // The phase sigma gets 5 digits where the code sigma gets 3, since carrier noise is in the
    // millimetre range: 0.0025 m would lose its last digit at 3. Neither `sagnac` nor the
    // elevation flag is shown, so models that differ in those can print alike.
    measurement.def("__repr__", [](const Model& x) {
        return fmt::format("RtkMeasurementModel(code_sigma_m={}, phase_sigma_m={}, stochastic=\"{}\")",
                           fixed(x.code_sigma_m, 3), fixed(x.phase_sigma_m, 5), label(x));
    });

    auto float_options = add_class<FloatOptions>(m, "RtkFloatOptions",
        "RtkFloatOptions(position_tol_m=..., ambiguity_tol_m=..., max_iterations=...)\n--\n\n"
        "Iteration controls for an RTK float solve.");
    // The fields are assigned by name, so this constructor doesn't depend on the member order of
    // the struct, unlike the brace lists in validated_fixed_opts_from_py.
    float_options.def(py::init([](py::object position, py::object ambiguity, py::object iterations) {
                          FloatOptions out;
                          out.position_tol_m = arg_f64(position, "position_tol_m");
                          out.ambiguity_tol_m = arg_f64(ambiguity, "ambiguity_tol_m");
                          out.max_iterations = arg_u64(iterations, "max_iterations");
                          return out;
                      }),
                      py::arg("position_tol_m") = py::float_(kTol), py::arg("ambiguity_tol_m") = py::float_(kTol),
                      py::arg("max_iterations") = py::int_(kMaxIterations), init_doc(float_options).c_str());
    float_options.def_property_readonly(
        "position_tol_m", [](const FloatOptions& x) { return x.position_tol_m; }, "Baseline step tolerance, metres.");
    float_options.def_property_readonly(
        "ambiguity_tol_m", [](const FloatOptions& x) { return x.ambiguity_tol_m; },
        "Ambiguity step tolerance, metres.");
    float_options.def_property_readonly(
        "max_iterations", [](const FloatOptions& x) { return x.max_iterations; }, "Iteration limit.");
    // Tolerances are printed in exponent form because the default of 1e-4 would come out as 0.000
    // with three fixed decimals.
    float_options.def("__repr__", [](const FloatOptions& x) {
        return fmt::format("RtkFloatOptions(position_tol_m={}, ambiguity_tol_m={}, max_iterations={})",
                           exponent(x.position_tol_m, 3), exponent(x.ambiguity_tol_m, 3), x.max_iterations);
    });

    auto fixed_options = add_class<FixedOptions>(m, "RtkFixedOptions",
        "RtkFixedOptions(position_tol_m=..., ambiguity_tol_m=..., max_iterations=..., ratio_threshold=..., "
        "partial_ambiguity_resolution=True, partial_min_ambiguities=...)\n--\n\n"
        "Iteration and integer-search controls for RTK fixed solving.");
    // Its first three arguments match RtkFloatOptions in name and default, but the two objects are
    // separate: tightening the float tolerances leaves those of the fixed solve as they were.
    fixed_options.def(py::init([](py::object position, py::object ambiguity, py::object iterations, py::object ratio,
                                  py::object partial, py::object partial_min) {
                          FixedOptions out;
                          out.position_tol_m = arg_f64(position, "position_tol_m");
                          out.ambiguity_tol_m = arg_f64(ambiguity, "ambiguity_tol_m");
                          out.max_iterations = arg_u64(iterations, "max_iterations");
                          out.ratio_threshold = arg_f64(ratio, "ratio_threshold");
                          out.partial_ambiguity_resolution = arg_bool(partial, "partial_ambiguity_resolution");
                          // Stored whatever `partial_ambiguity_resolution` is; the constructor
                          // doesn't relate the two settings to each other.
                          out.partial_min_ambiguities = arg_u64(partial_min, "partial_min_ambiguities");
                          return out;
                      }),
                      py::arg("position_tol_m") = py::float_(kTol), py::arg("ambiguity_tol_m") = py::float_(kTol),
                      py::arg("max_iterations") = py::int_(kMaxIterations),
                      py::arg("ratio_threshold") = py::float_(kRatio),
                      py::arg("partial_ambiguity_resolution") = py::bool_(kPartial),
                      py::arg("partial_min_ambiguities") = py::int_(kPartialMin), init_doc(fixed_options).c_str());
    fixed_options.def_property_readonly(
        "position_tol_m", [](const FixedOptions& x) { return x.position_tol_m; }, "Baseline step tolerance, metres.");
    fixed_options.def_property_readonly(
        "ambiguity_tol_m", [](const FixedOptions& x) { return x.ambiguity_tol_m; },
        "Ambiguity step tolerance, metres.");
    fixed_options.def_property_readonly(
        "max_iterations", [](const FixedOptions& x) { return x.max_iterations; }, "Iteration limit.");
    fixed_options.def_property_readonly(
        "ratio_threshold", [](const FixedOptions& x) { return x.ratio_threshold; },
        "Ratio-test threshold of the integer search.");
    fixed_options.def_property_readonly(
        "partial_ambiguity_resolution", [](const FixedOptions& x) { return x.partial_ambiguity_resolution; },
        "Whether partial ambiguity fixing is allowed.");
    fixed_options.def_property_readonly(
        "partial_min_ambiguities", [](const FixedOptions& x) { return x.partial_min_ambiguities; },
        "Smallest subset partial fixing may accept.");
    // Prints the ratio threshold and the partial switch alone; tolerances, iteration limit and
    // smallest subset have to be read from the properties.
    fixed_options.def("__repr__", [](const FixedOptions& x) {
        return fmt::format("RtkFixedOptions(ratio_threshold={}, partial_ambiguity_resolution={})",
                           fixed(x.ratio_threshold, 3), plain(x.partial_ambiguity_resolution));
    });

    auto residual = add_class<ResidualOptions>(m, "RtkResidualValidationOptions",
                                         "RtkResidualValidationOptions(threshold_sigma=None, max_exclusions=0)\n--\n\n"
                                         "Residual validation controls for RTK fixed solving. A residual still "
                                         "above the threshold once the exclusions are spent leaves the float "
                                         "solution as the answer, NOT_FIXED, with the screen's reason in "
                                         "`integer_rejection`.");
    residual.def(py::init([](py::object threshold, py::object exclusions) {
                     ResidualOptions out;
                     // None leaves the optional as the struct initialises it, whereas a number,
                     // 0.0 included, is stored as a threshold. Converting without this test would
                     // hand None to arg_f64.
                     if (!threshold.is_none()) out.threshold_sigma = arg_f64(threshold, "threshold_sigma");
                     // Kept even when no threshold is given, so an exclusion count can be present
                     // on options that have no threshold to apply it with.
                     out.max_exclusions = arg_u64(exclusions, "max_exclusions");
                     return out;
                 }),
                 py::arg("threshold_sigma") = py::none(), py::arg("max_exclusions") = py::int_(0),
                 init_doc(residual).c_str());
    residual.def_property_readonly(
        "threshold_sigma",
        [](const ResidualOptions& x) -> py::object {
            // Tests presence, not value, so a threshold of 0.0 is returned as a float and not as
            // None.
            return x.threshold_sigma ? py::object(py::float_(*x.threshold_sigma)) : py::object(py::none());
        },
        "Normalised-residual threshold, or None for no validation.");
    residual.def_property_readonly(
        "max_exclusions", [](const ResidualOptions& x) { return x.max_exclusions; },
        "How many observations validation may exclude.");
    residual.def("__repr__", [](const ResidualOptions& x) {
        // The threshold goes through debug_optional because it may be absent; the formatter lambda
        // is for the case where a number is stored.
        return fmt::format("RtkResidualValidationOptions(threshold_sigma={}, max_exclusions={})",
                           debug_optional(x.threshold_sigma, [](double v) { return debug_float(v); }),
                           x.max_exclusions);
    });
}

}  // namespace veldrian::bind::rtk
