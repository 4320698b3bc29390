// The `normality` binding module: sample moments and normality tests of a
// residual set, read in place from a contiguous float64 array.
#include <pybind11/pybind11.h>

#include <span>

#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "quality/normality.hpp"
#include "registry.hpp"

namespace veldrian::bind {
namespace {

namespace core = veldrian_core::quality::normality;

// Borrows the array's buffer instead of copying it, so the span is good only while that buffer
// lives. The binding functions below keep both `x` and the view in their own frames until the test
// has returned.
std::span<const double> residual_slice(const F64View1& view) {
    // A span can only step one element at a time, so a strided view has to be refused. For a slice
    // like a[::2] over ten values, size is 5, and a span from data would cover elements 0 to 4 of
    // the base array instead of 0, 2, 4, 6 and 8. In one dimension either flag is enough.
    if (!(view.layout.c_contiguous || view.layout.f_contiguous)) {
        throw py::value_error("The given array is not contiguous");
    }
    // An empty array becomes an empty span without its data pointer being used. It still goes on
    // to the test, which sees a count of zero.
    if (view.size == 0) return {};
    return {view.data, static_cast<std::size_t>(view.size)};
}

// T is deduced from the core result, so the same helper serves the plain doubles and the result
// structs. An error leaves as a C++ exception that pybind11 turns into ValueError at the call
// boundary, carrying the core's message.
template <typename T>
T value_or_raise(std::expected<T, core::NormalityError> result) {
    if (!result) throw py::value_error(result.error().message());
    // Reading through * is defined only when the expected holds a value, so the check above has to
    // stay first.
    return *result;
}

// Hundreds of millions of residuals take seconds to check and sum, and
// Shapiro-Wilk sorts them: every test runs on the view without the lock.
template <typename Test>
auto on_residuals(const F64View1& view, Test&& test) {
    // The layout check runs before the lock is given up, so a rejected array never starts the
    // computation.
    const std::span<const double> values = residual_slice(view);
    // The callable runs without the interpreter lock and so must not touch Python objects. That is
    // why callers turn their flags into plain bools first. The error is unpacked after the call
    // has come back.
    return value_or_raise(interruptible_without_gil([&] { return test(values); }));
}

// The labels repeat the property names registered below, so rename them together. The fisher
// setting is not printed: a near-Gaussian sample shows kurtosis_excess near 0 or near 3 depending
// on the flag used.
std::string moment_stats_repr(const core::MomentStats& s) {
    return Repr("MomentStats")
        .field("mean", plain(s.mean))
        .field("variance", plain(s.variance))
        .field("skewness", plain(s.skewness))
        .field("kurtosis_excess", plain(s.kurtosis_excess))
        .str();
}

std::string normality_test_repr(const core::NormalityTest& t) {
    return Repr("NormalityTest").field("statistic", plain(t.statistic)).field("p_value", plain(t.p_value)).str();
}

// Arguments arrive as raw objects so that the kit converters check them and get the argument name.
// The array is converted before the flag, which decides the error reported when both are bad.
double skewness(py::object x, py::object bias) {
    const F64View1 view = f64_view1(x, "x");
    const bool b = arg_bool(bias, "bias");
    return on_residuals(view, [&](std::span<const double> v) { return core::skewness(v, b); });
}

// With both flags true, [1, 2, 3, 4] has m2 = 1.25 and m4 = 2.5625, so the result is 2.5625 /
// 1.5625 - 3 = -1.36. With fisher false it is 1.64.
double kurtosis(py::object x, py::object fisher, py::object bias) {
    const F64View1 view = f64_view1(x, "x");
    const bool f = arg_bool(fisher, "fisher");
    const bool b = arg_bool(bias, "bias");
    return on_residuals(view, [&](std::span<const double> v) { return core::kurtosis(v, f, b); });
}

core::MomentStats moments(py::object x, py::object fisher, py::object bias) {
    const F64View1 view = f64_view1(x, "x");
    const bool f = arg_bool(fisher, "fisher");
    const bool b = arg_bool(bias, "bias");
    return on_residuals(view, [&](std::span<const double> v) { return core::moments(v, f, b); });
}

// Worked case: [1, 2, 3, 4] has skewness 0 and excess kurtosis -1.36, so JB = 4/6 * (1.36^2 / 4),
// about 0.308, and p = exp(-0.154), about 0.857.
core::NormalityTest jarque_bera(py::object x) {
    const F64View1 view = f64_view1(x, "x");
    return on_residuals(view, [](std::span<const double> v) { return core::jarque_bera(v); });
}

// The span's elements are const, so the sorting this test needs cannot reorder the caller's array
// through it.
core::NormalityTest shapiro_wilk(py::object x) {
    const F64View1 view = f64_view1(x, "x");
    return on_residuals(view, [](std::span<const double> v) { return core::shapiro_wilk(v); });
}

}  // namespace

// Both result classes are registered here along with the functions that return them. pybind11 can
// only convert a returned struct whose type is registered; otherwise the call ends in a TypeError.
void register_normality(py::module_& module) {
    auto stats = add_class<core::MomentStats>(
        module, "MomentStats",
        "The sample mean, variance, skewness and kurtosis of a residual set.\n\n"
        "Returned by moments(); not constructible from Python.");
    value_class_module(stats);
    no_constructor(stats);
    // The properties have getters only, so a result cannot be changed from Python once returned.
    stats.def_property_readonly(
        "mean", [](const core::MomentStats& s) { return s.mean; }, "Arithmetic mean of the residual set.");
    stats.def_property_readonly(
        "variance", [](const core::MomentStats& s) { return s.variance; },
        "Population variance (the biased second central moment, divisor n).");
    stats.def_property_readonly(
        "skewness", [](const core::MomentStats& s) { return s.skewness; },
        "Skewness, biased or bias-corrected according to the bias flag of the call.");
    stats.def_property_readonly(
        "kurtosis_excess", [](const core::MomentStats& s) { return s.kurtosis_excess; },
        "Excess kurtosis (zero for a Gaussian) when the fisher flag was set; otherwise the Pearson "
        "kurtosis (three for a Gaussian).");
    stats.def("__repr__", &moment_stats_repr);

    auto test = add_class<core::NormalityTest>(
        module, "NormalityTest",
        "A normality test result: the test statistic and its upper-tail p-value.\n\n"
        "Returned by jarque_bera() and shapiro_wilk(); not constructible from Python.");
    value_class_module(test);
    no_constructor(test);
    test.def_property_readonly(
        "statistic", [](const core::NormalityTest& t) { return t.statistic; },
        "The test statistic: Jarque-Bera JB or Shapiro-Wilk W.");
    test.def_property_readonly(
        "p_value", [](const core::NormalityTest& t) { return t.p_value; },
        "Upper-tail p-value for the null hypothesis of normality.");
    test.def("__repr__", &normality_test_repr);

    // The first docstring line, closed by "--", is the form CPython reads as a text signature. It
    // is written by hand, so its names and defaults must be kept equal to the py::arg list. The
    // three-value minimum comes from the correction factor sqrt(n(n-1)) / (n-2), which divides by
    // zero at n = 2.
    add_function(module, "skewness", &skewness,
                 "skewness(x, bias=True)\n--\n\n"
                 "Sample skewness of a residual set, as scipy.stats.skew with the same bias flag.\n\n"
                 "x is a contiguous one-dimensional float64 array, read in place. bias=True gives the "
                 "biased (population) estimator m3 / m2**1.5; bias=False applies the small-sample "
                 "correction, which needs at least three values.",
                 py::arg("x"), py::arg("bias") = true);
    // The corrected estimator divides by (n-2)(n-3), hence four values where skewness needs three.
    add_function(module, "kurtosis", &kurtosis,
                 "kurtosis(x, fisher=True, bias=True)\n--\n\n"
                 "Sample kurtosis of a residual set, as scipy.stats.kurtosis with the same flags.\n\n"
                 "fisher=True reports the excess kurtosis m4 / m2**2 - 3, fisher=False the Pearson "
                 "kurtosis. bias=True gives the biased estimator; bias=False applies the small-sample "
                 "correction, which needs at least four values.",
                 py::arg("x"), py::arg("fisher") = true, py::arg("bias") = true);
    // The stricter of the two minimums applies: three values with bias=False are enough for
    // skewness() but not here.
    add_function(module, "moments", &moments,
                 "moments(x, fisher=True, bias=True)\n--\n\n"
                 "Mean, population variance, skewness and kurtosis of a residual set as MomentStats.\n\n"
                 "The flags apply exactly as in skewness() and kurtosis(), whose results the fields "
                 "equal bit for bit; bias=False therefore needs at least four values.",
                 py::arg("x"), py::arg("fisher") = true, py::arg("bias") = true);
    add_function(module, "jarque_bera", &jarque_bera,
                 "jarque_bera(x)\n--\n\n"
                 "Jarque-Bera normality test of a residual set as NormalityTest.\n\n"
                 "The statistic uses the biased skewness and the biased excess kurtosis; the p-value is "
                 "the closed-form chi-square(2) survival function exp(-statistic/2). Needs at least two "
                 "values.",
                 py::arg("x"));
    add_function(module, "shapiro_wilk", &shapiro_wilk,
                 "shapiro_wilk(x)\n--\n\n"
                 "Shapiro-Wilk normality test of a residual set as NormalityTest.\n\n"
                 "Follows Royston's algorithm AS R94, as scipy.stats.shapiro does. W lies in (0, 1]; "
                 "values near one indicate a Gaussian sample. Needs at least three values.",
                 py::arg("x"));
}

}  // namespace veldrian::bind
