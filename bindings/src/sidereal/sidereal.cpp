// The `sidereal` binding module: constellation repeat periods, broadcast
// orbit repeat lags, the sidereal residual filter and periodicity strength.
// Durations cross as float seconds and become whole nanoseconds here;
// filter failures are plain ValueErrors with their text.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "broadcast/broadcast_ephemeris.hpp"
#include "id/gnss_system.hpp"
#include "kit/args.hpp"
#include "kit/contiguous.hpp"
#include "kit/gil.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "kit/init_doc.hpp"
#include "marshal.hpp"
#include "observables/observables.hpp"
#include "sidereal/sidereal.hpp"
#include "errors/time_model.hpp"

namespace veldrian::bind {

namespace {

namespace sr = veldrian_core::sidereal;
using veldrian_core::astro::time::Duration;

// Seconds to a duration; a refusal is the time-model ValueError prefixed
// with the argument's name.
Duration seconds_to_duration(double seconds, const char* name) {
    // from_seconds hands back a result that is false when the number cannot be a duration, so it
    // has to be tested before the dereference on the last line.
    auto d = Duration::from_seconds(seconds);
    // from_seconds sees a bare number and cannot know which argument it came from, so the text is
    // completed here: a refused `period_s` reads `period_s: ` followed by the core's own wording.
    // The original error goes along beside the text.
    if (!d) throw time_model_error::py_error(d.error(), std::string(name) + ": " + d.error().display());
    return *d;
}

// Two steps can fail here: arg_f64 reading the Python object as a double, then seconds_to_duration
// judging the number. Both get the same name, so either failure can point at the argument.
Duration duration_arg(py::handle obj, const char* name) { return seconds_to_duration(arg_f64(obj, name), name); }

// Unwraps a core result. The parameter is this function's own, so its value is moved out instead
// of copied, which matters for the vectors in a filter output. A failure carries the core's text
// with no argument name, unlike the errors from seconds_to_duration.
template <typename T>
T or_raise(sr::SiderealResult<T> result) {
    if (!result) throw py::value_error(result.error().display());
    return std::move(*result);
}

py::list strength_list(const std::vector<std::pair<Duration, double>>& rows) {
    py::list out;
    for (const auto& [period, strength] : rows) out.append(py::make_tuple(period.seconds(), strength));
    return out;
}

// Yields one duration per array element, in input order and with duplicates kept. The first
// refused element aborts the whole conversion, and its error names the array, not the position of
// the element.
std::vector<Duration> candidates_arg(py::handle obj) {
    const std::vector<double> seconds = contiguous_f64_copy(obj, "candidate_periods_s");
    std::vector<Duration> out;
    out.reserve(seconds.size());
    for (const double s : seconds) out.push_back(seconds_to_duration(s, "candidate_periods_s"));
    return out;
}

void register_classes(py::module_& module) {
    using M = sr::SiderealTemplateMethod;
    auto method = add_class<M>(module, "SiderealTemplateMethod",
                               "Template estimator used by the sidereal residual filter.", py::is_final());
    // A method is obtained from the three factories below, which set the kind and, for ewma, its
    // gain together.
    no_constructor(method);
    method.def_static(
        "mean", [] { return M::mean(); },
        "mean()\n--\n\nArithmetic mean of covered prior samples in the same phase bin.");
    method.def_static(
        "robust_mad", [] { return M::robust_mad(); },
        "robust_mad()\n--\n\nMAD-gated mean of covered prior samples in the same phase bin.");
    method.def_static(
        "ewma", [](py::object alpha) { return M::ewma(arg_f64(alpha, "alpha")); },
        "ewma(alpha)\n--\n\nExponentially weighted mean with gain `alpha`.", py::arg("alpha"));
    method.def_property_readonly(
        "kind", [](const M& m) { return std::string(m.label()); }, "Stable lowercase method label.");
    // Both branches are wrapped in py::object because the conditional operator needs one common
    // type, and a Python float and None have none here. ewma(0.2) gives 0.2, mean() gives None.
    method.def_property_readonly(
        "alpha",
        [](const M& m) { return m.kind == M::Kind::Ewma ? py::object(py::float_(m.alpha)) : py::object(py::none()); },
        "EWMA gain, or `None` for non-EWMA methods.");
    // Written as the factory call that would rebuild the value. Ewma has its own branch because
    // its gain must be shown; for the others the label stands in the place of the factory name.
    method.def("__repr__", [](const M& m) {
        if (m.kind == M::Kind::Ewma) return fmt::format("SiderealTemplateMethod.ewma(alpha={})", plain(m.alpha));
        return fmt::format("SiderealTemplateMethod.{}()", m.label());
    });

    using O = sr::SiderealFilterOptions;
    auto options = add_class<O>(module, "SiderealFilterOptions",
                                "SiderealFilterOptions(sample_interval_s=1.0, prior_periods=1, min_coverage=1, "
                                "template_method=None)\n--\n\n"
                                "Options controlling sidereal residual template stacking.",
                                py::is_final());
    // The arguments arrive as plain objects, so that the arg_ helpers convert them and can name
    // the one that failed. With typed parameters, pybind11 would reject a mismatch itself with its
    // generic signature error.
    options.def(py::init([](py::object sample_interval_s, py::object prior_periods, py::object min_coverage,
                            py::object template_method) {
                    O o;
                    o.sample_interval = duration_arg(sample_interval_s, "sample_interval_s");
                    o.prior_periods = arg_u64(prior_periods, "prior_periods");
                    o.min_coverage = arg_u64(min_coverage, "min_coverage");
                    // None leaves the estimator that a default-constructed options struct already
                    // has, so the default is decided by the core and not repeated here.
                    if (!template_method.is_none()) {
                        o.template_method = arg_convert(
                            "template_method", [&] { return value_from_py<M>(template_method, "SiderealTemplateMethod"); });
                    }
                    return o;
                }),
                py::arg("sample_interval_s") = 1.0, py::arg("prior_periods") = 1, py::arg("min_coverage") = 1,
                py::arg("template_method") = py::none(), init_doc(options).c_str());
    // The interval went through whole nanoseconds, so a finer input does not come back digit for
    // digit: the tenth decimal of 0.1234567891 is lost.
    options.def_property_readonly(
        "sample_interval_s", [](const O& o) { return o.sample_interval.seconds(); },
        "Sampling interval of the residual series, seconds.");
    options.def_property_readonly(
        "prior_periods", [](const O& o) { return o.prior_periods; },
        "Maximum number of prior repeats retained per phase bin.");
    options.def_property_readonly(
        "min_coverage", [](const O& o) { return o.min_coverage; },
        "Minimum prior sample count required before subtracting a template value.");
    // The lambda returns by value, so Python receives its own method object and not a reference
    // into the options.
    options.def_property_readonly(
        "template_method", [](const O& o) { return o.template_method; }, "Template estimator used for covered bins.");
    // Only the label of the method is printed; the gain of an ewma has to be read from
    // `template_method.alpha`.
    options.def("__repr__", [](const O& o) {
        return fmt::format("SiderealFilterOptions(sample_interval_s={}, prior_periods={}, min_coverage={}, "
                           "template_method={})",
                           plain(o.sample_interval.seconds()), o.prior_periods, o.min_coverage,
                           o.template_method.label());
    });

    using F = sr::SiderealFilterOutput;
    auto output = add_class<F>(module, "SiderealFilterOutput", "Output of sidereal residual filtering.",
                               py::is_final());
    // Instances come from sidereal_filter, which fills all the vectors in one run.
    no_constructor(output);
    output.def_property_readonly(
        "filtered",
        [](const F& f) { return marshal::np_array(f.filtered); },
        "Filtered residuals after covered template subtraction.");
    output.def_property_readonly(
        "template",
        [](const F& f) { return marshal::np_array(f.template_values); },
        "Last template value per phase bin, with `NaN` for bins without coverage.");
    output.def_property_readonly(
        "coverage",
        [](const F& f) {
            // A bin per second of a long period: millions of entries.
            py::list out(f.coverage.size());
            // The list was created at full length with empty slots, so every index must be
            // assigned before it is returned.
            for (std::size_t i = 0; i < f.coverage.size(); ++i) {
                // Lets a pending interrupt such as Ctrl-C be noticed during a long loop. If this
                // throws, the partly filled list is a local and is released without reaching
                // Python.
                check_signals_at(i);
                out[i] = py::int_(f.coverage[i]);
            }
            return out;
        },
        "Prior sample count behind each phase-bin decision.");
    output.def_property_readonly(
        "under_covered",
        [](const F& f) {
            NewBoolArray a = new_bool_array({static_cast<std::ptrdiff_t>(f.under_covered.size())});
            // The core's flags are numbers, and any non-zero one counts as true: 0, 1, 1 becomes
            // False, True, True.
            for (std::size_t i = 0; i < f.under_covered.size(); ++i) a.data[i] = f.under_covered[i] != 0;
            return a.array;
        },
        "Whether each phase bin was under-covered for its last decision.");
    // Counts residual samples, not phase bins. `template`, `coverage` and `under_covered` are
    // indexed by bin, so their length can differ from this one.
    output.def("__len__", [](const F& f) { return f.filtered.size(); });
    output.def("__repr__", [](const F& f) { return fmt::format("SiderealFilterOutput(samples={})", f.filtered.size()); });
}

void register_functions(py::module_& module) {
    add_function(
        module, "repeat_period",
        [](py::object system) { return sr::repeat_period(arg_gnss_system(system, "system")).seconds(); },
        "repeat_period(system)\n--\n\nDefault ground-track repeat period for a GNSS constellation, seconds.",
        py::arg("system"));
    add_function(
        module, "orbit_repeat_lag",
        [](py::object ephemeris, py::object satellite, py::object near_epoch_j2000_s) {
            // A null pointer means the object is not a broadcast ephemeris. The check sits inside
            // the arg_convert lambda so that the type error is raised in the context of the
            // `ephemeris` argument. The pointer is held until the core call below has finished
            // with the store.
            const BroadcastEphemerisPtr held = arg_convert("ephemeris", [&] {
                BroadcastEphemerisPtr p = broadcast_ephemeris_ptr(ephemeris);
                if (!p) throw type_conversion_error(ephemeris, "BroadcastEphemeris");
                return p;
            });
            const std::string token = arg_str(satellite, "satellite");
            const double epoch = arg_f64(near_epoch_j2000_s, "near_epoch_j2000_s");
            // The satellite text is parsed after all three arguments were converted, so an epoch
            // of the wrong type is reported before a malformed satellite name.
            const auto id = observables::parse_satellite(token);
            return or_raise(sr::orbit_repeat_lag(held->store, id, epoch)).seconds();
        },
        "orbit_repeat_lag(ephemeris, satellite, near_epoch_j2000_s)\n--\n\n"
        "Per-satellite broadcast-orbit repeat lag, seconds.",
        py::arg("ephemeris"), py::arg("satellite"), py::arg("near_epoch_j2000_s"));
    add_function(
        module, "sidereal_filter",
        [](py::object series, py::object period_s, py::object options) {
            // The series is copied into a vector of its own, because the filter runs without the
            // GIL and must not depend on memory that Python code could change meanwhile.
            const std::vector<double> values = contiguous_f64_copy(series, "series");
            const Duration period = duration_arg(period_s, "period_s");
            // With `options=None` these are the core struct's defaults, not the ones in the
            // SiderealFilterOptions constructor signature. Whoever changes one set should compare
            // it with the other.
            sr::SiderealFilterOptions o;
            if (!options.is_none()) {
                o = arg_convert("options", [&] {
                    return value_from_py<sr::SiderealFilterOptions>(options, "SiderealFilterOptions");
                });
            }
            // The lambda works on C++ locals alone, as it must while the GIL is released. Raising
            // is left to or_raise, which runs once the call has returned.
            return or_raise(interruptible_without_gil([&] { return sr::sidereal_filter(values, period, o); }));
        },
        "sidereal_filter(series, period_s, options=None)\n--\n\nApply sidereal residual template filtering.",
        py::arg("series"), py::arg("period_s"), py::arg("options") = py::none());
    add_function(
        module, "periodicity_strength",
        [](py::object series, py::object candidate_periods_s) {
            const std::vector<double> values = contiguous_f64_copy(series, "series");
            const std::vector<Duration> candidates = candidates_arg(candidate_periods_s);
            // Read from the inside out: compute without the GIL, turn a failure into a ValueError,
            // then build the Python list. Moving strength_list into the lambda would create Python
            // objects without the GIL.
            return strength_list(
                or_raise(interruptible_without_gil([&] { return sr::periodicity_strength(values, candidates); })));
        },
        "periodicity_strength(series, candidate_periods_s)\n--\n\nRobust periodicity strength for 1 Hz samples.",
        py::arg("series"), py::arg("candidate_periods_s"));
    add_function(
        module, "periodicity_strength_with_sample_interval",
        [](py::object series, py::object candidate_periods_s, py::object sample_interval_s) {
            const std::vector<double> values = contiguous_f64_copy(series, "series");
            const std::vector<Duration> candidates = candidates_arg(candidate_periods_s);
            // The interval is converted last, after the series and the candidates, so their errors
            // come first.
            const Duration interval = duration_arg(sample_interval_s, "sample_interval_s");
            return strength_list(or_raise(interruptible_without_gil(
                [&] { return sr::periodicity_strength_with_sample_interval(values, candidates, interval); })));
        },
        "periodicity_strength_with_sample_interval(series, candidate_periods_s, sample_interval_s)\n--\n\n"
        "Robust periodicity strength for an explicit sample interval.",
        py::arg("series"), py::arg("candidate_periods_s"), py::arg("sample_interval_s"));
}

}  // namespace

// Classes go in before functions: pybind11 can convert a returned SiderealFilterOutput to Python
// only once its class is registered.
void register_sidereal(py::module_& module) {
    register_classes(module);
    register_functions(module);
}

}  // namespace veldrian::bind
