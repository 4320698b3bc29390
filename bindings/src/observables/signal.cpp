// GPS C/A codes, replicas, chip correlation, coherent correlation of IQ
// samples and the acquisition search, with their option and result classes.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "error_conversion.hpp"
#include "kit/adopt_array.hpp"
#include "kit/args.hpp"
#include "kit/gil.hpp"
#include "kit/init_doc.hpp"
#include "kit/module.hpp"
#include "kit/numpy.hpp"
#include "kit/repr.hpp"
#include "kit/value_class.hpp"
#include "observables/observables.hpp"
#include "signal/signal.hpp"

namespace veldrian::bind::observables {

namespace {

namespace sig = veldrian_core::signal;

// Creates Python objects, so it must run with the interpreter lock held. The detail dictionary
// always has family, message and kind; the other keys depend on the kind.
PendingError signal_error(const sig::SignalError& error) {
    return exception_with_detail(&value_error_class, error.message(), [&] {
        py::dict d;
        d["family"] = "SignalError";
        d["message"] = utf8_str(error.message());
        d["kind"] = utf8_str(error.kind_name());
        // The key prn exists for an unsupported PRN alone, and field and reason for invalid input
        // alone. A handler has to look at kind before it reads them.
        if (error.kind == sig::SignalError::Kind::unsupported_prn) d["prn"] = error.prn;
        if (error.kind == sig::SignalError::Kind::invalid_input) {
            d["field"] = utf8_str(error.field);
            d["reason"] = utf8_str(error.reason);
        }
        return d;
    });
}

// Takes the result as an rvalue and moves the value out, so a named result must be passed with
// std::move and not used afterwards. As it may build an exception through signal_error, it belongs
// outside the work that runs without the lock.
template <typename T>
T unwrap(std::expected<T, sig::SignalError>&& r) {
    if (!r) throw signal_error(r.error());
    return std::move(*r);
}

// Each item must be an integer from -128 to 127, checked before the cast: 130 raises, where a bare
// cast would wrap it to -126. The values are not limited to +1 and -1.
std::vector<sig::Chip> chips_arg(py::handle obj, const char* name) {
    return arg_list<sig::Chip>(obj, name,
                               [](py::handle item) { return static_cast<sig::Chip>(to_int_in_range(item, -128, 127)); });
}

// A code for the correlations over every lag, which run without the lock.
// An int8 array (as ca_code and replica return) or an int64 one (NumPy's
// own integers) is only viewed here, and copied by `chips` in the work: a
// long code's item-by-item conversion would stop the other threads. An
// int64 array with a value outside int8 is converted as anything else is,
// which raises the conversion's own error; the range is checked here, in
// the same order of arguments, at a fraction of the conversion's cost.
class LongCode {
public:
    // Settles on one of three routes: an int8 view, an int64 view, or converted chips. Nothing is
    // copied for the first two until chips() is called. Lists and arrays of other types take the
    // third and pay for it here, with the lock held.
    LongCode(py::handle obj, const char* name) : i8_(try_i8_view1(obj)) {
        if (!i8_) i64_ = try_i64_view1(obj);
        // Dropping the view sends the array to chips_arg below. For [1, 200] that conversion meets
        // 200 and raises; if the view were kept, the later cast would turn 200 into -56 without a
        // word.
        if (i64_ && !chips_in_range(*i64_)) i64_.reset();
        if (!i8_ && !i64_) chips_ = chips_arg(obj, name);
    }

    // Call without the lock.
    const std::vector<sig::Chip>& chips() {
        // The empty test makes the copy happen once: a second call returns the stored chips. A
        // code of length zero is copied again each time, which costs nothing and gives the same
        // empty vector.
        if (i8_ && chips_.empty()) copy(*i8_);
        if (i64_ && chips_.empty()) copy(*i64_);
        return chips_;
    }

private:
    static bool chips_in_range(const I64View1& view) {
        bool in_range = true;
        // Both ends are accepted, so -128 and 127 pass. The loop runs through the whole view
        // without stopping early, and an empty view counts as in range.
        for (std::ptrdiff_t i = 0; i < view.size; ++i) in_range &= view[i] >= -128 && view[i] <= 127;
        return in_range;
    }

    // Serves both view types. The cast cannot lose anything: int8 values fit as they are, and an
    // int64 view gets here only after chips_in_range has accepted it.
    template <typename View>
    void copy(const View& view) {
        chips_.resize(static_cast<std::size_t>(view.size));
        for (std::ptrdiff_t i = 0; i < view.size; ++i) {
            chips_[static_cast<std::size_t>(i)] = static_cast<sig::Chip>(view[i]);
        }
    }

