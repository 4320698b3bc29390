// The `clock_stability` binding module: Allan-family input series, tau
// grids, the combined driver's options and curves, and the single-estimator
// functions. Every object owns a copy of its core value; every getter hands
// out a new object. An Allan error is a plain ValueError with its text. The
// estimators run without the interpreter lock on the held (immutable)
// series, and Ctrl-C stops them.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "clock_stability/allan.hpp"
#include "clock_stability/power_law_classes.hpp"
#include "kit/args.hpp"
#include "kit/contiguous.hpp"
#include "kit/enum_class.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "marshal.hpp"

namespace veldrian::bind {

namespace {

namespace cs = veldrian_core::clock_stability;

// ------------------------------------------------------------------ enumerations

constexpr EnumMember kGapPolicyMembers[] = {{"REJECT", 0}, {"OMIT_TERMS", 1}};
// The numbers double as indices into kLabels in estimator_label, so ADEV must stay 0 and TDEV 4,
// with no gaps between them. Reordering this table or that one alone would give a member the wrong
// label.
constexpr EnumMember kEstimatorMembers[] = {
    {"ADEV", 0}, {"OVERLAPPING_ADEV", 1}, {"MDEV", 2}, {"HDEV", 3}, {"TDEV", 4},
};

// The cast does no range check. It relies on the value coming from a GapPolicy member, where
// kGapPolicyMembers allows 0 and 1, and on those numbers matching the core enumerators.
std::string_view gap_policy_label(std::int64_t value) {
    return cs::gap_policy_label(static_cast<cs::GapPolicy>(value));
}

// Looks the label up by position: OVERLAPPING_ADEV has value 1 and so gives "overlapping_adev".
// The index is not checked, so a new entry in kEstimatorMembers needs its label added here in the
// same position.
std::string_view estimator_label(std::int64_t value) {
    constexpr std::string_view kLabels[] = {"adev", "overlapping_adev", "mdev", "hdev", "tdev"};
    return kLabels[static_cast<std::size_t>(value)];
}

// The null setter makes the attribute read-only, and the all-null entry ends the table. CPython
// walks the array until it meets that entry, so new attributes go above it.
PyGetSetDef kGapPolicyGetSet[] = {
    {"label", &enum_label_getter<&gap_policy_label>, nullptr, "Stable policy label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Same layout as the gap-policy table, with the terminating null entry last.
PyGetSetDef kEstimatorGetSet[] = {
    {"label", &enum_label_getter<&estimator_label>, nullptr, "Stable estimator label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The static cell outlives the call, so module registration, argument checking and the gap_policy
// getter all obtain the class through the same cell. Giving a caller its own cell would risk a
// second GapPolicy class whose members do not match the first.
py::object gap_policy_type() {
    static EnumClassCell cell;
    return cell.get({.name = "GapPolicy",
                     .doc = "Missing-sample policy for gapped Allan-family input.",
                     .members = kGapPolicyMembers,
                     .getset = kGapPolicyGetSet});
}

// Works as gap_policy_type does, with its own static cell for the estimator identifiers.
py::object estimator_type() {
    static EnumClassCell cell;
    return cell.get({.name = "AllanEstimator",
                     .doc = "Estimator identifier for combined Allan-family options.",
                     .members = kEstimatorMembers,
                     .getset = kEstimatorGetSet});
}

// ------------------------------------------------------------------ arguments

std::vector<double> contiguous_values(py::handle values) { return contiguous_f64_copy(values, "values"); }

// Two parallel arrays of equal length, where position i describes sample i. A present flag of 1
// means values[i] is a real sample, and 0 means it is a filler that must not be read as data.
struct GappedValues {
    std::vector<double> values;
    std::vector<std::uint8_t> present;
};

// Splits a Python sequence in which None marks a gap into values and flags. For example [1.5,
// None, 2.0] becomes values {1.5, 0.0, 2.0} and present {1, 0, 1}. An item that is neither None
// nor convertible by to_f64 fails the whole call, so no partial series is built.
GappedValues gapped_values(py::handle obj) {
    py::sequence seq = arg_sequence(obj, "values");
    // The whole loop runs inside arg_convert, so a failure on any item is handled under the
    // argument name "values".
    return arg_convert("values", [&] {
        GappedValues out;
        // The length is read once, before the loop. If converting an item were to shrink the
        // sequence, the later seq[i] would raise a Python IndexError instead of reading stale
        // memory.
        const std::size_t n = py::len(seq);
        reserve_items(out.values, n, "values");
        reserve_items(out.present, n, "values");
        for (std::size_t i = 0; i < n; ++i) {
            // Holding the item as an object owns a reference to it, which keeps it alive through
            // the conversion even if the sequence drops it.
            py::object item = seq[i];
            const bool present = !item.is_none();
            // A gap still pushes a filler, because a sample's time is given by its position.
            // Skipping it would shift later samples to earlier times and break the pairing with
            // the present flags.
            out.values.push_back(present ? to_f64(item) : 0.0);
            out.present.push_back(present ? 1 : 0);
        }
        return out;
    });
}

// Returns a reference into the core value held by the Python object, so the caller must keep that
// object alive while using it. The lambda names its return type because a deduced one would drop
// the reference and return a copy, leaving this function with a reference to a dead temporary.
const cs::AllanSeries& series_arg(py::handle obj) {
    return arg_convert("series", [&]() -> const cs::AllanSeries& {
        return value_from_py<cs::AllanSeries>(obj, "AllanSeries");
    });
}

// Copies the factors into a C++ vector, so later changes to the Python list have no effect. The
// name parameter lets TauGrid.explicit and the single-estimator functions share the conversion.
std::vector<std::uint64_t> factors_arg(py::handle obj, const char* name) {
    return arg_list<std::uint64_t>(obj, name, [](py::handle item) { return to_u64(item); });
}

template <typename T>
T value_or_default(py::handle obj, const char* name, const char* class_name) {
    // None means a default-constructed core value, which leaves the defaults to the core types
    // instead of repeating them in the bindings. Anything else must be an instance of the named
    // class.
    if (obj.is_none()) return T{};
    return arg_convert(name, [&] { return value_from_py<T>(obj, class_name); });
}

// ------------------------------------------------------------------ results

template <typename T>
T or_raise(cs::AllanResultOr<T> result) {
    // Turns the core's error value into a C++ exception that pybind11 raises as ValueError. On
    // success the value is moved out, which avoids copying the curves. Callers apply this outside
    // the interruptible_without_gil lambda, once that section has ended.
    if (!result) throw py::value_error(result.error().display());
    return std::move(*result);
}

using SingleEstimator = cs::AllanResultOr<cs::AllanResult> (*)(const cs::AllanSeries&, std::span<const std::uint64_t>,
                                                               double);

template <SingleEstimator F>
cs::AllanResult single(py::object series, py::object tau0_s, py::object averaging_factors) {
    // The by-value series parameter holds a reference to the Python object, so s stays valid while
    // the lock is released, even if another thread drops its own reference. Arguments are
    // converted in the order series, tau0_s, averaging_factors, and the first bad one ends the
    // call.
    const cs::AllanSeries& s = series_arg(series);
    const double tau0 = arg_f64(tau0_s, "tau0_s");
    const std::vector<std::uint64_t> factors = factors_arg(averaging_factors, "averaging_factors");
    // All Python objects have been turned into C++ data by now. The lambda touches s, factors and
    // tau0 and must not use a Python object, because it runs without the interpreter lock.
    return or_raise(interruptible_without_gil([&] { return F(s, factors, tau0); }));
}

// An estimator that was not computed reads as None. Otherwise the curve is copied into a new
// AllanResult, which stays usable after the AllanDeviationCurves object is gone.
py::object optional_curve(const std::optional<cs::AllanResult>& curve) {
    if (!curve) return py::none();
    return py::cast(*curve);
}

// Writes the factors in Python list form: {1, 2, 4} gives "[1, 2, 4]" and an empty vector gives
// "[]".
std::string factors_text(const std::vector<std::uint64_t>& factors) {
    return fmt::format("[{}]", fmt::join(factors, ", "));
}

// ------------------------------------------------------------------ classes

void register_series(py::module_& module) {
    using S = cs::AllanSeries;
    // The class is final, so Python code cannot subclass it, and value_from_py meets instances of
    // exactly this class.
    auto cls = add_class<S>(module, "AllanSeries", "Tagged input samples for Allan-family estimators.",
                            py::is_final());
    // With no constructor, Python code obtains a series through the four static methods below,
    // each of which fixes the input kind and whether gaps are allowed.
    no_constructor(cls);
    // The gap-free factories go through contiguous_values, which copies a float64 buffer in one
    // step. None has no place in such a buffer, so data with gaps uses the item-by-item factories
    // further down.
    cls.def_static(
        "phase_seconds", [](py::object values) { return S::phase_seconds(contiguous_values(values)); },
        "phase_seconds(values)\n--\n\nBuild a phase-deviation series in seconds from a numpy `float64` array.",
        py::arg("values"));
    cls.def_static(
        "fractional_frequency", [](py::object values) { return S::fractional_frequency(contiguous_values(values)); },
        "fractional_frequency(values)\n--\n\nBuild a fractional-frequency series from a numpy `float64` array.",
        py::arg("values"));
    cls.def_static(
        "phase_seconds_with_gaps",
        [](py::object values) {
            // The local struct exists so that both vectors can be moved into the core series. They
            // must be moved together from the same conversion, because their equal length is what
            // ties flags to samples.
            GappedValues g = gapped_values(values);
            return S::phase_seconds_with_gaps(std::move(g.values), std::move(g.present));
        },
        "phase_seconds_with_gaps(values)\n--\n\nBuild a phase-deviation series in seconds with missing samples.",
        py::arg("values"));
    cls.def_static(
        "fractional_frequency_with_gaps",
        [](py::object values) {
            // Same path as the phase version. The choice of core factory is what tags the samples
            // as frequency instead of phase.
            GappedValues g = gapped_values(values);
            return S::fractional_frequency_with_gaps(std::move(g.values), std::move(g.present));
        },
        "fractional_frequency_with_gaps(values)\n--\n\nBuild a fractional-frequency series with missing samples.",
        py::arg("values"));
    cls.def_property_readonly(
        "sample_count", [](const S& s) { return s.sample_count(); }, "Number of supplied samples.");
    // Missing samples are also part of sample_count, because gapped_values pushes an entry for
    // each None. For [1.5, None, 2.0] that means three supplied samples, one of them missing.
    cls.def_property_readonly(
        "missing_sample_count", [](const S& s) { return s.missing_sample_count(); }, "Number of missing samples.");
    cls.def_property_readonly(
        "kind", [](const S& s) { return std::string(s.label()); }, "Stable input-kind label.");
    // Length includes the missing samples. Python uses __len__ for truth testing, so a series with
    // no samples counts as false in an if statement.
    cls.def("__len__", [](const S& s) { return s.sample_count(); });
    cls.def("__repr__", [](const S& s) {
        return fmt::format("AllanSeries(kind={}, sample_count={}, missing_sample_count={})", s.label(),
                           s.sample_count(), s.missing_sample_count());
    });
}

void register_tau_grid(py::module_& module) {
    using G = cs::TauGrid;
    auto cls = add_class<G>(module, "TauGrid", "Averaging-factor grid for requested Allan-family estimator points.",
                            py::is_final());
    // The three static methods stand in for a constructor, so a grid's kind and its factor list
    // are set together.
    no_constructor(cls);
    cls.def_static(
        "octave", [] { return G::octave(); },
        "octave()\n--\n\nUse averaging factors `1, 2, 4, 8, ...` while terms exist.");
    cls.def_static(
        "all", [] { return G::all(); }, "all()\n--\n\nUse every positive averaging factor while terms exist.");
    // The word explicit is reserved in C++, so the core function is called explicit_factors while
    // Python sees the shorter name.
    cls.def_static(
        "explicit",
        [](py::object averaging_factors) {
            return G::explicit_factors(factors_arg(averaging_factors, "averaging_factors"));
        },
        "explicit(averaging_factors)\n--\n\nUse caller-supplied positive averaging factors.",
        py::arg("averaging_factors"));
    cls.def_property_readonly(
        "kind", [](const G& g) { return std::string(g.label()); }, "Stable tau-grid label.");
    cls.def_property_readonly(
        "averaging_factors",
        [](const G& g) -> py::object {
            // The factor list has a meaning for explicit grids alone, so the generated kinds
            // return None. An explicit grid with no factors returns an empty list, which keeps the
            // two cases apart.
            if (g.kind != cs::TauGridKind::Explicit) return py::none();
            py::list out;
            // Building each integer from the unsigned value keeps the full 64-bit range. Going
            // through a signed type would turn factors from 2^63 upwards negative.
            for (const std::uint64_t m : g.averaging_factors) out.append(py::int_(m));
            return out;
        },
        "Explicit averaging factors, or `None` for generated grids.");
    cls.def("__repr__", [](const G& g) {
        // The text reads like the call that builds the grid, for example TauGrid.explicit([1, 2,
        // 4]). The generated kinds use their label as the method name, so that text is a valid
        // call as long as labels and method names agree.
        if (g.kind == cs::TauGridKind::Explicit) return "TauGrid.explicit(" + factors_text(g.averaging_factors) + ")";
        return fmt::format("TauGrid.{}()", g.label());
    });
}

void register_estimator_set(py::module_& module) {
    using E = cs::AllanEstimatorSet;
    // The first line of the docstring is the signature Python tools display, and the "--" line
    // ends it. The defaults written there are plain text, so they must be changed together with
    // the py::arg defaults below.
    auto cls = add_class<E>(module, "AllanEstimatorSet",
                            "AllanEstimatorSet(adev=False, overlapping_adev=True, mdev=True, hdev=True, tdev=True)\n"
                            "--\n\nBoolean estimator selection for the combined Allan-family driver.",
                            py::is_final());
    cls.def(py::init([](py::object adev, py::object overlapping_adev, py::object mdev, py::object hdev,
                        py::object tdev) {
                // The values are matched to the core struct by position, so this order must follow
                // its member order. A swap would still compile, since all five are booleans.
                // Braced initialisers are evaluated left to right, so the leftmost bad argument is
                // the one reported.
                return E{arg_bool(adev, "adev"), arg_bool(overlapping_adev, "overlapping_adev"),
                         arg_bool(mdev, "mdev"), arg_bool(hdev, "hdev"), arg_bool(tdev, "tdev")};
            }),
            py::arg("adev") = false, py::arg("overlapping_adev") = true, py::arg("mdev") = true,
            py::arg("hdev") = true, py::arg("tdev") = true, init_doc(cls).c_str());
    cls.def_static("none", [] { return E::none(); }, "none()\n--\n\nSelect no estimators.");
    cls.def_static(
        "standard", [] { return E::standard(); },
        "standard()\n--\n\nSelect the standard overlapping estimators plus TDEV.");
    cls.def_static("all", [] { return E::all(); }, "all()\n--\n\nSelect every implemented estimator.");
    cls.def_property_readonly(
        "adev", [](const E& e) { return e.adev; }, "Whether plain non-overlapping Allan deviation is selected.");
    cls.def_property_readonly(
        "overlapping_adev", [](const E& e) { return e.overlapping_adev; },
        "Whether fully overlapping Allan deviation is selected.");
    cls.def_property_readonly(
        "mdev", [](const E& e) { return e.mdev; }, "Whether modified Allan deviation is selected.");
    cls.def_property_readonly(
        "hdev", [](const E& e) { return e.hdev; }, "Whether overlapping Hadamard deviation is selected.");
    cls.def_property_readonly("tdev", [](const E& e) { return e.tdev; }, "Whether time deviation is selected.");
    cls.def("__repr__", [](const E& e) {
        return fmt::format("AllanEstimatorSet(adev={}, overlapping_adev={}, mdev={}, hdev={}, tdev={})",
                           plain(e.adev), plain(e.overlapping_adev), plain(e.mdev), plain(e.hdev), plain(e.tdev));
    });
}

void register_options(py::module_& module) {
    using O = cs::AllanOptions;
    auto cls = add_class<O>(module, "AllanOptions",
                            "AllanOptions(estimators=None, tau_grid=None, gap_policy=...)\n--\n\n"
                            "Options for the combined Allan-family driver.",
                            py::is_final());
    // Starts from the core defaults and overwrites the three fields in turn. Both None defaults go
    // through value_or_default, while gap_policy has a real member as its default and so must be
    // given as a GapPolicy value.
    cls.def(py::init([](py::object estimators, py::object tau_grid, py::object gap_policy) {
                O o;
                o.estimators = value_or_default<cs::AllanEstimatorSet>(estimators, "estimators", "AllanEstimatorSet");
                o.tau_grid = value_or_default<cs::TauGrid>(tau_grid, "tau_grid", "TauGrid");
                // The member is checked against the GapPolicy class and reduced to its integer
                // before the cast, so an argument of another type does not reach the core enum.
                // The cast is right as long as the member numbers equal the core enumerators.
                o.gap_policy = static_cast<cs::GapPolicy>(
                    arg_convert("gap_policy", [&] { return enum_value_from_py(gap_policy_type(), gap_policy); }));
                return o;
            }),
            py::arg("estimators") = py::none(), py::arg("tau_grid") = py::none(),
            py::arg("gap_policy") = enum_member(gap_policy_type(), 0), init_doc(cls).c_str());
    cls.def_property_readonly("estimators", [](const O& o) { return o.estimators; }, "Selected estimators.");
    cls.def_property_readonly("tau_grid", [](const O& o) { return o.tau_grid; }, "Averaging-factor grid.");
    // The reverse of the constructor's conversion: the core enumerator becomes an integer and then
    // a GapPolicy member, so a policy read here can be passed to a new AllanOptions.
    cls.def_property_readonly(
        "gap_policy",
        [](const O& o) { return enum_new_instance(gap_policy_type(), static_cast<std::int64_t>(o.gap_policy)); },
        "Missing-sample policy.");
    // The grid appears by label alone, so two explicit grids with different factors print the
    // same. Read tau_grid to see the factors.
    cls.def("__repr__", [](const O& o) {
        return fmt::format("AllanOptions(estimators={}, tau_grid={}, gap_policy={})", o.estimators.debug(),
                           o.tau_grid.label(), cs::gap_policy_label(o.gap_policy));
    });
}

void register_input(py::module_& module) {
    using I = cs::AllanInput;
    auto cls = add_class<I>(module, "AllanInput",
                            "AllanInput(series, tau0_s, options=None)\n--\n\n"
                            "Input package for the combined Allan-family driver.",
                            py::is_final());
    cls.def(py::init([](py::object series, py::object tau0_s, py::object options) {
                // The empty braces give default options, which the next statement replaces. Series
                // is converted before tau0_s, so a wrong series is reported first. The sampling
                // interval is converted to a double here without a range check of its own.
                I in{series_arg(series), arg_f64(tau0_s, "tau0_s"), {}};
                in.options = value_or_default<cs::AllanOptions>(options, "options", "AllanOptions");
                return in;
            }),
            py::arg("series"), py::arg("tau0_s"), py::arg("options") = py::none(), init_doc(cls).c_str());
    // The lambda's deduced return type is a value, so each read copies the series. Code that needs
    // it repeatedly should keep the returned object.
    cls.def_property_readonly("series", [](const I& i) { return i.series; }, "Tagged sample series.");
    cls.def_property_readonly("tau0_s", [](const I& i) { return i.tau0_s; }, "Basic sampling interval in seconds.");
    cls.def_property_readonly(
        "options", [](const I& i) { return i.options; }, "Estimator, tau-grid, and gap options.");
    cls.def("__repr__", [](const I& i) {
        return fmt::format("AllanInput(series={}, tau0_s={})", i.series.label(), plain(i.tau0_s));
    });
}

void register_results(py::module_& module) {
    using R = cs::AllanResult;
    auto result = add_class<R>(module, "AllanResult", "One Allan-family estimator curve.", py::is_final());
    // Results come from the estimators and cannot be built in Python. In each one, tau_s,
    // deviation and n are read by the same index: entry i of all three describes one point.
    no_constructor(result);
    result.def_property_readonly(
        "tau_s", [](const R& r) { return marshal::np_array(r.tau_s); }, "Averaging times as a numpy `(n,)` array, seconds.");
    result.def_property_readonly(
        "deviation", [](const R& r) { return marshal::np_array(r.deviation); },
        "Deviation value for each averaging time as a numpy `(n,)` array.");
    // Unlike the two arrays, the term counts come back as a list of Python integers, so arithmetic
    // on them is exact and not bound to a numpy integer width.
    result.def_property_readonly(
        "n",
        [](const R& r) {
            py::list out;
            for (const std::uint64_t n : r.n) out.append(py::int_(n));
            return out;
        },
        "Number of estimator terms used at each averaging time.");
    // A curve with no points has length 0 and is false in a Python condition. To tell a curve that
    // was not requested from an empty one, compare with None instead of testing truth.
    result.def("__len__", [](const R& r) { return r.tau_s.size(); });
    result.def("__repr__", [](const R& r) { return fmt::format("AllanResult(points={})", r.tau_s.size()); });

    using C = cs::AllanDeviationCurves;
    auto curves = add_class<C>(module, "AllanDeviationCurves", "Combined output from the Allan-family driver.",
                               py::is_final());
    no_constructor(curves);
    // The five curve getters share optional_curve, so an estimator left out of the
    // AllanEstimatorSet reads as None here and not as an empty curve.
    curves.def_property_readonly(
        "adev", [](const C& c) { return optional_curve(c.adev); },
        "Plain non-overlapping Allan deviation, if requested.");
    curves.def_property_readonly(
        "overlapping_adev", [](const C& c) { return optional_curve(c.overlapping_adev); },
        "Fully overlapping Allan deviation, if requested.");
    curves.def_property_readonly(
        "mdev", [](const C& c) { return optional_curve(c.mdev); }, "Modified Allan deviation, if requested.");
    curves.def_property_readonly(
        "hdev", [](const C& c) { return optional_curve(c.hdev); },
        "Overlapping Hadamard deviation, if requested.");
    curves.def_property_readonly(
        "tdev", [](const C& c) { return optional_curve(c.tdev); }, "Time deviation, if requested.");
    curves.def("__repr__", [](const C&) { return std::string("AllanDeviationCurves()"); });
}

// ------------------------------------------------------------------ functions

void register_functions(py::module_& module) {
    add_function(
        module, "compute_allan_deviations",
        [](py::object input) {
            // The explicit return type keeps this a reference to the input held by the Python
            // object. The lambda's own input parameter keeps that object alive until the
            // computation below has finished.
            const auto& in = arg_convert("input", [&]() -> const cs::AllanInput& {
                return value_from_py<cs::AllanInput>(input, "AllanInput");
            });
            // The core result is returned out of the lock-free section first and examined by
            // or_raise afterwards. The conversion to a Python object happens later still, when
            // pybind11 handles the return value.
            return or_raise(interruptible_without_gil([&] { return cs::compute_allan_deviations(in); }));
        },
        "compute_allan_deviations(input)\n--\n\nCompute the requested Allan-family curves.", py::arg("input"));
    // Each estimator is a template argument of single, which gives it a plain function with the
    // shared argument handling. A core function can be added this way if its signature matches
    // SingleEstimator exactly. Otherwise the line does not compile.
    add_function(module, "allan_deviation", &single<&cs::allan_deviation>,
                 "allan_deviation(series, tau0_s, averaging_factors)\n--\n\n"
                 "Plain non-overlapping Allan deviation for explicit averaging factors.",
                 py::arg("series"), py::arg("tau0_s"), py::arg("averaging_factors"));
    add_function(module, "overlapping_adev", &single<&cs::overlapping_adev>,
                 "overlapping_adev(series, tau0_s, averaging_factors)\n--\n\n"
                 "Fully overlapping Allan deviation for explicit averaging factors.",
                 py::arg("series"), py::arg("tau0_s"), py::arg("averaging_factors"));
    add_function(module, "modified_adev", &single<&cs::modified_adev>,
                 "modified_adev(series, tau0_s, averaging_factors)\n--\n\n"
                 "Modified Allan deviation for explicit averaging factors.",
                 py::arg("series"), py::arg("tau0_s"), py::arg("averaging_factors"));
    add_function(module, "hadamard_deviation", &single<&cs::hadamard_deviation>,
                 "hadamard_deviation(series, tau0_s, averaging_factors)\n--\n\n"
                 "Overlapping Hadamard deviation for explicit averaging factors.",
                 py::arg("series"), py::arg("tau0_s"), py::arg("averaging_factors"));
    add_function(module, "time_deviation", &single<&cs::time_deviation>,
                 "time_deviation(series, tau0_s, averaging_factors)\n--\n\n"
                 "Time deviation for explicit averaging factors.",
                 py::arg("series"), py::arg("tau0_s"), py::arg("averaging_factors"));
}

}  // namespace

// Registers the classes ahead of the functions that take or return them. pybind11 can convert a
// core value to Python only once its class is registered, so a function without its result class
// would fail when called.
void register_clock_stability(py::module_& module) {
    register_series(module);
    register_tau_grid(module);
    // Publishes the class held in the static cell. The options constructor checks against the same
    // cell, so members taken from the module are accepted there.
    add_object(module, "GapPolicy", gap_policy_type());
    add_object(module, "AllanEstimator", estimator_type());
    register_estimator_set(module);
    register_options(module);
    register_input(module);
    register_results(module);
    // The power-law functions take AllanResult curves, which register_results has just added. The
    // power-law classes and functions are registered separately, with the types first.
    clock_stability::register_power_law_classes(module);
    register_functions(module);
    clock_stability::register_power_law_functions(module);
}

}  // namespace veldrian::bind
