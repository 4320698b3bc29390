// The `reliability` binding module: redundancy numbers, minimal detectable
// biases and w-test constants of a range design, for rows the caller
// linearised or for an ARAIM geometry with its integrity support message.
#include <pybind11/pybind11.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "araim/ism.hpp"
#include "araim/reliability.hpp"
#include "error_conversion.hpp"
#include "kit/args.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "registry.hpp"

namespace veldrian::bind {

namespace {

namespace ar = veldrian_core::araim;

// Formats with a set number of decimals, so fixed(0.5, 6) gives "0.500000". The 512-byte buffer
// covers the widest finite double: a minus sign, 309 integer digits, the point and 15 decimals
// need 326 characters plus the terminator. Up to 200 decimals fit even then; beyond that snprintf
// cuts the text short but still terminates it.
std::string fixed(double value, int decimals) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// Tests whether a value is present, not whether it is nonzero, so a stored 0.0 comes back as the
// float 0.0 and only an empty optional becomes None. The float arm is widened to py::object to
// give both arms of the conditional one type.
py::object optional_f64_py(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// Starts from a default-built options value and overwrites only what the caller supplied, so the
// default numbers live in the core struct and are not restated here. Arguments are converted in
// signature order, which makes the first bad one the one reported.
ar::ReliabilityOptions options_new(py::handle alpha, py::handle beta, py::handle lambda0_override,
                                   py::handle min_redundancy) {
    ar::ReliabilityOptions o;
    // Builds a converter that remembers which argument it is reading. It captures only the
    // pointer, which is sound because each name passed below is a string literal and lives for the
    // whole program.
    const auto f = [](const char* name) { return [name](py::handle h) { return arg_f64(h, name); }; };
    if (auto a = arg_optional(alpha, f("alpha"))) o.alpha = *a;
    if (auto b = arg_optional(beta, f("beta"))) o.beta = *b;
    // Assigned without a test, unlike its neighbours, because the field is itself optional: None
    // has to stay "no override" and must not be replaced by a number.
    o.lambda0_override = arg_optional(lambda0_override, f("lambda0_override"));
    if (auto m = arg_optional(min_redundancy, f("min_redundancy"))) o.min_redundancy = *m;
    return o;
}

// Constructor behind RangeReliabilityRow. All three arguments are mandatory, so there is no None
// fallback as in options_new, and the coefficients are copied into the row, which later edits to
// the caller's list cannot reach.
ar::RangeReliabilityRow row_new(py::handle id, py::handle design_row, py::handle sigma_m) {
    ar::RangeReliabilityRow r;
    r.id = arg_str(id, "id");
    r.design_row = arg_f64_list(design_row, "design_row");
    r.sigma_m = arg_f64(sigma_m, "sigma_m");
    return r;
}

// Shared by both report functions, so leaving out options and passing None mean the same thing:
// the core defaults. Otherwise the result is a copy, independent of the Python object it was read
// from.
ar::ReliabilityOptions options_arg(py::handle options) {
    if (options.is_none()) return {};
    return arg_convert("options", [&]() -> const ar::ReliabilityOptions& {
        return value_from_py<ar::ReliabilityOptions>(options, "ReliabilityOptions");
    });
}

// Reduces the two ways of stating the detection goal to one missed-detection probability before
// calling the core.
ar::WtestNoncentrality wtest_fn(py::handle alpha, py::handle power, py::handle beta) {
    const double a = arg_f64(alpha, "alpha");
    const auto p = arg_optional(power, [](py::handle h) { return arg_f64(h, "power"); });
    const auto b = arg_optional(beta, [](py::handle h) { return arg_f64(h, "beta"); });
    // Checked before either value is used, since power and beta describe the same quantity and one
    // would otherwise silently win over the other.
    if (p && b) throw py::value_error("provide either power or beta, not both");
    // A power of 0.75 becomes a missed-detection probability of 0.25, and beta=0.25 gives the same
    // 0.25 directly. With neither given the value is 0.2, which corresponds to a power of 0.8.
    const double missed = b ? *b : (p ? 1.0 - *p : 0.2);
    auto w = ar::wtest_noncentrality_components(a, missed);
    if (!w) throw quality_err(w.error());
    return *w;
}

// Converts the rows first and the options second, so a bad row is reported ahead of bad options,
// and the core runs only once both have succeeded.
ar::ReliabilityReport design_fn(py::handle rows, py::handle options) {
    // The lambda has no reference return type, so each row is copied out of its Python object and
    // the vector owns its data.
    auto r = arg_list<ar::RangeReliabilityRow>(rows, "rows", [](py::handle h) {
        return value_from_py<ar::RangeReliabilityRow>(h, "RangeReliabilityRow");
    });
    const ar::ReliabilityOptions o = options_arg(options);
    auto report = ar::reliability_design(r, o);
    if (!report) throw quality_err(report.error());
    // The report sits inside the result wrapper and is not a local of its own, so the compiler
    // cannot elide the copy. The explicit move hands over the per-observation vector instead of
    // duplicating it.
    return std::move(*report);
}

// Takes the geometry and the support message by reference and copies only the options. The
// references point into the caller's Python objects, which stay alive for the length of the call,
// so they must not be kept beyond it.
ar::ReliabilityReport araim_fn(py::handle geometry, py::handle ism, py::handle options) {
    // The trailing reference type on the lambda matters: without it the return type would be
    // deduced as a value and the whole geometry would be copied.
    const auto& g = arg_convert("geometry", [&]() -> const ar::AraimGeometry& {
        return value_from_py<ar::AraimGeometry>(geometry, "AraimGeometry");
    });
    const auto& i = arg_convert("ism", [&]() -> const ar::Ism& { return value_from_py<ar::Ism>(ism, "Ism"); });
    const ar::ReliabilityOptions o = options_arg(options);
    auto report = ar::reliability_araim(g, i, o);
    // Raises ValueError with the core's display text, whereas design_fn and wtest_fn pass their
    // core error to quality_err. The two error types are handled separately, so a change to one
    // path does not carry over to the other.
    if (!report) throw PendingError(&value_error_class, report.error().display());
    return std::move(*report);
}

// Each class is set up in its own block so that the short alias and the name cls can be reused.
// Properties have getters and no setters. Classes marked no_constructor reach Python as results,
// while the options and row classes can also be built by the caller.
void add_classes(py::module_& module) {
    {
        using W = ar::WtestNoncentrality;
        auto cls = add_class<W>(module, "WtestNoncentrality", "Baarda w-test detection constants.");
        no_constructor(cls);
        cls.def_property_readonly("delta0", [](const W& w) { return w.delta0; }, "One-dimensional noncentrality amplitude.");
        cls.def_property_readonly(
            "lambda0", [](const W& w) { return w.lambda0; }, "Noncentrality parameter, equal to `delta0 * delta0`.");
        // Prints 15 decimals, so a delta0 of 4 shows as 4.000000000000000.
        cls.def("__repr__", [](const W& w) {
            return Repr("WtestNoncentrality").field("delta0", fixed(w.delta0, 15)).field("lambda0", fixed(w.lambda0, 15)).str();
        });
    }
    {
        using O = ar::ReliabilityOptions;
        auto cls = add_class<O>(module, "ReliabilityOptions",
                                "ReliabilityOptions(alpha=None, beta=None, lambda0_override=None, min_redundancy=None)\n"
                                "--\n\nOptions for classical reliability design.");
        // Every argument defaults to None instead of a number; options_new turns None into the
        // core default, and the properties below then show the value actually in force.
        cls.def(py::init(&options_new),
                "__init__(self, alpha=None, beta=None, lambda0_override=None, min_redundancy=None)\n--\n\n",
                py::arg("alpha") = py::none(), py::arg("beta") = py::none(), py::arg("lambda0_override") = py::none(),
                py::arg("min_redundancy") = py::none());
        cls.def_property_readonly(
            "alpha", [](const O& o) { return o.alpha; }, "Two-sided false-alarm probability for the w-test.");
        cls.def_property_readonly(
            "beta", [](const O& o) { return o.beta; }, "Missed-detection probability for the target bias.");
        cls.def_property_readonly(
            "lambda0_override", [](const O& o) { return optional_f64_py(o.lambda0_override); },
            "Precomputed noncentrality parameter, if supplied.");
        cls.def_property_readonly(
            "min_redundancy", [](const O& o) { return o.min_redundancy; },
            "Redundancy floor below which an observation is uncheckable.");
        // The override is not part of this text, so two option values that differ only in
        // lambda0_override print alike. Compare the property to tell them apart.
        cls.def("__repr__", [](const O& o) {
            return Repr("ReliabilityOptions")
                .field("alpha", plain(o.alpha))
                .field("beta", plain(o.beta))
                .field("min_redundancy", plain(o.min_redundancy))
                .str();
        });
    }
    {
        using B = ar::ObservationReliability;
        auto cls = add_class<B>(module, "ObservationReliability", "Reliability diagnostics for one observation.");
        no_constructor(cls);
        cls.def_property_readonly("id", [](const B& b) { return b.id; }, "Observation identifier echoed from the input row.");
        cls.def_property_readonly(
            "redundancy", [](const B& b) { return b.redundancy; }, "Redundancy number for this observation.");
        cls.def_property_readonly(
            "mdb_m", [](const B& b) { return optional_f64_py(b.mdb_m); },
            "Minimal detectable bias in metres, or `None` when uncheckable.");
        cls.def_property_readonly(
            "bias_to_noise", [](const B& b) { return optional_f64_py(b.bias_to_noise); },
            "Bias-to-noise ratio in state space, or `None` when uncheckable.");
        // The lambda names py::object as its return type because its two exits yield different
        // types, None and a tuple, and deduction would fail. When present, the tuple holds exactly
        // three components.
        cls.def_property_readonly(
            "external_enu_m",
            [](const B& b) -> py::object {
                if (!b.external_enu_m) return py::none();
                const auto& e = *b.external_enu_m;
                return py::make_tuple(e[0], e[1], e[2]);
            },
            "External effect in local ENU or first state coordinates, or `None`.");
        cls.def_property_readonly(
            "uncheckable", [](const B& b) { return b.uncheckable; },
            "True when the observation redundancy is below the configured floor.");
        cls.def("__repr__", [](const B& b) {
            return Repr("ObservationReliability")
                .field("id", debug_text(b.id))
                .field("redundancy", fixed(b.redundancy, 6))
                .field("uncheckable", plain(b.uncheckable))
                .str();
        });
    }
    {
        using R = ar::RangeReliabilityRow;
        auto cls = add_class<R>(module, "RangeReliabilityRow",
                                "RangeReliabilityRow(id, design_row, sigma_m)\n--\n\n"
                                "One range observation row for reliability design.");
        cls.def(py::init(&row_new), "__init__(self, id, design_row, sigma_m)\n--\n\n", py::arg("id"),
                py::arg("design_row"), py::arg("sigma_m"));
        cls.def_property_readonly(
            "id", [](const R& r) { return r.id; }, "Observation identifier echoed into the reliability report.");
        // Builds a new list on every read, so appending to the returned list does not alter the
        // row.
        cls.def_property_readonly(
            "design_row",
            [](const R& r) {
                py::list out;
                for (double v : r.design_row) out.append(v);
                return out;
            },
            "Linearized design row for this range observation.");
        cls.def_property_readonly(
            "sigma_m", [](const R& r) { return r.sigma_m; }, "Externally supplied one-sigma range error, metres.");
        // Shows how many coefficients the row has, not their values: a design row of [1.0, 0.0,
        // 0.0, 1.0] prints parameters as 4.
        cls.def("__repr__", [](const R& r) {
            return Repr("RangeReliabilityRow")
                .field("id", debug_text(r.id))
                .field("parameters", plain(r.design_row.size()))
                .field("sigma_m", plain(r.sigma_m))
                .str();
        });
    }
    {
        using S = ar::ReliabilitySummary;
        auto cls = add_class<S>(module, "ReliabilitySummary", "Aggregate diagnostics for a reliability design.");
        no_constructor(cls);
        cls.def_property_readonly("n_obs", [](const S& s) { return s.n_obs; }, "Number of observations in the design.");
        cls.def_property_readonly(
            "n_params", [](const S& s) { return s.n_params; }, "Number of estimated parameters in the design.");
        cls.def_property_readonly(
            "dof", [](const S& s) { return s.dof; }, "Algebraic degrees of freedom, `n_obs - n_params`.");
        cls.def_property_readonly(
            "sum_redundancy", [](const S& s) { return s.sum_redundancy; },
            "Sum of all per-observation redundancy numbers.");
        cls.def_property_readonly(
            "lambda0", [](const S& s) { return s.lambda0; }, "Noncentrality parameter used for MDB calculations.");
        // The pair is optional in the core summary and is passed on as None when unset, so callers
        // must test it before unpacking.
        cls.def_property_readonly(
            "max_mdb_m",
            [](const S& s) -> py::object {
                if (!s.max_mdb_m) return py::none();
                return py::make_tuple(s.max_mdb_m->first, s.max_mdb_m->second);
            },
            "Largest finite MDB in the design as `(id, mdb_m)`.");
        // A plain pair, unlike max_mdb_m, so this is a tuple on every read and can be unpacked
        // directly.
        cls.def_property_readonly(
            "min_redundancy",
            [](const S& s) { return py::make_tuple(s.min_redundancy.first, s.min_redundancy.second); },
            "Smallest redundancy number as `(id, redundancy)`.");
        cls.def_property_readonly(
            "n_uncheckable", [](const S& s) { return s.n_uncheckable; }, "Number of observations reported as uncheckable.");
        cls.def("__repr__", [](const S& s) {
            return Repr("ReliabilitySummary")
                .field("n_obs", plain(s.n_obs))
                .field("n_params", plain(s.n_params))
                .field("n_uncheckable", plain(s.n_uncheckable))
                .str();
        });
    }
    {
        using P = ar::ReliabilityReport;
        auto cls = add_class<P>(module, "ReliabilityReport", "Full reliability design report.");
        no_constructor(cls);
        // Every read casts all observations into a new list. Changing that list leaves the report
        // untouched, and a loop that indexes into it should read the property once and keep the
        // result.
        cls.def_property_readonly(
            "per_observation",
            [](const P& p) {
                py::list out;
                for (const auto& o : p.per_observation) out.append(py::cast(o));
                return out;
            },
            "Per-observation reliability diagnostics in input order.");
        // The getter returns by value, so Python receives a copy of the summary that stays usable
        // after the report is gone.
        cls.def_property_readonly("summary", [](const P& p) { return p.summary; }, "Aggregate design diagnostics.");
        cls.def("__repr__", [](const P& p) {
            return Repr("ReliabilityReport")
                .field("observations", plain(p.per_observation.size()))
                .field("dof", plain(p.summary.dof))
                .str();
        });
    }
}

}  // namespace

// Classes are registered before the functions, so the types these functions return are known to
// pybind11 by the time anyone can call them.
void register_reliability(py::module_& module) {
    add_classes(module);
    // The keyword-only marker keeps beta from being passed by position. A second positional number
    // is therefore read as power: wtest_noncentrality(0.001, 0.25) asks for a missed-detection
    // probability of 0.75, while beta=0.25 asks for 0.25.
    add_function(module, "wtest_noncentrality", &wtest_fn,
                 "wtest_noncentrality(alpha, power=None, *, beta=None)\n--\n\n"
                 "Compute Baarda w-test constants.\n\n"
                 "`power` is the detection probability; `beta`, given by keyword, is the missed-detection "
                 "probability. The returned object carries both `delta0` and `lambda0`.",
                 py::arg("alpha"), py::arg("power") = py::none(), py::kw_only(), py::arg("beta") = py::none());
    add_function(module, "reliability_design", &design_fn,
                 "reliability_design(rows, options=None)\n--\n\nCompute reliability from supplied range geometry.",
                 py::arg("rows"), py::arg("options") = py::none());
    add_function(module, "reliability_araim", &araim_fn,
                 "reliability_araim(geometry, ism, options=None)\n--\n\n"
                 "Compute reliability for ARAIM geometry and an integrity support model.",
                 py::arg("geometry"), py::arg("ism"), py::arg("options") = py::none());
}

}  // namespace veldrian::bind
