// The float and validated fixed RTK solutions and the two batch solves.
#include <fmt/format.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <span>

#include "geometry/geometry_quality.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr_numbers.hpp"
#include "kit/required.hpp"
#include "kit/value_class.hpp"
#include "marshal.hpp"
#include "rtk/arc.hpp"
#include "rtk/types.hpp"
#include "errors/solver_detail.hpp"
#include "rtk_filter/troposphere.hpp"

namespace veldrian::bind::rtk {

namespace {

using FloatSolution = core_rtk::float_baseline::FloatBaselineSolution;
using FixedSolution = core_rtk::fixed::ValidatedFixedBaselineSolution;
// Shared by the float and the fixed class, so the wording has to hold for both.
constexpr const char* kBatchReferenceChangesDoc =
    "(epoch index, system, reference id) where an epoch's reference row of a constellation names another "
    "satellite than the epoch before; a later reference whose id is a bare satellite token takes "
    "`@ref<epoch index>` into it, so that the double differences against it are ambiguities of their own.";

// The configuration's epochs, or a copy with the troposphere taken off.
std::span<const core_rtk::model::Epoch> solved_epochs(const std::vector<core_rtk::model::Epoch>& epochs, bool apply,
                                                      const core_rtk::Vec3& base, const core_rtk::Vec3& initial,
                                                      std::vector<core_rtk::model::Epoch>& copy) {
    // Without the correction the span views the configuration's own vector and nothing is copied;
    // `copy` stays empty. Either way the result is only a view, so its source must outlive the
    // solve.
    if (!apply) return epochs;
    // The correction works in place, and the configuration belongs to a Python object that may be
    // solved again. Working on a copy keeps a second solve from taking the troposphere off twice.
    // The caller supplies the storage because the returned span points into it.
    copy = epochs;
    veldrian_core::rtk_filter::troposphere::take_off_troposphere(copy, base, initial);
    return copy;
}

// Text for the repr only; the `integer_status` property returns the enumeration member.
std::string_view status_name(core_rtk::search::IntegerStatus status) {
    return status == core_rtk::search::IntegerStatus::Fixed ? "Fixed" : "NotFixed";
}

// Runs in three stages: read the configuration with the GIL held, solve without it, then raise or
// convert with it held again. `config` is taken by value, which keeps a reference to the Python
// object for the whole call.
py::object solve_rtk_float(py::object config) {
    require_argument(config, "config");
    // The spelled-out reference return type keeps the lambda from returning a copy of the
    // configuration. `c` therefore points into the object held by `config` and is valid only as
    // long as that is.
    const FloatConfig& c =
        arg_convert("config", [&]() -> const FloatConfig& { return value_from_py<FloatConfig>(config, "RtkFloatConfig"); });
    std::vector<core_rtk::model::Epoch> copy;
    // Nothing in this lambda may touch a Python object, since the GIL is released. Failure comes
    // back as a value and is turned into an exception only after the lambda has returned.
    auto solution = interruptible_without_gil([&] {
        const auto epochs = solved_epochs(c.epochs, c.apply_troposphere, c.base, c.initial_baseline_m, copy);
        auto solved = core_rtk::float_baseline::solve_float_baseline(epochs, c.base, c.ambiguity_ids,
                                                                     c.initial_baseline_m, c.model, c.options, nullptr);
        // The float alone states what the fixed call's float of the same
        // epochs states: its noise as its residuals show it, and the
        // atmosphere no residual shows.
        if (solved) {
            // Runs only on success, because a failed result holds no solution to complete. The
            // covariance step gets the same `epochs` view the solver had, corrected or not, and
            // asks troposphere_removed about that view; passing `c.epochs` would describe other
            // data than was solved.
            const core_rtk::rows::RowContext context{core_rtk::model::weighed_model(c.model), c.base, nullptr};
            core_rtk::fixed::state_float_covariance(*solved, c.base, core_rtk::fixed::troposphere_removed(epochs), 0.0,
                                                    {&context, epochs, c.ambiguity_ids, nullptr});
        }
        return solved;
    });
    if (!solution) throw rtk_float_error(solution.error());
    // Moving hands the solution's vectors over to the new Python object instead of copying them.
    return py::cast(std::move(*solution));
}

// Follows the same stages as the float solve, but gathers its input in a request first. `request`
// and `copy` are declared outside the lambda, so the views and pointers set up here stay valid
// through the solve.
py::object solve_rtk_fixed(py::object config) {
    require_argument(config, "config");
    const FixedConfig& c =
        arg_convert("config", [&]() -> const FixedConfig& { return value_from_py<FixedConfig>(config, "RtkFixedConfig"); });
    core_rtk::fixed::ValidatedFixedRequest request;
    std::vector<core_rtk::model::Epoch> copy;
    request.ambiguity_ids = c.ambiguity_ids;
    // These three are pointers into the configuration, not copies, so `config` must stay alive and
    // unchanged until the solve has returned.
    request.ambiguity_satellites = &c.ambiguity_satellites;
    request.wavelengths_m = &c.wavelengths_m;
    request.offsets_m = &c.offsets_m;
    request.model = c.model;
    request.base = c.base;
    // The Python options object bundles three groups that the request keeps apart: float options,
    // fixed options and residual validation.
    request.float_options = c.options.float_options;
    request.fixed_options = c.options.fixed_options;
    request.float_only_systems = c.float_only_systems;
    request.initial_baseline_m = c.initial_baseline_m;
    request.residual_validation = c.options.residual_validation;
    auto solution = interruptible_without_gil([&] {
        // The epochs are filled in here and not with the other fields, so that copying and
        // correcting a long arc also happens with the GIL released.
        request.epochs = solved_epochs(c.epochs, c.apply_troposphere, c.base, c.initial_baseline_m, copy);
        return core_rtk::fixed::solve_fixed_baseline_validated(request);
    });
    if (!solution) throw rtk_fixed_error(solution.error());
    return py::cast(std::move(*solution));
}

}  // namespace

// A flat row-major covariance as a square array.
py::object flat_square_to_array(std::span<const double> values) {
    // The cast drops the fraction, and the check after it catches lengths that are not squares: 9
    // values give n = 3 and pass, while 8 give 2.83, so n = 2 and 4 != 8 raises. An empty
    // covariance passes with n = 0 and becomes an array of shape (0, 0).
    const auto n = static_cast<std::size_t>(std::sqrt(static_cast<double>(values.size())));
    if (n * n != values.size()) throw py::value_error("covariance length is not a square matrix");
    const auto side = static_cast<std::ptrdiff_t>(n);
    NewF64Array out = new_f64_array({side, side});
    // The flat copy is enough because the values are already row by row.
    std::copy(values.begin(), values.end(), out.data);
    return std::move(out.array);
}

// Four decimals of a metre, a tenth of a millimetre; for repr text only, as the properties return
// full doubles.
std::string vec4(const core_rtk::Vec3& v) {
    return fmt::format("[{}, {}, {}]", fixed(v[0], 4), fixed(v[1], 4), fixed(v[2], 4));
}

void register_solutions(py::module_& m) {
    auto fl = add_class<FloatSolution>(
        m, "RtkFloatSolution",
        "Static float RTK baseline solution.\n\n`baseline` is the rover-minus-base ECEF baseline as a numpy "
        "`float64` array\nof shape `(3,)`, metres. Ambiguity estimates are keyed by ambiguity id.");
    no_constructor(fl);
    // The baseline is offered twice from the same field: `baseline` as a numpy array and
    // `baseline_m` as a plain list.
    fl.def_property_readonly(
        "baseline", [](const FloatSolution& s) { return vec3_array(s.baseline_m); }, "Float baseline, metres.");
    fl.def_property_readonly(
        "baseline_m", [](const FloatSolution& s) { return vec3_list(s.baseline_m); }, "Float baseline, metres.");
    fl.def_property_readonly("converged", [](const FloatSolution& s) { return s.converged; }, "Convergence flag.");
    fl.def_property_readonly("iterations", [](const FloatSolution& s) { return s.iterations; }, "Iterations run.");
    fl.def_property_readonly("code_rms_m", [](const FloatSolution& s) { return s.code_rms_m; }, "Code RMS, metres.");
    fl.def_property_readonly(
        "phase_rms_m", [](const FloatSolution& s) { return s.phase_rms_m; }, "Carrier RMS, metres.");
    fl.def_property_readonly(
        "weighted_rms_m", [](const FloatSolution& s) { return s.weighted_rms_m; }, "Weighted RMS, metres.");
    fl.def_property_readonly(
        "n_observations", [](const FloatSolution& s) { return s.n_observations; }, "Observation rows used.");
    fl.def_property_readonly(
        "ambiguities_m",
        [](const FloatSolution& s) {
            // Sorting by id text gives the dict a repeatable order, since Python dicts keep
            // insertion order: ids G10, G02, G05 come out as G02, G05, G10. The order is that of
            // text, not of numbers. The string_view keys point into the solution, which outlives
            // the getter call.
            std::map<std::string_view, double> sorted;
            for (const auto& [id, value] : s.ambiguities_m) sorted.emplace(id.text, value);
            py::dict out;
            for (const auto& [id, value] : sorted) out[utf8_str(id)] = py::float_(value);
            return out;
        },
        "Float ambiguity estimates by ambiguity id, metres.");
    fl.def_property_readonly(
        "reference_changes", [](const FloatSolution& s) { return reference_changes_to_py(s.reference_changes); },
        kBatchReferenceChangesDoc);
    fl.def_property_readonly(
        "geometry_quality", [](const FloatSolution& s) { return geometry_quality_to_py(s.geometry_quality); },
        "Geometry quality of the solve.");
    fl.def_property_readonly(
        "baseline_covariance", [](const FloatSolution& s) { return marshal::mat3_to_array(s.baseline_covariance); },
        "Baseline covariance, square metres, shape (3, 3).");
    // The side n is worked out from the number of stored values, so a length that is not a square
    // raises when the property is read, not when the solve runs.
    fl.def_property_readonly(
        "ambiguity_covariance", [](const FloatSolution& s) { return flat_square_to_array(s.ambiguity_covariance); },
        "Ambiguity covariance, square metres, shape (n, n).");
    fl.def("__repr__", [](const FloatSolution& s) {
        return fmt::format("RtkFloatSolution(baseline={}, phase_rms_m={}, converged={})", vec4(s.baseline_m),
                           fixed(s.phase_rms_m, 4), s.converged ? "true" : "false");
    });

    auto fx = add_class<FixedSolution>(
        m, "RtkFixedSolution",
        "Validated fixed RTK baseline solution.\n\n`fixed_baseline` and `float_baseline` are rover-minus-base ECEF "
        "baselines as\nnumpy `float64` arrays of shape `(3,)`, metres.");
    no_constructor(fx);
    // reported_baseline_m makes the choice between fixed and float baseline. The list form and the
    // repr go through it too, so the three cannot disagree; read it instead of the raw fields when
    // adding another view.
    fx.def_property_readonly(
        "fixed_baseline", [](const FixedSolution& s) { return vec3_array(core_rtk::fixed::reported_baseline_m(s)); },
        "Baseline on the accepted integers, metres; the float baseline when not fixed.");
    fx.def_property_readonly(
        "fixed_baseline_m", [](const FixedSolution& s) { return vec3_list(core_rtk::fixed::reported_baseline_m(s)); },
        "The same three values as a list.");
    // Taken directly from the float part, so it stays the float baseline even when the integers
    // were accepted. Comparing it with `fixed_baseline` shows how far fixing moved the result.
    fx.def_property_readonly(
        "float_baseline", [](const FixedSolution& s) { return vec3_array(s.float_solution.baseline_m); },
        "Float baseline of the same solve, metres.");
    fx.def_property_readonly(
        "float_baseline_m", [](const FixedSolution& s) { return vec3_list(s.float_solution.baseline_m); },
        "The same three values as a list.");
    fx.def_property_readonly(
        "integer_status", [](const FixedSolution& s) { return integer_status_to_py(s.fixed.search.status); },
        "FIXED or NOT_FIXED.");
    fx.def_property_readonly(
        "integer_rejection", [](const FixedSolution& s) { return integer_rejection_to_py(s.fixed.search); },
        kIntegerRejectionDoc);
    // A search without a ratio gives None, so callers must test for that before comparing against
    // a threshold.
    fx.def_property_readonly(
        "integer_ratio", [](const FixedSolution& s) { return optional_float(s.fixed.search.ratio); },
        "Ratio-test value of the integer search, or None.");
    fx.def_property_readonly(
        "integer_candidates", [](const FixedSolution& s) { return s.fixed.search.candidates; },
        "Integer candidates the search reported.");
    // This is the flag of the fixed stage; the float part has a `converged` of its own that is not
    // exposed here.
    fx.def_property_readonly("converged", [](const FixedSolution& s) { return s.fixed.converged; }, "Convergence flag.");
    // Builds the (epoch index, satellite) tuples for the three screening lists below. Each getter
    // captures this lambda by value, because the local is gone once registration returns while the
    // getters live on with the class.
    const auto screened = [](const std::vector<std::pair<std::size_t, std::string>>& entries) {
        py::list out;
        for (const auto& [epoch, satellite] : entries) out.append(py::make_tuple(epoch, utf8_str(satellite)));
        return out;
    };
    fx.def_property_readonly(
        "code_outliers", [screened](const FixedSolution& s) { return screened(s.screen.code_outliers); },
        "(epoch index, satellite) of every code the screen left out.");
    fx.def_property_readonly(
        "phase_outliers", [screened](const FixedSolution& s) { return screened(s.screen.phase_outliers); },
        "(epoch index, satellite) of every phase the screen left out, off by less than a slip.");
    fx.def_property_readonly(
        "phase_slips", [screened](const FixedSolution& s) { return screened(s.screen.phase_slips); },
        "(epoch index, satellite) of every phase the screen found slipped; each continues as a new ambiguity "
        "from that epoch.");
    fx.def_property_readonly(
        "reference_changes", [](const FixedSolution& s) { return reference_changes_to_py(s.reference_changes); },
        kBatchReferenceChangesDoc);
    // Pairs with reported_baseline_m: the covariance has to come from the matching reported_
    // function, so that it describes the baseline actually returned.
    fx.def_property_readonly(
        "fixed_baseline_covariance",
        [](const FixedSolution& s) { return marshal::mat3_to_array(core_rtk::fixed::reported_baseline_covariance(s)); },
        "Covariance of `fixed_baseline`, square metres, shape (3, 3).");
    fx.def("__repr__", [](const FixedSolution& s) {
        return fmt::format("RtkFixedSolution(fixed_baseline={}, integer_status={})",
                           vec4(core_rtk::fixed::reported_baseline_m(s)), status_name(s.fixed.search.status));
    });
}

// The required_argument() default lets a call without `config` get past pybind11's argument
// matching; require_argument, the first statement of each solve, then deals with the missing
// value.
void register_solves(py::module_& m) {
    add_function(m, "solve_rtk_float", &solve_rtk_float, "solve_rtk_float(config)\n--\n\n",
                 py::arg("config") = required_argument());
    add_function(m, "solve_rtk_fixed", &solve_rtk_fixed, "solve_rtk_fixed(config)\n--\n\n",
                 py::arg("config") = required_argument());
}

}  // namespace veldrian::bind::rtk
