// The static RTK arc: its configuration, solution and solve.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <utility>

#include "geometry/geometry_quality.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "rtk/arc.hpp"
#include "rtk/baseline_answer.hpp"
#include "rtk/spelling.hpp"
#include "rtk/options.hpp"
#include "rtk/error_detail_arc.hpp"

namespace veldrian::bind::rtk {

namespace {

using StaticConfig = core_arc::RtkStaticArcConfig;
using FloatOptions = veldrian_core::rtk_filter::float_baseline::RtkFloatOptions;
using FixedOptions = veldrian_core::rtk_filter::fixed::RtkFixedOptions;
using ResidualOptions = veldrian_core::rtk_filter::fixed::RtkResidualValidationOptions;

// The `--` line is CPython's marker between a text signature and the doc body. The defaults
// written here are plain text, so they must be kept in step with the `py::arg` defaults given at
// registration.
constexpr const char* kConfigDoc =
    "RtkStaticArcConfig(arc, float_options=None, fixed_options=None, residual_options=None)\n--\n\n"
    "Complete typed configuration for a static RTK arc solve.";

// The static solution with the carriers a RINEX arc builder left out (None
// for an arc given directly).
struct StaticSolution {
    core_arc::RtkStaticArcSolution solution;
    // Holding a Python object means that copying or destroying a StaticSolution changes a
    // reference count, so both need the interpreter lock. A direct solve leaves the default None
    // in place.
    py::object unresolved_carriers = py::none();
};

// Runs the conversion only for its failure and discards the value, so an object of the wrong type
// is refused under its own argument name. None means "not given" and passes.
template <typename T>
void check_option(py::handle obj, const char* name, const char* class_name) {
    if (!obj.is_none()) arg_convert(name, [&] { value_from_py<T>(obj, class_name); });
}

// Arguments are checked in signature order: when both are unusable, the failure raised is the one
// for `epochs`.
py::object solve_static_rtk_arc(py::object epochs, py::object config) {
    require_argument(epochs, "epochs");
    auto arc_epochs = arc_epochs_arg(epochs, "epochs");
    require_argument(config, "config");
    // `auto` drops the reference that the lambda returns, so `c` is a local copy. The solve works
    // on that copy, not on the storage inside the Python config object.
    auto c = arg_convert("config", [&]() -> const StaticConfig& {
        return value_from_py<StaticConfig>(config, "RtkStaticArcConfig");
    });
    // The inner `epochs` is the converted C++ arc and hides the Python argument of the same name.
    // The spelling step has to come first, because it works on the same epochs and reference that
    // the solver then reads. The lambda uses C++ values only and touches no Python object.
    auto solved = solve_arc_epochs(std::move(arc_epochs), [&](auto& epochs) {
        one_spelling_per_satellite(epochs, c.arc.reference);
        return core_arc::solve_static_rtk_arc(epochs, c);
    });
    // The error must be tested before the dereference below, which moves the solution out of
    // `solved`.
    if (!solved) throw rtk_static_arc_error(std::move(solved.error()));
    return py::cast(StaticSolution{std::move(*solved)});
}

}  // namespace

// Outside the unnamed namespace because StaticSolution is private to this file: other code obtains
// the Python object through this function, passing the carriers that a direct solve leaves as
// None.
py::object static_solution_to_py(core_arc::RtkStaticArcSolution solution, py::object unresolved_carriers) {
    return py::cast(StaticSolution{std::move(solution), std::move(unresolved_carriers)});
}

void register_arc_static(py::module_& m) {
    auto config = add_class<StaticConfig>(m, "RtkStaticArcConfig", kConfigDoc);
    // The parameters are plain `py::object`, so pybind11 accepts whatever is passed and the type
    // checks happen in the body, under the argument names used there.
    config.def(py::init([](py::object arc, py::object float_options, py::object fixed_options,
                           py::object residual_options) {
                   require_argument(arc, "arc");
                   StaticConfig out;
                   out.arc = arg_convert("arc", [&] {
                       return value_from_py<core_arc::RtkArcConfig>(arc, "RtkArcConfig");
                   });
                   // These three checks come before the joint conversion, which receives the raw
                   // objects again. A wrong type is therefore reported for one named option before
                   // the options are looked at together.
                   check_option<FloatOptions>(float_options, "float_options", "RtkFloatOptions");
                   check_option<FixedOptions>(fixed_options, "fixed_options", "RtkFixedOptions");
                   check_option<ResidualOptions>(residual_options, "residual_options", "RtkResidualValidationOptions");
                   // Takes the three options together, None included, and returns a value for each
                   // one, so the config stores resolved options and not the None that was passed.
                   auto options = validated_fixed_opts_from_py(float_options, fixed_options, residual_options);
                   out.float_options = options.float_options;
                   out.fixed_options = options.fixed_options;
                   out.residual_options = options.residual_validation;
                   return out;
               }),
               py::arg("arc") = required_argument(), py::arg("float_options") = py::none(),
               py::arg("fixed_options") = py::none(), py::arg("residual_options") = py::none(),
               init_doc(config).c_str());
    config.def_property_readonly(
        "base",
        [](const StaticConfig& c) { return py::list(py::make_tuple(c.arc.base[0], c.arc.base[1], c.arc.base[2])); },
        "Base position, Earth-fixed metres.");
    config.def("__repr__", [](const StaticConfig& c) {
        return fmt::format("RtkStaticArcConfig(base=[{}, {}, {}])", fixed(c.arc.base[0], 3), fixed(c.arc.base[1], 3),
                           fixed(c.arc.base[2], 3));
    });

    auto solution = add_class<StaticSolution>(m, "RtkStaticArcSolution", "Static arc float and fixed RTK solution.");
    no_constructor(solution);
    // The explicit reference return type matters: without it the lambda would return by value and
    // copy the whole solution on each attribute read.
    baseline_answer_attributes(solution, [](const StaticSolution& s) -> const core_arc::RtkStaticArcSolution& {
        return s.solution;
    });
    solution.def_property_readonly("references", [](const StaticSolution& s) { return str_map(s.solution.references); },
                                   "Constellation letter -> the reference's single-difference ambiguity id at the first epoch.");
    solution.def_property_readonly("ambiguity_ids", [](const StaticSolution& s) { return str_list(s.solution.ambiguity_ids); },
                                   "Ambiguity ids of the batch.");
    solution.def_property_readonly(
        "ambiguity_satellites", [](const StaticSolution& s) { return str_map(s.solution.ambiguity_satellites); },
        "Ambiguity id -> satellite id.");
    solution.def_property_readonly(
        "geometry_quality", [](const StaticSolution& s) { return geometry_quality_to_py(s.solution.geometry_quality); },
        "The float solution's geometry quality.");
    solution.def_property_readonly("dropped_sats", [](const StaticSolution& s) { return str_list(s.solution.dropped_sats); },
                                   "Satellites dropped by cycle-slip preprocessing.");
    solution.def_property_readonly(
        "split_cycle_slip_arcs", [](const StaticSolution& s) { return split_arcs_to_py(s.solution.split_cycle_slip_arcs); },
        "Segments created by the split-arc policy.");
    solution.def_property_readonly(
        "elevation_masked_sats", [](const StaticSolution& s) { return str_list(s.solution.elevation_masked_sats); },
        "Satellites removed by the elevation mask.");
    // The lambda names its return type because its two branches return different pybind11 types,
    // `none` and `list`.
    solution.def_property_readonly(
        "unresolved_carriers",
        [](const StaticSolution& s) -> py::object {
            if (s.unresolved_carriers.is_none()) return py::none();
            // `py::list` returns the stored object itself when that is already a list, and builds
            // a new list from another iterable.
            return py::list(s.unresolved_carriers);
        },
        "Carriers an observation-file arc builder left out, or None.");
    // Shows sizes, not contents: two references and fourteen ambiguity ids print as
    // `RtkStaticArcSolution(references=2, ambiguity_ids=14)`.
    solution.def("__repr__", [](const StaticSolution& s) {
        return fmt::format("RtkStaticArcSolution(references={}, ambiguity_ids={})", s.solution.references.size(),
                           s.solution.ambiguity_ids.size());
    });

    // Giving both arguments a default lets pybind11 accept a call that omits them, so the
    // `require_argument` calls in the function body decide how the omission is reported.
    add_function(m, "solve_static_rtk_arc", &solve_static_rtk_arc,
                 "solve_static_rtk_arc(epochs, config)\n--\n\nSolve one static RTK baseline over a raw rover+base arc.",
                 py::arg("epochs") = required_argument(), py::arg("config") = required_argument());
}

}  // namespace veldrian::bind::rtk
