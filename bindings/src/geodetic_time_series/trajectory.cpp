// Trajectory model, fit options and the trajectory result classes.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "geodetic_time_series/parts.hpp"
#include "geometry/geometry_quality.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "least_squares/loss_class.hpp"

namespace veldrian::bind::geodetic_series {

namespace {

py::object optional_float(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

void add_model_and_options(py::module_& module) {
    using M = gts::TrajectoryModel;
    auto model = add_class<M>(module, "TrajectoryModel",
                              "TrajectoryModel(reference_epoch_year=None, include_annual=True, "
                              "include_semiannual=True, offset_epochs_year=None)\n--\n\n"
                              "Linear trajectory model options.",
                              py::is_final());
    // Starts from a default core model and sets the fields one at a time in signature order. The
    // arguments arrive as plain objects so that the kit converters, not pybind11's own casts,
    // decide what is accepted and name the argument in the error.
    model.def(py::init([](py::object reference, py::object annual, py::object semiannual, py::object offsets) {
                  M m;
                  // `None` gives an empty optional, which the getter reports as `None` again. The
                  // epoch used by a fit is read from `Trajectory.reference_epoch_year`, which is a
                  // plain number there.
                  m.reference_epoch_year =
                      arg_optional(reference, [](py::handle h) { return arg_f64(h, "reference_epoch_year"); });
                  m.include_annual = arg_bool(annual, "include_annual");
                  m.include_semiannual = arg_bool(semiannual, "include_semiannual");
                  // With `None` the model keeps the list it was constructed with; a given sequence
                  // replaces it as a whole.
                  if (!offsets.is_none()) m.offset_epochs_year = arg_f64_list(offsets, "offset_epochs_year");
                  return m;
              }),
              py::arg("reference_epoch_year") = py::none(), py::arg("include_annual") = true,
              py::arg("include_semiannual") = true, py::arg("offset_epochs_year") = py::none(), init_doc(model).c_str());
    model.def_property_readonly(
        "reference_epoch_year", [](const M& m) { return optional_float(m.reference_epoch_year); },
        "Optional reference epoch, years.");
    model.def_property_readonly("include_annual", [](const M& m) { return m.include_annual; },
                                "Whether annual sine and cosine terms are included.");
    model.def_property_readonly("include_semiannual", [](const M& m) { return m.include_semiannual; },
                                "Whether semiannual sine and cosine terms are included.");
    // The list is rebuilt on each read, so appending to it does not add an offset to the model.
    // Another set of epochs needs a new `TrajectoryModel`.
    model.def_property_readonly(
        "offset_epochs_year",
        [](const M& m) {
            py::list out;
            for (double e : m.offset_epochs_year) out.append(py::float_(e));
            return out;
        },
        "Known offset epochs, years.");

    using O = gts::TrajectoryFitOptions;
    auto options = add_class<O>(module, "TrajectoryFitOptions",
                                "TrajectoryFitOptions(loss=..., f_scale_m=1.0, max_nfev=None)\n--\n\n"
                                "Least-squares controls for trajectory fitting.",
                                py::is_final());
    // Converts the loss, scale and evaluation limit in that order. The default for `loss` is a
    // Python object made by `loss_to_py` while this statement runs, at registration and not per
    // call, so the loss class has to be obtainable by the time the module is being set up.
    options.def(py::init([](py::object loss, py::object f_scale_m, py::object max_nfev) {
                    O o;
                    o.loss = loss_from_py(loss, "loss");
                    o.f_scale_m = arg_f64(f_scale_m, "f_scale_m");
                    // An absent limit is kept as an empty optional and not as 0, so "no limit
                    // given" and "a limit of zero" remain distinct values for the core.
                    o.max_nfev = arg_optional(max_nfev, [](py::handle h) { return arg_u64(h, "max_nfev"); });
                    return o;
                }),
                py::arg("loss") = loss_to_py(kestrum::trf::LossKind::Linear), py::arg("f_scale_m") = 1.0,
                py::arg("max_nfev") = py::none(), init_doc(options).c_str());
    options.def_property_readonly("f_scale_m", [](const O& o) { return o.f_scale_m; }, "Robust-loss scale in metres.");
    // The two arms are wrapped in `py::object` because `py::int_` and `py::none` are different
    // types and the conditional needs a single one.
    options.def_property_readonly(
        "max_nfev",
        [](const O& o) { return o.max_nfev ? py::object(py::int_(*o.max_nfev)) : py::object(py::none()); },
        "Optional maximum residual evaluations.");
}

// Registers the term and component classes ahead of `Trajectory`, whose getters cast to both. The
// three are results of a fit and have no constructor for Python callers.
void add_result_classes(py::module_& module) {
    using T = gts::TrajectoryTerm;
    auto term = add_class<T>(module, "TrajectoryTerm", "One trajectory model term.", py::is_final());
    no_constructor(term);
    // Shared by the two getters below, which capture it by value; they outlive this function, so a
    // capture by reference would dangle.
    const auto is_offset = [](const T& t) { return t.kind == gts::TrajectoryTermKind::Offset; };
    term.def_property_readonly(
        "kind", [](const T& t) { return std::string(gts::term_label(t.kind)); }, "Stable term kind label.");
    // The kind decides, not the number, so the first offset reports index 0 while a term of
    // another kind reports `None`, even if its index field also holds 0.
    term.def_property_readonly(
        "index", [is_offset](const T& t) { return is_offset(t) ? py::object(py::int_(t.index)) : py::object(py::none()); },
        "Offset index for offset terms.");
    // Follows the same rule as `index`: both are present for an offset term and both are `None`
    // otherwise, so a caller can test either one.
    term.def_property_readonly(
        "epoch_year",
        [is_offset](const T& t) { return is_offset(t) ? py::object(py::float_(t.epoch_year)) : py::object(py::none()); },
        "Offset epoch for offset terms, years.");

    using C = gts::TrajectoryComponent;
    auto component = add_class<C>(module, "TrajectoryComponent",
                                  "Fitted trajectory coefficients for one ENU component.", py::is_final());
    no_constructor(component);
    component.def_property_readonly("position_m", [](const C& c) { return c.position_m; },
                                    "Position at the reference epoch, metres.");
    component.def_property_readonly("velocity_m_per_yr", [](const C& c) { return c.velocity_m_per_yr; },
                                    "Linear velocity, metres per year.");
    // The four seasonal coefficients are optionals in the core. An absent one reads as `None`,
    // which a caller must tell apart from a term that was fitted and came out as 0.0.
    component.def_property_readonly(
        "annual_sin_m", [](const C& c) { return optional_float(c.annual_sin_m); }, "Annual sine coefficient, metres.");
    component.def_property_readonly(
        "annual_cos_m", [](const C& c) { return optional_float(c.annual_cos_m); }, "Annual cosine coefficient, metres.");
    component.def_property_readonly(
        "semiannual_sin_m", [](const C& c) { return optional_float(c.semiannual_sin_m); },
        "Semiannual sine coefficient, metres.");
    component.def_property_readonly(
        "semiannual_cos_m", [](const C& c) { return optional_float(c.semiannual_cos_m); },
        "Semiannual cosine coefficient, metres.");
    // Plain floats in the core's order. The epochs are not repeated here; they are found on the
    // offset entries of `Trajectory.terms`.
    component.def_property_readonly(
        "offsets_m",
        [](const C& c) {
            py::list out;
            for (double v : c.offsets_m) out.append(py::float_(v));
            return out;
        },
        "Heaviside offset coefficients, metres.");

    using R = gts::Trajectory;
    auto result = add_class<R>(module, "Trajectory", "Trajectory least-squares result.", py::is_final());
    no_constructor(result);
    result.def_property_readonly("reference_epoch_year", [](const R& r) { return r.reference_epoch_year; },
                                 "Reference epoch used for position and harmonic phases.");
    // Each term is copied into a new list, so the entries can be kept after the `Trajectory` is
    // released.
    result.def_property_readonly(
        "terms",
        [](const R& r) {
            py::list out;
            for (const T& t : r.terms) out.append(py::cast(t));
            return out;
        },
        "Parameter terms within each component block.");
    // Position in the list is what identifies the axis, since a component carries no axis name:
    // entry 0 is east, 1 is north and 2 is up.
    result.def_property_readonly(
        "components",
        [](const R& r) {
            py::list out;
            for (const C& c : r.components) out.append(py::cast(c));
            return out;
        },
        "ENU component coefficients ordered east, north, up.");
    // Copies the core's vector of rows into one square NumPy array of side k, where k is the
    // number of rows.
    result.def_property_readonly(
        "parameter_covariance",
        [](const R& r) {
            const auto k = static_cast<std::ptrdiff_t>(r.parameter_covariance.size());
            NewF64Array out = new_f64_array({k, k});
            // The stride is the row count, so the matrix has to be square: each row must hold
            // exactly k values for the buffer to be filled once and in place. With k = 4, element
            // [2][1] goes to index 2 * 4 + 1 = 9. An empty matrix skips both loops and gives an
            // array of shape (0, 0).
            for (std::size_t i = 0; i < r.parameter_covariance.size(); ++i) {
                for (std::size_t j = 0; j < r.parameter_covariance[i].size(); ++j) {
                    out.data[i * r.parameter_covariance.size() + j] = r.parameter_covariance[i][j];
                }
            }
            return out.array;
        },
        "Full parameter covariance in solver order.");
    result.def_property_readonly(
        "residual_rms_enu_m", [](const R& r) { return vector_array(r.residual_rms_enu_m); },
        "Root-mean-square residuals `[east, north, up]`, metres.");
    // The conversion comes from the geometry binding, so this result exposes its diagnostics as
    // that binding does and does not define a class of its own here.
    result.def_property_readonly(
        "geometry_quality", [](const R& r) { return geometry_quality_to_py(r.geometry_quality); },
        "Design observability and covariance diagnostics.");
    // Passed on as the core stores it, with no enum class around it, unlike the labelled `kind` of
    // a term.
    result.def_property_readonly("status", [](const R& r) { return r.status; }, "Trust-region termination status.");
    // This is the count to compare with `max_nfev` when judging whether a fit ran into its
    // evaluation limit.
    result.def_property_readonly("nfev", [](const R& r) { return r.nfev; }, "Residual evaluations used by the solver.");
    result.def_property_readonly("njev", [](const R& r) { return r.njev; }, "Jacobian evaluations used by the solver.");
    result.def_property_readonly("cost", [](const R& r) { return r.cost; }, "Final least-squares cost.");
    result.def_property_readonly("optimality", [](const R& r) { return r.optimality; },
                                 "Infinity norm of the final gradient.");
}

}  // namespace

// The inputs to a fit are added first and its results second, which keeps the module order listed
// in the header.
void add_trajectory_classes(py::module_& module) {
    add_model_and_options(module);
    add_result_classes(module);
}

}  // namespace veldrian::bind::geodetic_series