    // At most one of the two views is engaged, since the int64 one is tried only when this one is
    // absent. If neither is, chips_ was filled by the constructor.
    std::optional<ArrayView1<std::int8_t>> i8_;
    std::optional<I64View1> i64_;
    // Stays empty while a view is pending, which is what chips() tests. Read the code through
    // chips() and not directly, or an array argument would look like an empty code.
    std::vector<sig::Chip> chips_;
};

// Rows of an (n, 2) float64 array, read through its strides. The shape is
// checked separately so that every argument is converted first.
std::vector<sig::IqSample> iq_samples_from_array(const F64View2& view, const char* name) {
    // The row count is not checked here: zero rows of two columns give an empty vector, which goes
    // on to the core.
    if (view.cols != 2) throw py::value_error(fmt::format("{} must have shape (n, 2), got (_, {})", name, view.cols));
    std::vector<sig::IqSample> out(static_cast<std::size_t>(view.rows));
    // Column 0 is the in-phase part and column 1 the quadrature part. The result owns its samples
    // and no longer depends on the array.
    for (std::ptrdiff_t r = 0; r < view.rows; ++r) out[static_cast<std::size_t>(r)] = {view(r, 0), view(r, 1)};
    return out;
}

template <typename T>
T options_or_default(py::handle obj, const char* name, const char* class_name) {
    // None yields the defaults of the core structure, not those in the constructors registered
    // below. The defaults thus exist in two places, and a change to one must be repeated in the
    // other for acquire(x, prn) and acquire(x, prn, AcquisitionOptions()) to stay equal.
    if (obj.is_none()) return T{};
    return arg_convert(name, [&]() -> T { return value_from_py<T>(obj, class_name); });
}

py::object ca_code(py::object prn) { return adopt_i8_array(unwrap(sig::ca_code(arg_i64(prn, "prn")))); }

int ca_chip(py::object prn, py::object index) {
    // Converted in a statement of its own because C++ leaves the evaluation order of function
    // arguments open. With two bad arguments, the error is now always the one for prn.
    const auto p = arg_i64(prn, "prn");
    const auto i = arg_i64(index, "index");
    return unwrap(sig::ca_chip(p, i));
}

// Every lag of a code: the work grows as n log n, hundreds of milliseconds
// for the longest codes broadcast, and without bound for the caller's own.
py::object autocorrelation(py::object code) {
    LongCode c(code, "code");
    // chips() is called inside the lambda, so copying a viewed array also happens without the
    // lock. The array for the result is made after the lock is back. The core returns plain lags
    // here, so there is no error to unwrap.
    return adopt_i32_array(interruptible_without_gil([&] { return sig::autocorrelation(c.chips()); }));
}

py::object cross_correlation(py::object a, py::object b) {
    // Both codes are examined before the lock is released, so an unusable code_a is reported ahead
    // of code_b, and no conversion error can arise during the work.
    LongCode ca(a, "code_a");
    LongCode cb(b, "code_b");
    auto lags = interruptible_without_gil([&] { return sig::cross_correlation(ca.chips(), cb.chips()); });
    // The lambda returned the error as a value; it is turned into an exception only now, when the
    // lock is held again and Python objects may be created.
    return adopt_i32_array(unwrap(std::move(lags)));
}

std::int32_t correlation_at(py::object a, py::object b, py::object lag) {
    // A single lag is computed with the lock held, so both codes are simply converted item by
    // item, arrays included. For many lags of long codes, cross_correlation is the better choice.
    auto ca = chips_arg(a, "code_a");
    auto cb = chips_arg(b, "code_b");
    const auto l = arg_i64(lag, "lag");
    return unwrap(sig::correlation_at(ca, cb, l));
}

sig::CorrelationResult correlate_against(py::object iq, py::object code, py::object rate, py::object doppler) {
    const F64View2 view = f64_view2(iq, "iq");
    auto chips = chips_arg(code, "code");
    const double fs = arg_f64(rate, "sample_rate_hz");
    const double fd = arg_f64(doppler, "doppler_hz");
    // The samples are copied after the code, the rate and the Doppler have been converted. An
    // array of three columns together with a bad rate therefore reports the rate, and the copy is
    // not made in vain.
    const auto samples = iq_samples_from_array(view, "iq");
    const auto [i, q] = unwrap(sig::correlate_against(samples, chips, fs, fd));
    // Unlike `correlate`, an overflowing power is returned as infinity.
    const double ii = i * i;
    // For i = 3 and q = 4 the power is 9 + 16 = 25. With i = 1e200 the square exceeds the range of
    // a double, so the power is infinite while i itself is still returned as a finite number.
    const double qq = q * q;
    return {i, q, ii + qq};
}

py::object replica(py::object prn, py::object options) {
    const auto p = arg_i64(prn, "prn");
    const auto o = options_or_default<sig::ReplicaOptions>(options, "options", "ReplicaOptions");
    // Declared outside the try block so that the result outlives it. Unwrapping follows after the
    // handlers, which leaves them to deal with failed allocations in the core call alone.
    std::expected<std::vector<sig::Chip>, sig::SignalError> chips;
    // A count no allocation can hold is the caller's memory error, not a crash.
    try {
        // The number of samples comes straight from the caller's options. A vector reports an
        // unattainable size in two ways: length_error if it exceeds what the type can ever hold,
        // and bad_alloc if the memory is not to be had. Both become MemoryError.
        chips = sig::replica(p, o);
    } catch (const std::bad_alloc&) {
        // Sets the Python exception first, because error_already_set picks up the one that is
        // pending when it is constructed.
        PyErr_NoMemory();
        throw py::error_already_set();
    } catch (const std::length_error&) {
        PyErr_NoMemory();
        throw py::error_already_set();
    }
    return adopt_i8_array(unwrap(std::move(chips)));
}

// Arguments are converted in order and the sample array is copied last, as in correlate_against.
// The correlation itself runs with the lock held, so other Python threads wait for it.
sig::CorrelationResult correlate(py::object iq, py::object prn, py::object options) {
    const F64View2 view = f64_view2(iq, "iq");
    const auto p = arg_i64(prn, "prn");
    const auto o = options_or_default<sig::CorrelateOptions>(options, "options", "CorrelateOptions");
    const auto samples = iq_samples_from_array(view, "iq");
    return unwrap(sig::correlate(samples, p, o));
}

sig::AcquisitionResult acquire(py::object samples, py::object prn, py::object options) {
    const F64View2 view = f64_view2(samples, "samples");
    const auto p = arg_i64(prn, "prn");
    const auto o = options_or_default<sig::AcquisitionOptions>(options, "options", "AcquisitionOptions");
    // The copy is made before the lock is released. Another thread may then write to the caller's
    // array during the search without affecting the samples being searched.
    const auto rows = iq_samples_from_array(view, "samples");
    // The search costs the square of the samples per code period for every
    // Doppler bin: seconds at a high rate. It runs without the lock.
    return unwrap(interruptible_without_gil([&] { return sig::acquire(rows, p, o); }));
}

using LinkFormula = std::expected<double, sig::SignalError> (*)(double, double);

// The formula is a template argument, so each one gives its own function and needs no captured
// state. It must have exactly the signature of LinkFormula; the integration time is always its
// second argument.
template <LinkFormula F>
double link_formula(py::object a, const char* a_name, py::object b) {
    // The name varies with the formula, freq_error_hz or cn0_dbhz, so that an error names the
    // argument as the Python caller knows it.
    const double x = arg_f64(a, a_name);
    const double t = arg_f64(b, "integration_time_s");
    return unwrap(F(x, t));
}

// Copies the bin frequencies into a new float64 array on each read, one element per Doppler bin,
// so changes to the array do not reach the grid.
py::object grid_doppler(const sig::AcquisitionGrid& g) {
    NewF64Array out = new_f64_array({static_cast<std::ptrdiff_t>(g.doppler_hz.size())});
    for (std::size_t k = 0; k < g.doppler_hz.size(); ++k) out.data[k] = g.doppler_hz[k];
    return out.array;
}

// The text up to the "--" line is the signature that Python's inspection reads. It is written by
// hand, so its defaults must be changed together with the py::arg values in
// register_signal_classes.
constexpr const char* replica_doc =
    "ReplicaOptions(sample_rate_hz=2046000.0, num_samples=2046, code_phase_chips=0.0, code_doppler_hz=0.0)\n--\n\n"
    "GPS C/A replica generation options.";
constexpr const char* correlate_doc =
    "CorrelateOptions(sample_rate_hz=2046000.0, doppler_hz=0.0, code_phase_chips=0.0, code_doppler_hz=0.0)\n--\n\n"
    "Coherent GPS C/A correlation options.";
// The signature shows an ellipsis for doppler_min_hz; the registered default is -2500.0.
constexpr const char* acquisition_doc =
    "AcquisitionOptions(sample_rate_hz=2046000.0, doppler_min_hz=..., doppler_max_hz=2500.0, "
    "doppler_step_hz=500.0)\n--\n\nGPS C/A acquisition search options.";

}  // namespace

void register_signal_classes(py::module_& module) {
    {
        using O = sig::ReplicaOptions;
        auto cls = add_class<O>(module, "ReplicaOptions", replica_doc, py::is_final());
        // The parameters are plain Python objects so that each conversion can name its argument in
        // the error. The last one stands inside the braces, which are evaluated from left to
        // right, so it still runs after the other three.
        cls.def(py::init([](py::object rate, py::object n, py::object phase, py::object doppler) {
                    const double fs = arg_f64(rate, "sample_rate_hz");
                    const auto count = static_cast<std::size_t>(arg_u64(n, "num_samples"));
                    const double ph = arg_f64(phase, "code_phase_chips");
                    return O{fs, count, ph, arg_f64(doppler, "code_doppler_hz")};
                }),
                py::arg("sample_rate_hz") = 2046000.0, py::arg("num_samples") = 2046,
                py::arg("code_phase_chips") = 0.0, py::arg("code_doppler_hz") = 0.0, init_doc(replica_doc).c_str());
        // The properties have no setters. Options cannot change after construction, and a
        // different rate means a new object.
        cls.def_property_readonly("sample_rate_hz", [](const O& o) { return o.sample_rate_hz; });
        cls.def_property_readonly("num_samples", [](const O& o) { return o.num_samples; });
        cls.def_property_readonly("code_phase_chips", [](const O& o) { return o.code_phase_chips; });
        cls.def_property_readonly("code_doppler_hz", [](const O& o) { return o.code_doppler_hz; });
        // 2046 samples at 2046000 per second last exactly 1 ms, in which the 1023 chips of the
        // code pass once: two samples per chip. The values equal the constructor's defaults, so
        // both must be changed together.
        cls.def_static("one_code_period", [] { return O{2046000.0, 2046, 0.0, 0.0}; },
                       "one_code_period()\n--\n\nOne C/A code period at 2.046 MHz.");
        cls.def("__repr__", [](const O& o) {
            return fmt::format("ReplicaOptions(sample_rate_hz={}, num_samples={}, code_phase_chips={}, "
                               "code_doppler_hz={})",
                               plain(o.sample_rate_hz), o.num_samples, plain(o.code_phase_chips),
                               plain(o.code_doppler_hz));
        });
    }
    {
        using O = sig::CorrelateOptions;
        auto cls = add_class<O>(module, "CorrelateOptions", correlate_doc, py::is_final());
        // The second position is the Doppler here but the sample count in ReplicaOptions, so
        // positional arguments do not carry over between the two classes. All four fields are
        // filled by position as doubles, and a swapped pair would compile.
        cls.def(py::init([](py::object rate, py::object doppler, py::object phase, py::object code_doppler) {
                    const double fs = arg_f64(rate, "sample_rate_hz");
                    const double fd = arg_f64(doppler, "doppler_hz");
                    const double ph = arg_f64(phase, "code_phase_chips");
                    return O{fs, fd, ph, arg_f64(code_doppler, "code_doppler_hz")};
                }),
                py::arg("sample_rate_hz") = 2046000.0, py::arg("doppler_hz") = 0.0, py::arg("code_phase_chips") = 0.0,
                py::arg("code_doppler_hz") = 0.0, init_doc(correlate_doc).c_str());
        cls.def_property_readonly("sample_rate_hz", [](const O& o) { return o.sample_rate_hz; });
        cls.def_property_readonly("doppler_hz", [](const O& o) { return o.doppler_hz; });
        cls.def_property_readonly("code_phase_chips", [](const O& o) { return o.code_phase_chips; });
        cls.def_property_readonly("code_doppler_hz", [](const O& o) { return o.code_doppler_hz; });
        cls.def("__repr__", [](const O& o) {
            return fmt::format("CorrelateOptions(sample_rate_hz={}, doppler_hz={}, code_phase_chips={}, "
                               "code_doppler_hz={})",
                               plain(o.sample_rate_hz), plain(o.doppler_hz), plain(o.code_phase_chips),
                               plain(o.code_doppler_hz));
        });
    }
    {
        using R = sig::CorrelationResult;
        auto cls = add_class<R>(module, "CorrelationResult", "Coherent GPS C/A correlation result.", py::is_final());
        // Python code obtains instances from correlate and correlate_against. Both return the core
        // structure, which pybind11 converts through this class.
        no_constructor(cls);
        cls.def_property_readonly("i", [](const R& r) { return r.i; });
        cls.def_property_readonly("q", [](const R& r) { return r.q; });
        cls.def_property_readonly("power", [](const R& r) { return r.power; });
        cls.def("__repr__", [](const R& r) {
            return fmt::format("CorrelationResult(i={}, q={}, power={})", plain(r.i), plain(r.q), plain(r.power));
        });
    }
    {
        using O = sig::AcquisitionOptions;
        auto cls = add_class<O>(module, "AcquisitionOptions", acquisition_doc, py::is_final());
        // The limits and the step are only converted to numbers here. They are not compared with
        // each other, so an object can be built whose minimum lies above its maximum.
        cls.def(py::init([](py::object rate, py::object lo, py::object hi, py::object step) {
                    const double fs = arg_f64(rate, "sample_rate_hz");
                    const double a = arg_f64(lo, "doppler_min_hz");
                    const double b = arg_f64(hi, "doppler_max_hz");
                    return O{fs, a, b, arg_f64(step, "doppler_step_hz")};
                }),
                py::arg("sample_rate_hz") = 2046000.0, py::arg("doppler_min_hz") = -2500.0,
                py::arg("doppler_max_hz") = 2500.0, py::arg("doppler_step_hz") = 500.0,
                init_doc(acquisition_doc).c_str());
        cls.def_property_readonly("sample_rate_hz", [](const O& o) { return o.sample_rate_hz; });
        cls.def_property_readonly("doppler_min_hz", [](const O& o) { return o.doppler_min_hz; });
        cls.def_property_readonly("doppler_max_hz", [](const O& o) { return o.doppler_max_hz; });
        cls.def_property_readonly("doppler_step_hz", [](const O& o) { return o.doppler_step_hz; });
        cls.def("__repr__", [](const O& o) {
            return fmt::format("AcquisitionOptions(sample_rate_hz={}, doppler_min_hz={}, doppler_max_hz={}, "
                               "doppler_step_hz={})",
                               plain(o.sample_rate_hz), plain(o.doppler_min_hz), plain(o.doppler_max_hz),
                               plain(o.doppler_step_hz));
        });
    }
    {
        using G = sig::AcquisitionGrid;
        auto cls = add_class<G>(module, "AcquisitionGrid", "Acquisition grid metadata.", py::is_final());
        // A grid reaches Python as the grid property of an acquisition result.
        no_constructor(cls);
        cls.def_property_readonly("doppler_hz", &grid_doppler);
        cls.def_property_readonly("code_phase_bins", [](const G& g) { return g.code_phase_bins; });
        cls.def_property_readonly("doppler_step_hz", [](const G& g) { return g.doppler_step_hz; });
        cls.def_property_readonly("samples_per_chip", [](const G& g) { return g.samples_per_chip; });
        // Prints the number of Doppler bins, under the label doppler_bins, and not the frequencies
        // themselves, which keeps the text short for a wide search.
        cls.def("__repr__", [](const G& g) {
            return fmt::format("AcquisitionGrid(doppler_bins={}, code_phase_bins={}, doppler_step_hz={}, "
                               "samples_per_chip={})",
                               g.doppler_hz.size(), g.code_phase_bins, plain(g.doppler_step_hz),
                               plain(g.samples_per_chip));
        });
    }
    {
        using R = sig::AcquisitionResult;
        auto cls = add_class<R>(module, "AcquisitionResult",
                                "Result of a 2D C/A code-phase and Doppler acquisition search.", py::is_final());
        no_constructor(cls);
        // The lambda returns by value, so Python gets a copy that remains valid after the result
        // is gone. Each read copies the list of bin frequencies too; keep the grid in a variable
        // when using several of its fields.
        cls.def_property_readonly("grid", [](const R& r) { return r.grid; });
        cls.def_property_readonly("code_phase_chips", [](const R& r) { return r.code_phase_chips; });
        cls.def_property_readonly("doppler_hz", [](const R& r) { return r.doppler_hz; });
        cls.def_property_readonly("metric", [](const R& r) { return r.metric; });
        cls.def_property_readonly("peak_metric", [](const R& r) { return r.peak_metric; });
        cls.def_property_readonly("peak_power", [](const R& r) { return r.peak_power; });
        // The grid and metric are left out; both have to be read through their properties.
        cls.def("__repr__", [](const R& r) {
            return fmt::format("AcquisitionResult(code_phase_chips={}, doppler_hz={}, peak_metric={}, peak_power={})",
                               plain(r.code_phase_chips), plain(r.doppler_hz), plain(r.peak_metric),
                               plain(r.peak_power));
        });
    }
}

// Must be matched by a call to register_signal_classes before these functions are used: the
// options are read from those classes and the correlation and acquisition results are converted to
// them.
void register_signal_functions(py::module_& module) {
    add_function(module, "ca_code", &ca_code,
                 "ca_code(prn)\n--\n\n"
                 "GPS C/A code chips for a PRN as numpy `int8` `(1023,)`, with chips `+1` or `-1`.",
                 py::arg("prn"));
    add_function(module, "ca_chip", &ca_chip,
                 "ca_chip(prn, index)\n--\n\nOne wrapping GPS C/A chip at a zero-based index.", py::arg("prn"),
                 py::arg("index"));
    add_function(module, "autocorrelation", &autocorrelation, "autocorrelation(code)\n--\n\n", py::arg("code"));
    add_function(module, "cross_correlation", &cross_correlation, "cross_correlation(code_a, code_b)\n--\n\n",
                 py::arg("code_a"), py::arg("code_b"));
    add_function(module, "correlation_at", &correlation_at, "correlation_at(code_a, code_b, lag)\n--\n\n",
                 py::arg("code_a"), py::arg("code_b"), py::arg("lag"));
    // The rate and the Doppler are required and given directly, with no options object and no
    // defaults. The caller supplies the code, which need not belong to a GPS satellite.
    add_function(module, "correlate_against", &correlate_against,
                 "correlate_against(iq, code, sample_rate_hz, doppler_hz)\n--\n\n", py::arg("iq"), py::arg("code"),
                 py::arg("sample_rate_hz"), py::arg("doppler_hz"));
    // The None default is passed on as it is, and options_or_default replaces it on each call.
    add_function(module, "replica", &replica,
                 "replica(prn, options=None)\n--\n\nBuild a sampled GPS C/A code replica as numpy `int8` `(n,)`.",
                 py::arg("prn"), py::arg("options") = py::none());
    add_function(module, "correlate", &correlate,
                 "correlate(iq, prn, options=None)\n--\n\n"
                 "Coherently correlate IQ samples against a GPS C/A PRN replica.\n\n"
                 "`iq` must have shape `(n, 2)` with in-phase and quadrature columns.",
                 py::arg("iq"), py::arg("prn"), py::arg("options") = py::none());
    add_function(module, "acquire", &acquire,
                 "acquire(samples, prn, options=None)\n--\n\n"
                 "Acquire a GPS C/A PRN by direct code-phase and Doppler search.\n\n"
                 "`samples` must have shape `(n, 2)` with in-phase and quadrature columns.",
                 py::arg("samples"), py::arg("prn"), py::arg("options") = py::none());
    // The lambda is needed to supply the argument's name, which is not part of the Python call.
    // The name appears three times, here, in the signature text and in py::arg, and the three must
    // agree.
    add_function(
        module, "coherent_loss",
        [](py::object f, py::object t) { return link_formula<&sig::coherent_loss>(f, "freq_error_hz", t); },
        "coherent_loss(freq_error_hz, integration_time_s)\n--\n\nCoherent integration loss from residual frequency "
        "error.",
        py::arg("freq_error_hz"), py::arg("integration_time_s"));
    add_function(
        module, "coherent_loss_db",
        [](py::object f, py::object t) { return link_formula<&sig::coherent_loss_db>(f, "freq_error_hz", t); },
        "coherent_loss_db(freq_error_hz, integration_time_s)\n--\n\nCoherent integration loss in decibels.",
        py::arg("freq_error_hz"), py::arg("integration_time_s"));
    // The first argument is a carrier-to-noise density here, not a frequency error as in the two
    // loss functions, and the name passed for errors changes with it.
    add_function(
        module, "snr_post_db",
        [](py::object c, py::object t) { return link_formula<&sig::snr_post_db>(c, "cn0_dbhz", t); },
        "snr_post_db(cn0_dbhz, integration_time_s)\n--\n\nPost-correlation predetection SNR in decibels.",
        py::arg("cn0_dbhz"), py::arg("integration_time_s"));
}

}  // namespace veldrian::bind::observables
